// The system's own code pages: the ANSI one (GetACP) for names that survive the round trip, the OEM
// one for what goes into the archive's headers.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <vector>

namespace platform {

bool WideToAnsi(std::u16string_view text, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, nullptr, 0, nullptr, &usedDefault);
    if (n <= 0) return false;
    out.resize(static_cast<size_t>(n));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, length, out.data(), n, nullptr, &usedDefault);
    if (usedDefault) return false;
    // Exact only when the bytes give back the very same text.
    return AnsiToWide(out) == text;
}

std::u16string AnsiToWide(std::string_view bytes) {
    if (bytes.empty()) return {};
    const int length = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    if (n <= 0) return Cp437ToWide(bytes);
    std::vector<wchar_t> wide(static_cast<size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), n);
    return win32::FromWide(wide.data(), wide.size());
}

void CharToOem(std::string& bytes) {
    if (!bytes.empty()) CharToOemBuffA(bytes.data(), bytes.data(), static_cast<DWORD>(bytes.size()));
}

void OemToChar(std::string& bytes) {
    if (!bytes.empty()) OemToCharBuffA(bytes.data(), bytes.data(), static_cast<DWORD>(bytes.size()));
}

std::u16string LowerCaseLocale(std::u16string_view text) {
    std::u16string out(text);
    if (!out.empty()) CharLowerBuffW(reinterpret_cast<wchar_t*>(out.data()), static_cast<DWORD>(out.size()));
    return out;
}

}  // namespace platform
