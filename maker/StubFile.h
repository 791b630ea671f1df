// The temporary stub file: the stub program's bytes, written where the build's conversion step reads
// them from.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/Platform.h"

namespace maker {

struct TStubFile {
    std::u16string FileName;
    std::span<const uint8_t> Bytes;   // what the file must hold
};

// The user's temporary folder + "SFXStub" + the executable extension (by default the platform's own);
// with a system named, "SFXStub-" + the system + the extension. Throws platform::FileError when the
// temporary folder cannot be made safe.
std::u16string StubFileName(const std::u16string& Extension = platform::ExecutableExtension(),
                            const std::u16string& System = u"");

// Writes the bytes to the file, replacing it without ever truncating it in place and without
// following a symbolic link planted at its name. Throws platform::FileError.
void WriteStubFile(const TStubFile& Stub);

// Writes the file again when it has vanished or does not have the stub's size: another maker that
// closed meanwhile deletes the file they share.
void EnsureStubFile(const TStubFile& Stub);

// Deletes the file; false when it could not be deleted (or was not there).
bool DeleteStubFile(const TStubFile& Stub);

// Whether Stream begins with exactly Bytes (read from its start; its position is left anywhere).
bool StreamStartsWith(platform::Stream& Stream, std::span<const uint8_t> Bytes);

}  // namespace maker
