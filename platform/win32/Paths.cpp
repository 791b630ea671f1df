/*
 * Path services over the system's own calls. Each returns an empty string when the path is
 * unusable or the call fails. FullPath and CurrentFolder share one grow-and-retry buffer loop, and
 * ResolvedPath follows no links, giving exactly FullPath's answer.
 */
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <vector>

namespace platform {

// The system's own resolution, which is lexical: drive-relative names, "\name" on the current drive,
// "/" read as "\"; a trailing separator stays.
std::u16string FullPath(const std::u16string& path) {
    if (path.empty() || !win32::UsablePath(path)) return {};
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const DWORD n = GetFullPathNameW(win32::W(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return {};
        // When the name fits, n is its length without the terminator. Otherwise n is the size
        // needed including it, so the buffer grows to at least that and the call is made again: a
        // 300-character result first answers 301 from a MAX_PATH buffer.
        if (n < buffer.size()) return win32::FromWide(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

std::u16string ResolvedPath(const std::u16string& path) { return FullPath(path); }

std::u16string CurrentFolder() {
    std::vector<wchar_t> buffer(MAX_PATH);
    while (true) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return {};
        if (n < buffer.size()) return win32::FromWide(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

bool SetCurrentFolder(const std::u16string& path) {
    return win32::UsablePath(path) && SetCurrentDirectoryW(win32::W(path));
}

}  // namespace platform
