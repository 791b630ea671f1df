// Reading password-protected entries of any bytes opened as an archive: the traditional header and
// check byte, the AES field, salt, verifier and authentication code, sizes too small for any of them.
// The seeds are encrypted with FuzzPassword, so mutations reach the data behind a password that opens
// it; each read ends whole, with the engine's error, or skipped (the silent dialogs answer no password
// question).
#include <cstddef>
#include <cstdint>

#include "engine/Corvane.h"
#include "engine/format/CVDirManager.h"
#include "platform/Platform.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

constexpr int32_t MaxEntries = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::InstallSilentDialogs();
    platform::StringStream stream = fuzzing::AsStream(data, size);
    TCorvane archiver;
    archiver.SetPassword(fuzzing::FuzzPassword);
    try {
        archiver.OpenArchive(&stream, false);
    } catch (const platform::Exception&) {
        return 0;
    }
    const int32_t count = archiver.DMHandle() ? archiver.DMHandle()->CDir.Count() : 0;
    for (int32_t i = 0; i < count && i < MaxEntries; ++i) {
        const std::u16string name = archiver.DMHandle()->CDir.GetItemPtr(i).Name;
        try {
            archiver.IsFilePasswordValid(name, fuzzing::FuzzPassword);
            archiver.IsFilePasswordValid(name, "another");
        } catch (const platform::Exception&) {
        }
        try {
            platform::NullStream sink;
            archiver.ExtractToStream(name, &sink);
        } catch (const platform::Exception&) {
        }
    }
    try {
        archiver.CloseArchive();
    } catch (const platform::Exception&) {
    }
    return 0;
}
