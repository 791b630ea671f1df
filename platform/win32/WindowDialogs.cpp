// Message boxes, and a small dialog built at run time for what a message box cannot ask: button sets
// it has no style for (Yes, No, Yes to All, No to All) and the password.
#include "platform/Platform.h"
#include "platform/win32/Win32Support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::win32 {

namespace {

constexpr WORD firstButtonId = 100;
constexpr WORD passwordEditId = 90;
constexpr WORD buttonClass = 0x0080;
constexpr WORD editClass = 0x0081;
constexpr WORD staticClass = 0x0082;

// The caption of every box: the program's own name, as the desktop application object gives it.
std::u16string Caption() {
    const std::u16string path = ExecutablePath();
    std::u16string name = path.substr(path.find_last_of(u"\\/:") + 1);
    const size_t dot = name.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0) name.resize(dot);
    return name;
}

UINT IconFor(MessageKind kind) {
    switch (kind) {
        case MessageKind::Warning: return MB_ICONWARNING;
        case MessageKind::Error: return MB_ICONERROR;
        case MessageKind::Confirmation: return MB_ICONQUESTION;
        case MessageKind::Information: break;
    }
    return MB_ICONINFORMATION;
}

// The message box style for a button set, or false when no style has exactly these buttons.
bool StyleFor(uint32_t buttons, UINT& style) {
    using B = Button;
    struct Pair {
        uint32_t set;
        UINT style;
    };
    static const Pair pairs[] = {
        {uint32_t(B::Ok), MB_OK},
        {B::Ok | B::Cancel, MB_OKCANCEL},
        {B::Abort | B::Retry | B::Ignore, MB_ABORTRETRYIGNORE},
        {B::Yes | B::No, MB_YESNO},
        {B::Yes | B::No | B::Cancel, MB_YESNOCANCEL},
        {B::Retry | B::Cancel, MB_RETRYCANCEL},
    };
    for (const Pair& p : pairs)
        if (p.set == buttons) {
            style = p.style;
            return true;
        }
    return false;
}

Button ButtonOfResult(int result) {
    switch (result) {
        case IDOK: return Button::Ok;
        case IDCANCEL: return Button::Cancel;
        case IDYES: return Button::Yes;
        case IDNO: return Button::No;
        case IDABORT: return Button::Abort;
        case IDRETRY: return Button::Retry;
        case IDIGNORE: return Button::Ignore;
        default: return Button::None;
    }
}

// An in-memory dialog template: the header, then one item per control, each DWORD-aligned.
class DialogTemplate {
public:
    DialogTemplate(const std::u16string& title, short width, short height) {
        Align();
        Add<DWORD>(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        Add<DWORD>(0);
        countAt_ = bytes_.size();
        Add<WORD>(0);
        Add<short>(0);
        Add<short>(0);
        Add<short>(width);
        Add<short>(height);
        Add<WORD>(0);   // no menu
        Add<WORD>(0);   // the standard dialog class
        AddText(title);
        Add<WORD>(8);
        AddText(u"MS Shell Dlg");
    }

    void AddControl(WORD cls, const std::u16string& text, WORD id, DWORD style, short x, short y, short cx, short cy) {
        Align();
        Add<DWORD>(style | WS_CHILD | WS_VISIBLE);
        Add<DWORD>(0);
        Add<short>(x);
        Add<short>(y);
        Add<short>(cx);
        Add<short>(cy);
        Add<WORD>(id);
        Add<WORD>(0xFFFF);
        Add<WORD>(cls);
        AddText(text);
        Add<WORD>(0);   // no creation data
        auto* count = reinterpret_cast<WORD*>(bytes_.data() + countAt_);
        ++*count;
    }

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    template <class T>
    void Add(T value) {
        const size_t at = bytes_.size();
        bytes_.resize(at + sizeof(T));
        std::memcpy(bytes_.data() + at, &value, sizeof(T));
    }
    void AddText(const std::u16string& text) {
        for (const char16_t c : text) Add<WORD>(c);
        Add<WORD>(0);
    }
    void Align() {
        while (bytes_.size() % 4) bytes_.push_back(0);
    }

    std::vector<uint8_t> bytes_;
    size_t countAt_ = 0;
};

// Lines the text takes at about this many characters a line.
short LinesOf(const std::u16string& text, size_t perLine) {
    size_t lines = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        lines += (end - start) / perLine + 1;
        start = end + 1;
    }
    return static_cast<short>(std::min<size_t>(lines, 40));
}

struct PasswordState {
    std::u16string* value;
};

