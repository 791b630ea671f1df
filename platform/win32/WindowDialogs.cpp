// Message boxes, and a small dialog built at run time for what a message box cannot ask: button sets
// it has no style for (Yes, No, Yes to All, No to All) and the password.
#include "platform/Platform.h"
#include "platform/win32/DialogTemplate.h"
#include "platform/win32/Win32Support.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform::win32 {

namespace {

constexpr WORD firstButtonId = 100;
constexpr WORD passwordEditId = 90;
constexpr WORD textEditId = 91;

// Questions on the screen now, and when the last one was answered (0: never).
LONG openQuestions = 0;
LONG64 lastAnswered = 0;

// One question on the screen, from its showing to its answer.
class QuestionOpen {
public:
    QuestionOpen() { InterlockedIncrement(&openQuestions); }
    ~QuestionOpen() {
        InterlockedExchange64(&lastAnswered, static_cast<LONG64>(GetTickCount64()));
        InterlockedDecrement(&openQuestions);
    }
    QuestionOpen(const QuestionOpen&) = delete;
    QuestionOpen& operator=(const QuestionOpen&) = delete;
};

// The text with its lines ended as a multi-line edit field shows them (CR LF), whatever ended them.
std::u16string FieldText(const std::u16string& text) {
    std::u16string shown;
    for (const char16_t c : text) {
        if (c == u'\n') shown += u'\r';
        if (c != u'\r') shown += c;
    }
    return shown;
}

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

// The text of ShowText's box, in a face whose letters all have one width, so that the columns of a
// listing stay columns; the face is the dialog's own size.
INT_PTR CALLBACK TextProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        const HWND edit = GetDlgItem(dialog, textEditId);
        LOGFONTW face{};
        const auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
        if (dialogFont && GetObjectW(dialogFont, sizeof face, &face)) {
            face.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
            lstrcpynW(face.lfFaceName, L"Consolas", LF_FACESIZE);
            if (const HFONT fixed = CreateFontIndirectW(&face)) {
                SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), FALSE);
                SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(fixed));
            }
        }
        // A listing may run past the field's usual 32,767 characters.
        SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
        SetWindowTextW(edit, reinterpret_cast<const wchar_t*>(lParam));
        SetFocus(GetDlgItem(dialog, IDOK));
        return FALSE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (message == WM_DESTROY) {
        if (const auto fixed = reinterpret_cast<HFONT>(GetWindowLongPtrW(dialog, DWLP_USER))) DeleteObject(fixed);
        return FALSE;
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
        const QuestionOpen open;
        UINT style = 0;
        if (StyleFor(buttons, style)) {
            const int result = MessageBoxW(GetActiveWindow(), W(text), W(Caption()), style | IconFor(kind) | MB_SETFOREGROUND);
            return ButtonOfResult(result);
        }
        return AskWithButtons(text, buttons);
    }

    // A line or three goes into a message box. A longer text (a listing, a usage text: columns) goes
    // into a read-only field in a face of one width, sized to the text up to a screenful, beyond
    // which it scrolls.
    void ShowText(const std::u16string& text, MessageKind kind) override {
        constexpr size_t boxLines = 3;
        size_t lines = 0;
        size_t widest = 0;
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(u'\n', start);
            if (end == std::u16string::npos) end = text.size();
            ++lines;
            widest = std::max(widest, end - start);
            start = end + 1;
        }
        if (reportOnConsole_ || lines <= boxLines) {
            MessageBox(text, kind, uint32_t(Button::Ok));
            return;
        }
        const QuestionOpen open;
        const std::u16string shown = FieldText(text);
        // About five dialog units a character and nine a line in the field's face, and room for the
        // scroll bars.
        const short fieldWidth = static_cast<short>(std::clamp<size_t>(widest * 5 + 16, 200, 420));
        const short fieldHeight = static_cast<short>(std::clamp<size_t>(lines * 9 + 14, 60, 230));
        const short width = static_cast<short>(fieldWidth + 14);
        const short height = static_cast<short>(fieldHeight + 35);
        DialogTemplate t(Caption(), width, height);
        t.AddControl(EditClass, u"", textEditId,
                     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | WS_BORDER | WS_TABSTOP,
                     7, 7, fieldWidth, fieldHeight);
        t.AddControl(ButtonClass, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, static_cast<short>(width - 57),
                     static_cast<short>(height - 21), 50, 14);
        DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), GetActiveWindow(), TextProc,
                                reinterpret_cast<LPARAM>(W(shown)));
    }

    bool PasswordPrompt(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) override {
        const QuestionOpen open;
        // In dialog units: 180 by 63, the prompt at (8, 8), the field below it, OK
        // (the default) and Cancel side by side.
        DialogTemplate t(caption, 180, 63);
        t.AddControl(StaticClass, prompt, 0xFFFF, SS_LEFT, 8, 8, 164, 9);
        t.AddControl(EditClass, u"", passwordEditId, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 8, 19, 164, 12);
        t.AddControl(ButtonClass, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 38, 41, 50, 14);
        t.AddControl(ButtonClass, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 92, 41, 50, 14);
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
        const QuestionOpen open;
        DialogTemplate t(title, 320, 240);
        t.AddControl(EditClass, FieldText(text), 0xFFFF, ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 7,
                     306, 204);
        t.AddControl(ButtonClass, u"I agree", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 209, 219, 50, 14);
        t.AddControl(ButtonClass, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 263, 219, 50, 14);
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
        t.AddControl(StaticClass, text, 0xFFFF, SS_LEFT, margin, margin, static_cast<short>(width - 2 * margin), textHeight);
        short x = static_cast<short>(width - margin - buttonsWidth);
        const short y = static_cast<short>(height - margin - buttonHeight);
        for (size_t i = 0; i < list.size(); ++i) {
            const DWORD style = (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
            t.AddControl(ButtonClass, ButtonCaption(list[i]), static_cast<WORD>(firstButtonId + i), style, x, y,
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

uint64_t SinceLastQuestion() {
    if (InterlockedCompareExchange(&openQuestions, 0, 0) != 0) return 0;
    const auto answered = static_cast<uint64_t>(InterlockedCompareExchange64(&lastAnswered, 0, 0));
    if (answered == 0) return UINT64_MAX;
    const uint64_t now = GetTickCount64();
    return now > answered ? now - answered : 1;
}

}  // namespace platform::win32
