// The progress window of a program started without a console. The work runs on the program's own
// thread and only hands its current item and share over; the window lives on a thread of its own that
// draws it from those ten times a second, so it answers at once however long one item takes.
#include "platform/Platform.h"
#include "platform/win32/DialogTemplate.h"
#include "platform/win32/Win32Support.h"

#include <commctrl.h>

namespace platform {

namespace {

constexpr WORD headingId = 100;
constexpr WORD barId = 101;
constexpr WORD itemId = 102;
constexpr UINT_PTR redrawTimer = 1;
constexpr UINT redrawInterval = 100;   // milliseconds
constexpr int barSteps = 1000;

class Win32ProgressWindow : public ProgressWindow {
public:
    Win32ProgressWindow(std::u16string caption, std::u16string heading, uint32_t delayMs)
        : caption_(std::move(caption)), heading_(std::move(heading)), delayMs_(delayMs) {}

    bool Start() {
        done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!done_) return false;
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        return thread_ != nullptr;
    }

    ~Win32ProgressWindow() override {
        if (done_) SetEvent(done_);
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
        if (done_) CloseHandle(done_);
    }

    Win32ProgressWindow(const Win32ProgressWindow&) = delete;
    Win32ProgressWindow& operator=(const Win32ProgressWindow&) = delete;

    void Step(const std::u16string& item, double percent) override {
        AcquireSRWLockExclusive(&lock_);
        if (item != item_) {
            item_ = item;
            ++itemVersion_;
        }
        percent_ = percent;
        ReleaseSRWLockExclusive(&lock_);
    }

    bool CancelRequested() const override { return InterlockedCompareExchange(&cancel_, 0, 0) != 0; }

private:
    // Nothing may leave a thread's first function by an exception; a window that cannot be made
    // (memory ran out) is simply not shown.
    static DWORD WINAPI Run(void* self) {
        try {
            static_cast<Win32ProgressWindow*>(self)->Show();
        } catch (...) {
        }
        return 0;
    }

    // Nothing unless the work outlasts the delay; then the window until the work is done. A question
    // the work asks (a password, a failure) holds it back: it appears only once none has been on the
    // screen for the delay either, and never takes the focus from someone typing an answer.
    void Show() {
        for (DWORD wait = delayMs_;;) {
            if (WaitForSingleObject(done_, wait) == WAIT_OBJECT_0) return;
            const uint64_t quiet = win32::SinceLastQuestion();
            if (quiet >= delayMs_) break;
            wait = quiet == 0 ? redrawInterval : static_cast<DWORD>(delayMs_ - quiet);
        }
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        win32::DialogTemplate t(caption_, 260, 70, WS_MINIMIZEBOX, WS_EX_APPWINDOW);
        t.AddControl(win32::StaticClass, heading_, headingId, SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX, 7, 7, 246, 9);
        t.AddControl(u"msctls_progress32", u"", barId, 0, 7, 20, 246, 11);
        t.AddControl(win32::StaticClass, u"", itemId, SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX, 7, 35, 246, 9);
        t.AddControl(win32::ButtonClass, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 203, 50, 50, 14);
        const HWND window = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.Get(), nullptr, DialogProc,
                                                       reinterpret_cast<LPARAM>(this));
        if (!window) return;
        ShowWindow(window, SW_SHOWNORMAL);
        SetForegroundWindow(window);
        while (MsgWaitForMultipleObjects(1, &done_, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (IsDialogMessageW(window, &msg)) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        DestroyWindow(window);
    }

    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(window, DWLP_USER, lParam);
            SendDlgItemMessageW(window, barId, PBM_SETRANGE32, 0, barSteps);
            reinterpret_cast<Win32ProgressWindow*>(lParam)->Redraw(window);
            SetTimer(window, redrawTimer, redrawInterval, nullptr);
            // No control takes the focus: an Enter meant for another window must not press Cancel.
            return FALSE;
        }
        auto* self = reinterpret_cast<Win32ProgressWindow*>(GetWindowLongPtrW(window, DWLP_USER));
        if (!self) return FALSE;
        switch (message) {
            case WM_TIMER: self->Redraw(window); return TRUE;
            // Cancel, Escape and the close button all ask the work to stop; the window stays until it has.
            case WM_COMMAND:
                if (LOWORD(wParam) != IDCANCEL) return FALSE;
                self->RequestCancel(window);
                return TRUE;
            case WM_CLOSE: self->RequestCancel(window); return TRUE;
            default: return FALSE;
        }
    }

    void Redraw(HWND window) {
        AcquireSRWLockExclusive(&lock_);
        const double percent = percent_;
        const bool newItem = itemVersion_ != shownVersion_;
        std::u16string item;
        if (newItem) {
            item = item_;
            shownVersion_ = itemVersion_;
        }
        ReleaseSRWLockExclusive(&lock_);
        const double share = percent <= 0 ? 0 : percent >= 100 ? 1 : percent / 100;
        SendDlgItemMessageW(window, barId, PBM_SETPOS, static_cast<WPARAM>(share * barSteps + 0.5), 0);
        if (newItem) {
            for (char16_t& c : item)
                if (c == u'/') c = u'\\';
            SetDlgItemTextW(window, itemId, win32::W(item));
        }
    }

    void RequestCancel(HWND window) {
        InterlockedExchange(&cancel_, 1);
        EnableWindow(GetDlgItem(window, IDCANCEL), FALSE);
        SetDlgItemTextW(window, headingId, L"Stopping...");
    }

    const std::u16string caption_;
    const std::u16string heading_;
    const DWORD delayMs_;
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
    mutable LONG cancel_ = 0;
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::u16string item_;
    uint64_t itemVersion_ = 0;
    uint64_t shownVersion_ = 0;
    double percent_ = 0;
};

}  // namespace

std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::u16string& caption, const std::u16string& heading,
                                                   uint32_t delayMs) {
    auto window = std::make_unique<Win32ProgressWindow>(caption, heading, delayMs);
    if (!window->Start()) return nullptr;
    return window;
}

}  // namespace platform