// A button pressed (or Escape, or the window closed: Cancel) ends the dialog with its id. What a text
// field reports through the same message (taking the focus, on opening) does not. A dialog with an
// OK button (the licence's "I agree") opens with the focus on it, so that its text is shown from the
// top and not all selected.
INT_PTR CALLBACK ButtonsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        const HWND ok = GetDlgItem(dialog, IDOK);
        if (!ok) return TRUE;
        SetFocus(ok);
        return FALSE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        const WORD id = LOWORD(wParam);
        EndDialog(dialog, id == IDCANCEL ? 0 : id);
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        // Every character shown as "*", at most 255 of them, the given value there and selected whole.
        const HWND edit = GetDlgItem(dialog, passwordEditId);
        SendMessageW(edit, EM_SETPASSWORDCHAR, L'*', 0);
        SendMessageW(edit, EM_LIMITTEXT, 255, 0);
        SetWindowTextW(edit, W(*reinterpret_cast<PasswordState*>(lParam)->value));
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        return FALSE;   // the focus is set
    }
    if (message == WM_COMMAND) {
        const WORD id = LOWORD(wParam);
        if (id == IDOK) {
            auto* state = reinterpret_cast<PasswordState*>(GetWindowLongPtrW(dialog, DWLP_USER));
            const HWND edit = GetDlgItem(dialog, passwordEditId);
            std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1);
            const int n = GetWindowTextW(edit, text.data(), static_cast<int>(text.size()));
            *state->value = FromWide(text.data(), static_cast<size_t>(std::max(n, 0)));
            SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
            EndDialog(dialog, 1);
        } else if (id == IDCANCEL) {
            EndDialog(dialog, 0);
        }
        return TRUE;
    }
    return FALSE;
}

class WindowDialogs : public Dialogs {
public:
    explicit WindowDialogs(bool reportOnConsole) : reportOnConsole_(reportOnConsole) {}

    Button MessageBox(const std::u16string& text, MessageKind kind, uint32_t buttons) override {
        if (reportOnConsole_ && buttons == uint32_t(Button::Ok)) {
            const std::string line = Utf16ToUtf8(text) + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
            return Button::Ok;
        }
        UINT style = 0;
        if (StyleFor(buttons, style)) {
            const int result = MessageBoxW(GetActiveWindow(), W(text), W(Caption()), style | IconFor(kind) | MB_SETFOREGROUND);
            return ButtonOfResult(result);
        }
        return AskWithButtons(text, buttons);
    }

    bool PasswordPrompt(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) override {
        // The design's dialog, in dialog units: 180 by 63, the prompt at (8, 8), the field below it, OK
        // (the default) and Cancel side by side.
        DialogTemplate t(caption, 180, 63);
        t.AddControl(staticClass, prompt, 0xFFFF, SS_LEFT, 8, 8, 164, 9);
        t.AddControl(editClass, u"", passwordEditId, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 19, 164, 12);
        t.AddControl(buttonClass, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 38, 41, 50, 14);
        t.AddControl(buttonClass, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 92, 41, 50, 14);
        std::u16string typed = value;
        PasswordState state{&typed};
        const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), GetActiveWindow(), PasswordProc,
                                                       reinterpret_cast<LPARAM>(&state));
        if (result == 1) value = typed;
        WipeText(typed);
        return result == 1;
    }

    // The text in a scrolling box, with "I agree" and "Cancel"; closing the window cancels.
    Button AskAgreement(const std::u16string& title, const std::u16string& text) override {
        std::u16string shown;
        for (const char16_t c : text) {
            if (c == u'\n') shown += u'\r';
            if (c != u'\r') shown += c;
        }
        DialogTemplate t(title, 320, 240);
        t.AddControl(editClass, shown, 0xFFFF, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7,
                     306, 204);
        t.AddControl(buttonClass, u"I agree", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 209, 219, 50, 14);
        t.AddControl(buttonClass, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 263, 219, 50, 14);
        const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), GetActiveWindow(), ButtonsProc, 0);
        return result == IDOK ? Button::Yes : result == 0 ? Button::No : Button::None;
    }

private:
    Button AskWithButtons(const std::u16string& text, uint32_t buttons) {
        const std::vector<Button> list = ButtonsOf(buttons);
        constexpr short buttonWidth = 50, buttonHeight = 14, gap = 4, margin = 7;
        const short buttonsWidth = static_cast<short>(list.size() * (buttonWidth + gap) - gap);
        const short width = std::max<short>(240, static_cast<short>(buttonsWidth + 2 * margin));
        const short textHeight = static_cast<short>(LinesOf(text, 50) * 9);
        const short height = static_cast<short>(margin + textHeight + 10 + buttonHeight + margin);
        DialogTemplate t(Caption(), width, height);
        t.AddControl(staticClass, text, 0xFFFF, SS_LEFT, margin, margin, static_cast<short>(width - 2 * margin), textHeight);
        short x = static_cast<short>(width - margin - buttonsWidth);
        const short y = static_cast<short>(height - margin - buttonHeight);
        for (size_t i = 0; i < list.size(); ++i) {
            const DWORD style = (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
            t.AddControl(buttonClass, ButtonCaption(list[i]), static_cast<WORD>(firstButtonId + i), style, x, y,
                         buttonWidth, buttonHeight);
            x = static_cast<short>(x + buttonWidth + gap);
        }
        const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), GetActiveWindow(), ButtonsProc, 0);
        if (result < firstButtonId || size_t(result - firstButtonId) >= list.size()) return Button::None;
        return list[size_t(result - firstButtonId)];
    }

    bool reportOnConsole_;
};

}  // namespace

std::unique_ptr<Dialogs> MakeWindowDialogs(bool reportOnConsole) {
    return std::make_unique<WindowDialogs>(reportOnConsole);
}

}  // namespace platform::win32
