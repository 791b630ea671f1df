// The stub programs the maker carries: their executables' bytes, built into the maker. Every maker
// carries its own system's stub and those of the other systems its build made or was given.
#pragma once

#include <cstdint>
#include <span>

#include "maker/StubFile.h"
#include "maker/TargetSystem.h"

namespace maker {

// The stub executable's bytes for a target system (each payload holds a 32-bit little-endian count,
// then the bytes); empty when this maker does not carry that system's stub.
std::span<const uint8_t> StubPayload(TTargetSystem Target = NativeTarget());

// The maker's stub for a target: the temporary stub file, named with the target's extension (and,
// for a system other than the maker's own, the target's name), with the payload as its content.
TStubFile MakerStub(TTargetSystem Target = NativeTarget());

}  // namespace maker
