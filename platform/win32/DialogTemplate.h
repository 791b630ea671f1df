// A dialog built in memory at run time, in dialog units (which follow the dialog's font, and so the
// screen's dots per inch): the header, then one item per control. Not part of the layer's interface.
#pragma once

#include "platform/win32/Win32Support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::win32 {

// Predefined control classes, by their atoms.
inline constexpr WORD ButtonClass = 0x0080;
inline constexpr WORD EditClass = 0x0081;
inline constexpr WORD StaticClass = 0x0082;

class DialogTemplate {
public:
    // A captioned dialog with a system menu, centred on the screen, in the shell's dialog face;
    // `style` and `exStyle` add to that.
    DialogTemplate(const std::u16string& title, short width, short height, DWORD style = 0, DWORD exStyle = 0);

    // A control of a predefined class (ButtonClass...) or of a class named by its window class name.
    void AddControl(WORD cls, const std::u16string& text, WORD id, DWORD style, short x, short y, short cx, short cy);
    void AddControl(const std::u16string& cls, const std::u16string& text, WORD id, DWORD style, short x, short y,
                    short cx, short cy);

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    void BeginControl(DWORD style, short x, short y, short cx, short cy, WORD id);
    void EndControl(const std::u16string& text);
    template <class T>
    void Add(T value);
    void AddText(const std::u16string& text);
    void Align();

    std::vector<uint8_t> bytes_;
    size_t countAt_ = 0;
};

}  // namespace platform::win32
