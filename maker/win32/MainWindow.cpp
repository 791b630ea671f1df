// The maker's window on Windows: plain system controls at the layout's pixel positions, scaled to the
// screen's dots per inch. The build runs on a thread of its own, so the window keeps drawing and
// answering; its progress, its questions and its end come back to the window's thread as messages.
#include "maker/MainWindow.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/Corvane.h"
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
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>
#undef MessageBox

namespace maker {

namespace {

constexpr int ClientWidth = 515;
constexpr int ClientHeight = 98;
constexpr int ArcNameId = 101;
constexpr int ChooseArchiveId = 102;
constexpr int ProgressTextId = 103;
constexpr int ProgressBarId = 104;
constexpr int BarSteps = 1000;
// Messages the building thread sends or posts to the window.
constexpr UINT RunOnWindowThread = WM_APP + 1;   // wParam: a std::function<void()>*
constexpr UINT ProgressPosted = WM_APP + 2;
constexpr UINT BuildFinished = WM_APP + 3;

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

// The screen's dots per inch where the window is (Windows 10 tells per monitor; before it, the
// system's one value).
UINT DpiOf(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpi>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow && window) {
        if (const UINT dpi = getDpiForWindow(window)) return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Dialogs that the building thread can show: a question asked from it is run on the window's thread,
// between the window's own messages, and the building thread waits for the answer. Asked on the
// window's thread, they are shown at once.
class WindowThreadDialogs : public platform::Dialogs {
public:
    WindowThreadDialogs(std::unique_ptr<platform::Dialogs> inner, HWND window)
        : inner_(std::move(inner)), window_(window), windowThread_(GetCurrentThreadId()) {}

    platform::Button MessageBox(const std::u16string& text, platform::MessageKind kind, uint32_t buttons) override {
        platform::Button answer = platform::Button::None;
        OnWindowThread([&] { answer = inner_->MessageBox(text, kind, buttons); });
        return answer;
    }

    bool PasswordPrompt(const std::u16string& caption, const std::u16string& prompt, std::u16string& value) override {
        bool confirmed = false;
        OnWindowThread([&] { confirmed = inner_->PasswordPrompt(caption, prompt, value); });
        return confirmed;
    }

    void ShowText(const std::u16string& text, platform::MessageKind kind) override {
        OnWindowThread([&] { inner_->ShowText(text, kind); });
    }

private:
    void OnWindowThread(const std::function<void()>& run) {
        if (GetCurrentThreadId() == windowThread_) {
            run();
            return;
        }
        // A message sent to a window of another thread is handled there, and the sender waits.
        SendMessageW(window_, RunOnWindowThread, reinterpret_cast<WPARAM>(&run), 0);
    }

    std::unique_ptr<platform::Dialogs> inner_;
    HWND window_;
    DWORD windowThread_;
};

class TFmMain {
public:
    bool Create();
    void FormCreate();
    HWND Handle() const { return handle_; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    HWND AddControl(const wchar_t* cls, const std::u16string& caption, int id, DWORD style, DWORD exStyle);
    void Layout(UINT dpi);
    std::u16string FolderText() const;

    void bnChooseArchiveClick();
    void bnMakeSFXClick();
    void bnExitClick();
    void FormClose();
    void Close();

    void StartBuild(const std::u16string& text);
    void ShowProgress();
    void BuildDone();
    void SetBuilding(bool building);

    HWND handle_ = nullptr;
    HFONT font_ = nullptr;
    HWND Label1 = nullptr;
    HWND ArcName = nullptr;
    HWND bnChooseArchive = nullptr;
    HWND bnMakeSFX = nullptr;
    HWND bnExit = nullptr;
    // In the free strip below the buttons, shown while a build runs.
    HWND progressText_ = nullptr;
    HWND progressBar_ = nullptr;
    // The engine instance of every build; it lives as long as the window.
    TMakerArchiver Archiver;
    TStubFile stub_;
    bool closed_ = false;

    std::thread worker_;
    bool building_ = false;
    bool exitWhenBuilt_ = false;
    // Written by the building thread, read by the window's.
    SRWLOCK progressLock_ = SRWLOCK_INIT;
    TBuildProgress lastProgress_;
    bool progressPosted_ = false;
    TBuildOutcome outcome_{TBuildResult::Aborted, {}};
    std::exception_ptr failure_;
};

bool TFmMain::Create() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The program's own icon, from its resources.
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = ClassName;
    RegisterClassExW(&wc);

    // A single fixed border: no resizing, no maximize button. Placed and sized by Layout.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    handle_ = CreateWindowExW(0, ClassName, L"Selfpack", style, CW_USEDEFAULT, CW_USEDEFAULT, ClientWidth, ClientHeight,
                              nullptr, nullptr, wc.hInstance, this);
    if (!handle_) return false;

    // Created in tab order.
    Label1 = AddControl(L"STATIC", u"EXE 만들 폴더 선택 ", -1, SS_LEFT, 0);
    ArcName = AddControl(L"EDIT", u"", ArcNameId, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    bnChooseArchive = AddControl(L"BUTTON", u"폴더선택...", ChooseArchiveId, BS_PUSHBUTTON | WS_TABSTOP, 0);
    bnMakeSFX = AddControl(L"BUTTON", u"EXE 만들기", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 0);
    bnExit = AddControl(L"BUTTON", u"Exit", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 0);
    progressText_ = AddControl(L"STATIC", u"", ProgressTextId, SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX, 0);
    progressBar_ = AddControl(PROGRESS_CLASSW, u"", ProgressBarId, 0, 0);
    SendMessageW(progressBar_, PBM_SETRANGE32, 0, BarSteps);
    ShowWindow(progressText_, SW_HIDE);
    ShowWindow(progressBar_, SW_HIDE);

    // Centred on the screen's work area, at the size the screen's dots per inch give the layout.
    const UINT dpi = DpiOf(handle_);
    Layout(dpi);
    RECT frame{0, 0, MulDiv(ClientWidth, dpi, 96), MulDiv(ClientHeight, dpi, 96)};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    SetWindowPos(handle_, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

HWND TFmMain::AddControl(const wchar_t* cls, const std::u16string& caption, int id, DWORD style, DWORD exStyle) {
    return CreateWindowExW(exStyle, cls, W(caption), style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, handle_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// The layout's pixels are those of a screen of 96 dots per inch (an 8-point face of 11 pixels); a
// screen of more gets them scaled, so that captions stay sharp and inside their controls.
void TFmMain::Layout(UINT dpi) {
    const auto px = [dpi](int value) { return MulDiv(value, static_cast<int>(dpi), 96); };
    const HFONT font = CreateFontW(-px(11), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                   CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Tahoma");
    const struct {
        HWND control;
        int left, top, width, height;
    } places[] = {
        {Label1, 7, 11, 102, 13},        {ArcName, 115, 8, 265, 21},      {bnChooseArchive, 386, 6, 103, 25},
        {bnMakeSFX, 171, 35, 89, 25},    {bnExit, 291, 35, 89, 25},       {progressText_, 7, 64, 501, 14},
        {progressBar_, 7, 80, 501, 12},
    };
    for (const auto& p : places) {
        SetWindowPos(p.control, nullptr, px(p.left), px(p.top), px(p.width), px(p.height), SWP_NOZORDER | SWP_NOACTIVATE);
        if (font) SendMessageW(p.control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    if (font_) DeleteObject(font_);
    font_ = font;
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
    if (building_) return;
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
    if (building_) return;
    // The text exactly as typed: neither trimmed nor expanded, a relative path taken from the
    // current folder.
    const std::u16string text = FolderText();
    if (const std::u16string problem = CheckFolder(text); !problem.empty()) {
        ShowMessage(problem, platform::MessageKind::Information);
        return;
    }
    // A drive's root (the folder dialog gives "D:\") has no name to give the executable; one named
    // ".exe" would be all the build could make of it.
    if (FolderName(text).empty()) {
        ShowMessage(u"A drive's root folder cannot be packed: it has no name to give the executable. Choose a "
                    u"folder on the drive.",
                    platform::MessageKind::Information);
        return;
    }
    Guarded([&] { StartBuild(text); });
}

void TFmMain::SetBuilding(bool building) {
    building_ = building;
    EnableWindow(bnMakeSFX, !building);
    EnableWindow(bnChooseArchive, !building);
    EnableWindow(ArcName, !building);
    ShowWindow(progressText_, building ? SW_SHOW : SW_HIDE);
    ShowWindow(progressBar_, building ? SW_SHOW : SW_HIDE);
    if (building) {
        SetWindowTextW(progressText_, L"");
        SendMessageW(progressBar_, PBM_SETPOS, 0, 0);
        // The exit button keeps the focus the disabled controls had.
        SetFocus(bnExit);
    }
}

void TFmMain::StartBuild(const std::u16string& text) {
    if (stub_.FileName.empty()) stub_ = MakerStub();   // the temporary folder failed at start-up
    const std::u16string output = WindowOutput(text);
    Archiver.ClearStop();
    Archiver.SetProgressHandler([this](const TBuildProgress& step) {
        AcquireSRWLockExclusive(&progressLock_);
        lastProgress_ = step;
        // One hand-over at a time: the window draws the latest step when it gets there.
        const bool post = !progressPosted_;
        progressPosted_ = true;
        ReleaseSRWLockExclusive(&progressLock_);
        if (post) PostMessageW(handle_, ProgressPosted, 0, 0);
    });
    failure_ = nullptr;
    SetBuilding(true);
    worker_ = std::thread([this, text, output] {
        try {
            outcome_ = Build(Archiver, text, output, stub_);
        } catch (...) {
            failure_ = std::current_exception();
        }
        PostMessageW(handle_, BuildFinished, 0, 0);
    });
}

void TFmMain::ShowProgress() {
    AcquireSRWLockExclusive(&progressLock_);
    const TBuildProgress step = lastProgress_;
    progressPosted_ = false;
    ReleaseSRWLockExclusive(&progressLock_);
    if (!building_) return;
    const double percent = step.Percent < 0 ? 0 : step.Percent > 100 ? 100 : step.Percent;
    SendMessageW(progressBar_, PBM_SETPOS, static_cast<WPARAM>(percent * BarSteps / 100 + 0.5), 0);
    SetWindowTextW(progressText_, W(WindowProgressLine(step)));
}

void TFmMain::BuildDone() {
    worker_.join();
    Archiver.SetProgressHandler(nullptr);
    SetBuilding(false);
    SetFocus(ArcName);
    if (exitWhenBuilt_) {
        // The user chose to stop and leave: the build rolled back, and there is nothing to report.
        Close();
        return;
    }
    if (failure_) {
        Guarded([&] { std::rethrow_exception(failure_); });
        return;
    }
    const bool built = outcome_.Result == TBuildResult::Built;
    ShowMessage(outcome_.Message, built ? platform::MessageKind::Information : platform::MessageKind::Warning);
}

void TFmMain::bnExitClick() { Close(); }

void TFmMain::FormClose() {
    if (closed_) return;
    closed_ = true;
    if (!stub_.FileName.empty()) DeleteStubFile(stub_);
}

// Leaving in the middle of a build asks first, then stops it: what it wrote so far is removed, an
// older executable stays as it was, and the window closes once the build has rolled back.
void TFmMain::Close() {
    if (building_) {
        if (exitWhenBuilt_) return;
        const platform::Button answer = platform::CurrentDialogs().MessageBox(
            u"A build is running. Stop it and exit?", platform::MessageKind::Confirmation,
            platform::Button::Yes | platform::Button::No);
        if (answer != platform::Button::Yes || !building_) return;
        exitWhenBuilt_ = true;
        Archiver.RequestStop();
        return;
    }
    FormClose();
    DestroyWindow(handle_);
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
        case RunOnWindowThread: (*reinterpret_cast<const std::function<void()>*>(wParam))(); return 0;
        case ProgressPosted: ShowProgress(); return 0;
        case BuildFinished: BuildDone(); return 0;
        // The window stays usable while it builds: the arrow keeps its hourglass beside it.
        case WM_SETCURSOR:
            if (building_ && LOWORD(lParam) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
                return TRUE;
            }
            break;
        // Moved to a screen of other dots per inch: the size the system proposes, and the layout again.
        case WM_DPICHANGED: {
            const RECT* proposed = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(handle_, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                         proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
            Layout(HIWORD(wParam));
            return 0;
        }
        case WM_CLOSE: Close(); return 0;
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
    explicit DialogsInstalled(std::unique_ptr<platform::Dialogs> dialogs)
        : previous_(platform::InstallDialogs(std::move(dialogs))) {}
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
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    int status = 0;
    {
        TFmMain FmMain;
        if (!FmMain.Create()) {
            status = 1;
        } else {
            DialogsInstalled dialogs(
                std::make_unique<WindowThreadDialogs>(platform::MakeWindowDialogs(), FmMain.Handle()));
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
