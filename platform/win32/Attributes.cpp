#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

namespace platform {

namespace win32 {

DWORD SettableAttributes(uint32_t attributes) {
    constexpr DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD wanted = attributes & settable;
    return wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
}

}  // namespace win32

int32_t ReadAttributes(const std::u16string& path) {
    if (!win32::UsablePath(path)) return -1;
    const DWORD attributes = GetFileAttributesW(win32::P(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    return static_cast<int32_t>(win32::AttributesOf(attributes));
}

// Only the bits the system lets a program set; a Unix mode in the high 16 bits (an archive made on a
// POSIX system) means nothing here. The folder bit is the file's own business.
bool WriteAttributes(const std::u16string& path, uint32_t attributes) {
    return win32::UsablePath(path) && SetFileAttributesW(win32::P(path), win32::SettableAttributes(attributes)) != 0;
}

}  // namespace platform
