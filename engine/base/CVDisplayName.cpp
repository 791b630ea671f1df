/*
 * Escapes a name for display one UTF-16 unit at a time, by the rules its header lists.
 */
#include "engine/base/CVDisplayName.h"

namespace {

// Characters that change how the text around them is laid out or shown, without being seen.
bool IsLayoutControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::u16string& out, const char16_t* lead, unsigned value, int digits) {
    static const char16_t hex[] = u"0123456789abcdef";
    out += lead;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 15];
}

}  // namespace

std::u16string DisplayName(const std::u16string& Text) {
    std::u16string out;
    // Reserved at the input's size, since each character gives at least one unit out.
    out.reserve(Text.size());
    for (const char16_t c : Text) {
        if (c == u'\t') out += u"\\t";
        else if (c == u'\n') out += u"\\n";
        else if (c == u'\r') out += u"\\r";
        else if (c < 0x20 || c == 0x7F) AppendHex(out, u"\\x", c, 2);
        else if (c >= 0x80 && c <= 0x9F) AppendHex(out, u"\\u", c, 4);
        else if (c >= 0xDC80 && c <= 0xDCFF) AppendHex(out, u"\\x", c - 0xDC00, 2);
        else if (IsLayoutControl(c)) AppendHex(out, u"\\u", c, 4);
        else out += c;
    }
    return out;
}
