/*
 * Lays out a DLGTEMPLATE and its DLGITEMTEMPLATE items byte by byte in one growing buffer. The
 * constructor writes the header with an item count of zero, and each AddControl appends an item
 * and raises that count. Get points into the buffer, so adding a control may leave an earlier
 * pointer dangling.
 */
#include "platform/win32/DialogTemplate.h"

#include <cstring>

namespace platform::win32 {

DialogTemplate::DialogTemplate(const std::u16string& title, short width, short height, DWORD style, DWORD exStyle) {
    Align();
    Add<DWORD>(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU | style);
    Add<DWORD>(exStyle);
    // Where the item count sits, so EndControl can raise it after the buffer has grown.
    countAt_ = bytes_.size();
    Add<WORD>(0);
    Add<short>(0);
    Add<short>(0);
    Add<short>(width);
    Add<short>(height);
    Add<WORD>(0);   // no menu
    Add<WORD>(0);   // the standard dialog class
    AddText(title);
    // Point size of the face named next, which DS_SETFONT makes the template carry.
    Add<WORD>(8);
    AddText(u"MS Shell Dlg");
}

void DialogTemplate::AddControl(WORD cls, const std::u16string& text, WORD id, DWORD style, short x, short y, short cx,
                                short cy) {
    BeginControl(style, x, y, cx, cy, id);
    // 0xFFFF marks the class as an atom that follows, not a name.
    Add<WORD>(0xFFFF);
    Add<WORD>(cls);
    EndControl(text);
}

void DialogTemplate::AddControl(const std::u16string& cls, const std::u16string& text, WORD id, DWORD style, short x,
                                short y, short cx, short cy) {
    BeginControl(style, x, y, cx, cy, id);
    AddText(cls);
    EndControl(text);
}

void DialogTemplate::BeginControl(DWORD style, short x, short y, short cx, short cy, WORD id) {
    // Each item must start on a DWORD boundary.
    Align();
    Add<DWORD>(style | WS_CHILD | WS_VISIBLE);
    Add<DWORD>(0);
    Add<short>(x);
    Add<short>(y);
    Add<short>(cx);
    Add<short>(cy);
    Add<WORD>(id);
}

void DialogTemplate::EndControl(const std::u16string& text) {
    AddText(text);
    Add<WORD>(0);   // no creation data
    auto* count = reinterpret_cast<WORD*>(bytes_.data() + countAt_);
    ++*count;
}

template <class T>
void DialogTemplate::Add(T value) {
    const size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
}

void DialogTemplate::AddText(const std::u16string& text) {
    for (const char16_t c : text) Add<WORD>(c);
    Add<WORD>(0);
}

void DialogTemplate::Align() {
    while (bytes_.size() % 4) bytes_.push_back(0);
}

}  // namespace platform::win32
