#include "maker/StubPayload.h"

// Emitted by the build from the stub targets (StubPayloadData.S): the count, then the bytes.
extern "C" const uint8_t selfpack_stub_payload[];
#if defined(SELFPACK_HAS_OTHER_STUB)
extern "C" const uint8_t selfpack_other_stub_payload[];
#endif

namespace maker {

namespace {

std::span<const uint8_t> Counted(const uint8_t* p) {
    // The count is little-endian whatever the machine.
    const uint32_t count = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    return {p + 4, count};
}

}  // namespace

std::span<const uint8_t> StubPayload(TTargetSystem Target) {
    if (Target == NativeTarget()) return Counted(selfpack_stub_payload);
#if defined(SELFPACK_HAS_OTHER_STUB)
    return Counted(selfpack_other_stub_payload);
#else
    return {};
#endif
}

TStubFile MakerStub(TTargetSystem Target) { return {StubFileName(TargetExtension(Target)), StubPayload(Target)}; }

}  // namespace maker
