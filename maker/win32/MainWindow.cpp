// The maker's window on Windows: plain system controls at the layout's pixel positions.
#include "maker/MainWindow.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "maker/BuildCommand.h"
#include "maker/MakerArchiver.h"
#include "maker/StubFile.h"
#include "maker/StubPayload.h"
#include "platform/Platform.h"

#ifndef UNICODE
#define UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#undef MessageBox

namespace maker {

namespace {

constexpr int ClientWidth = 515;
constexpr int ClientHeight = 98;
constexpr int ArcNameId = 101;
constexpr int ChooseArchiveId = 102;

const wchar_t* const ClassName = L"TFmMain";

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

void ShowMessage(const std::u16string& text, platform::MessageKind kind) {
    platform::CurrentDialogs().MessageBox(text, kind, uint32_t(platform::Button::Ok));
}

void ShowError(const std::u16string& text) { ShowMessage(text, platform::MessageKind::Error); }

// Whatever a handler raises ends that handler and is shown in an error box, as the application's
// default handler would; nothing may unwind through the system's message dispatch.
template <class Action>
void Guarded(Action&& action) {
    try {
        action();
    } catch (const platform::Exception& e) {
        ShowError(e.Message());
    } catch (const std::exception& e) {
        ShowError(platform::Utf8ToUtf16(e.what()));
    } catch (...) {
        ShowError(u"Unexpected error");
    }
}

// The folder dialog opens centred over the window, on the folder the field names.
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED) {
        RECT owner, own;
        const HWND parent = GetParent(dialog);
        if (parent && GetWindowRect(parent, &owner) && GetWindowRect(dialog, &own)) {
            const int width = own.right - own.left;
            const int height = own.bottom - own.top;
            SetWindowPos(dialog, nullptr, (owner.left + owner.right - width) / 2, (owner.top + owner.bottom - height) / 2,
                         0, 0, SWP_NOSIZE | SWP_NOZORDER);
        }
        if (data) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    }
    return 0;
}

class TFmMain {
public:
    bool Create();
    void FormCreate();
    HWND Handle() const { return handle_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    HWND AddControl(const wchar_t* cls, const std::u16string& caption, int id, DWORD style, DWORD exStyle, int left,
                    int top, int width, int height);
    std::u16string FolderText() const;

    void bnChooseArchiveClick();
    void bnMakeSFXClick();
    void bnExitClick();
    void FormClose();

    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HWND Label1 = nullptr;
    HWND ArcName = nullptr;
    HWND bnChooseArchive = nullptr;
    HWND bnMakeSFX = nullptr;
    HWND bnExit = nullptr;
    // The engine instance of every build; it lives as long as the window.
    TMakerArchiver Archiver;
    TStubFile stub_;
    bool closed_ = false;
};

bool TFmMain::Create() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = ClassName;
    RegisterClassExW(&wc);

    // A single fixed border: no resizing, no maximize button.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT frame{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int left = work.left + (work.right - work.left - width) / 2;
    const int top = work.top + (work.bottom - work.top - height) / 2;
    handle_ = CreateWindowExW(0, ClassName, L"Selfpack", style, left, top, width, height, nullptr, nullptr,
                              wc.hInstance, this);
    if (!handle_) return false;

    font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    // Created in tab order.
    Label1 = AddControl(L"STATIC", u"EXE 만들 폴더 선택 ", -1, SS_LEFT, 0, 7, 11, 102, 13);
    ArcName = AddControl(L"EDIT", u"", ArcNameId, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 115, 8, 265, 21);
    bnChooseArchive = AddControl(L"BUTTON", u"폴더선택...", ChooseArchiveId, BS_PUSHBUTTON | WS_TABSTOP, 0, 386, 6, 103, 25);
    bnMakeSFX = AddControl(L"BUTTON", u"EXE 만들기", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 171, 35, 89, 25);
    bnExit = AddControl(L"BUTTON", u"Exit", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 0, 291, 35, 89, 25);
    return true;
}

HWND TFmMain::AddControl(const wchar_t* cls, const std::u16string& caption, int id, DWORD style, DWORD exStyle,
                         int left, int top, int width, int height) {
    const HWND control = CreateWindowExW(exStyle, cls, W(caption), style | WS_CHILD | WS_VISIBLE, left, top, width,
                                         height, handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         GetModuleHandleW(nullptr), nullptr);
    if (control && font_) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return control;
}

