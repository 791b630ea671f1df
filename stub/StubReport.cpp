/*
 * Output helpers for the stub: Print writes UTF-8 to a C stream and flushes it, and ShowError goes
 * through whichever platform dialogs are installed. Number and Cat build texts for them.
 */
#include "stub/StubReport.h"

namespace stub {

void Print(std::FILE* to, const std::u16string& text) {
    const std::string bytes = platform::Utf16ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), to);
    std::fflush(to);
}

void ShowError(const std::u16string& text) {
    platform::CurrentDialogs().MessageBox(text, platform::MessageKind::Error, uint32_t(platform::Button::Ok));
}

std::u16string Number(int64_t value) { return platform::Utf8ToUtf16(std::to_string(value)); }

std::u16string Cat(std::initializer_list<std::u16string_view> Parts) {
    std::u16string text;
    for (const std::u16string_view part : Parts) text += part;
    return text;
}

}  // namespace stub
