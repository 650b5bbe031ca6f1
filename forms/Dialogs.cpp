/*
 * Shows a message box through Application and centres it with a hook on the current thread that
 * lasts only as long as the call. The hook procedure is static and finds its object through
 * active_. It moves the first dialog box to be activated, then sets done_ so that later
 * activations leave positions alone.
 */
#include "forms/Dialogs.h"

#include <cstring>

#include "base/Texts.h"
#include "forms/Application.h"

namespace {

// While a message dialog is being made, moves it to the middle of the
// screen when it is first activated, before it is drawn.
class TScreenCentring {
public:
    TScreenCentring() : hook_(::SetWindowsHookExA(WH_CBT, &TScreenCentring::Hook, nullptr, ::GetCurrentThreadId()))
    {
        active_ = this;
    }
    ~TScreenCentring()
    {
        active_ = nullptr;
        // If the hook was refused, hook_ is null and the box is still shown, only not centred by
        // this class.
        if (hook_) ::UnhookWindowsHookEx(hook_);
    }
    TScreenCentring(const TScreenCentring&) = delete;
    TScreenCentring& operator=(const TScreenCentring&) = delete;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        TScreenCentring* self = active_;
        if (code == HCBT_ACTIVATE && self && !self->done_) {
            HWND window = reinterpret_cast<HWND>(wParam);
            // A longer class name is cut to 15 characters, which cannot make it equal to "#32770".
            char className[16] = {};
            ::GetClassNameA(window, className, sizeof className);
            if (std::strcmp(className, "#32770") == 0) {  // the dialog box class
                RECT bounds;
                ::GetWindowRect(window, &bounds);
                // On a screen 1920 pixels wide, a box 400 wide gets its left edge at (1920 - 400)
                // / 2 = 760.
                const int width = bounds.right - bounds.left;
                const int height = bounds.bottom - bounds.top;
                ::SetWindowPos(window, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                               (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                self->done_ = true;
            }
        }
        // A nonzero result would stop the activation, so the next hook's answer is returned
        // unchanged.
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline TScreenCentring* active_ = nullptr;
    HHOOK hook_;
    bool done_ = false;
};

}  // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons, long)
{
    struct TKind {
        const char* Caption;
        UINT Icon;
    };
    // Indexed by TMsgDlgType, so the rows must keep the order of that enum: mtError is 1 and picks
    // the second row.
    static constexpr TKind kinds[] = {
        {kWarningCaption, MB_ICONWARNING},
        {kErrorCaption, MB_ICONERROR},
        {kInformationCaption, MB_ICONINFORMATION},
        {kConfirmationCaption, MB_ICONQUESTION},
    };
    const TKind& kind = kinds[type];
    const TScreenCentring centred;
    return Application->MessageBox(text.c_str(), kind.Caption, MB_OK | kind.Icon);
}