std::u16string TFmMain::FolderText() const {
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(ArcName)) + 1);
    const int n = GetWindowTextW(ArcName, text.data(), static_cast<int>(text.size()));
    return {reinterpret_cast<const char16_t*>(text.data()), static_cast<size_t>(n > 0 ? n : 0)};
}

// A stub file that cannot be written is reported, and the window opens all the same: the build writes
// it again before it needs it, and says so then if it still cannot.
void TFmMain::FormCreate() {
    Guarded([&] {
        stub_ = MakerStub();
        WriteStubFile(stub_);
    });
}

void TFmMain::bnChooseArchiveClick() {
    Guarded([&] {
        const std::u16string title = u"EXE 만들선택";
        const std::u16string current = FolderText();
        BROWSEINFOW info{};
        info.hwndOwner = handle_;
        info.lpszTitle = W(title);
        info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        info.lpfn = BrowseCallback;
        info.lParam = current.empty() ? 0 : reinterpret_cast<LPARAM>(W(current));
        PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
        if (!chosen) return;
        std::vector<wchar_t> path(32768);
        const bool ok = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT);
        CoTaskMemFree(chosen);
        if (ok) SetWindowTextW(ArcName, path.data());
    });
}

void TFmMain::bnMakeSFXClick() {
    // The text exactly as typed: neither trimmed nor expanded, a relative path taken from the
    // current folder.
    const std::u16string text = FolderText();
    if (const std::u16string problem = CheckFolder(text); !problem.empty()) {
        ShowMessage(problem, platform::MessageKind::Information);
        return;
    }
    Guarded([&] {
        TBuildOutcome outcome{TBuildResult::Aborted, {}};
        {
            // The build runs here, on the one thread, and the window does not repaint meanwhile: the
            // cursor at least says that it is busy.
            const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
            struct Restore {
                HCURSOR cursor;
                ~Restore() { SetCursor(cursor); }
            } restore{previous};
            if (stub_.FileName.empty()) stub_ = MakerStub();   // the temporary folder failed at start-up
            outcome = Build(Archiver, text, WindowOutput(text), stub_);
        }
        const bool built = outcome.Result == TBuildResult::Built;
        ShowMessage(outcome.Message, built ? platform::MessageKind::Information : platform::MessageKind::Warning);
    });
}

void TFmMain::bnExitClick() { SendMessageW(handle_, WM_CLOSE, 0, 0); }

void TFmMain::FormClose() {
    if (closed_) return;
    closed_ = true;
    if (!stub_.FileName.empty()) DeleteStubFile(stub_);
}

LRESULT CALLBACK TFmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form = static_cast<TFmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TFmMain*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return form ? form->Handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT TFmMain::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case ChooseArchiveId: bnChooseArchiveClick(); return 0;
                case IDOK: bnMakeSFXClick(); return 0;
                case IDCANCEL: bnExitClick(); return 0;
                default: break;
            }
            break;
        case WM_CLOSE:
            FormClose();
            DestroyWindow(handle_);
            return 0;
        case WM_DESTROY:
            if (font_) DeleteObject(font_);
            font_ = nullptr;
            PostQuitMessage(0);
            return 0;
        default: break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

// Puts the dialogs in force back when the window is done, however it ends.
class DialogsInstalled {
public:
    DialogsInstalled() : previous_(platform::InstallDialogs(platform::MakeWindowDialogs())) {}
    ~DialogsInstalled() { platform::InstallDialogs(std::move(previous_)); }
    DialogsInstalled(const DialogsInstalled&) = delete;
    DialogsInstalled& operator=(const DialogsInstalled&) = delete;

private:
    std::unique_ptr<platform::Dialogs> previous_;
};

}  // namespace

int RunMainWindow(int, char**) {
    // The folder dialog's new style needs the component runtime on this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int status = 0;
    {
        DialogsInstalled dialogs;
        TFmMain FmMain;
        if (!FmMain.Create()) {
            status = 1;
        } else {
            FmMain.FormCreate();
            ShowWindow(FmMain.Handle(), SW_SHOWNORMAL);
            UpdateWindow(FmMain.Handle());
            SetFocus(GetDlgItem(FmMain.Handle(), ArcNameId));
            MSG msg;
            // Tab moves between the controls, Enter presses the build button, Escape the exit button.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (IsDialogMessageW(FmMain.Handle(), &msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return status;
}

}  // namespace maker
