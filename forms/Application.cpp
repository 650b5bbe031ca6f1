/*
 * Pumps the thread's messages, keeps a window without area for the taskbar entry and shows
 * failures in a modal box. Run repeats HandleMessage until the flag set on taking WM_QUIT ends it;
 * a message that is not a dialog key of a form is dispatched as usual. A failure goes from
 * HandleError to OnError when that is set, else to a box owned by the application window. The text
 * functions walk strings by character, since a trail byte can look like a backslash.
 */
#include "forms/Application.h"

#include "base/ErrorText.h"
#include "forms/WindowProc.h"

TApplication* Application = nullptr;

namespace {

constexpr const char kApplicationClass[] = "TApplication";
constexpr const char kMainIcon[] = "MAINICON";

// Byte offsets of the characters of `text`, a double-byte character by its
// lead byte. A lead byte with nothing behind it counts as one character.
template <class Visit>
void ForEachCharacter(std::string_view text, Visit visit)
{
    for (std::size_t i = 0; i < text.size();) {
        // A trail byte is not visited: under code page 932 the bytes 0x83 0x5C give offset 0
        // alone, so the 0x5C does not pass for a backslash.
        visit(i);
        const bool lead = ::IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size();
        i += lead ? 2 : 1;
    }
}

//--- Modality of the message boxes

// Disables the enabled, visible top-level windows of this thread except
// `keep` and enables them again when the scope ends.
class TTaskWindowsDisabler {
public:
    explicit TTaskWindowsDisabler(HWND keep) : keep_(keep)
    {
        ::EnumThreadWindows(::GetCurrentThreadId(), &Disable, reinterpret_cast<LPARAM>(this));
    }
    TTaskWindowsDisabler(const TTaskWindowsDisabler&) = delete;
    TTaskWindowsDisabler& operator=(const TTaskWindowsDisabler&) = delete;
    ~TTaskWindowsDisabler()
    {
        for (HWND window : disabled_) {
            // A window can be destroyed while the scope lasts, so its handle is tested before use.
            if (::IsWindow(window)) ::EnableWindow(window, TRUE);
        }
    }

private:
    static BOOL CALLBACK Disable(HWND window, LPARAM self)
    {
        auto* disabler = reinterpret_cast<TTaskWindowsDisabler*>(self);
        // A window that was disabled beforehand is not noted, so the destructor does not enable
        // what other code had disabled.
        if (window != disabler->keep_ && ::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
            disabler->disabled_.push_back(window);
            ::EnableWindow(window, FALSE);
        }
        // FALSE would end the enumeration at this window and leave the rest enabled.
        return TRUE;
    }

    HWND keep_;                   // not owned
    std::vector<HWND> disabled_;  // not owned
};

}  // namespace

TApplication::TApplication() { Application = this; }

TApplication::~TApplication()
{
    // Application still points here while the forms are destroyed, so code run by their
    // destructors can reach it.
    forms_.clear();
    handle_.Reset();
    // A later application object may have taken the pointer over; then it is left alone.
    if (Application == this) Application = nullptr;
}

TError TApplication::Initialize()
{
    // A second call keeps the window, title and icon of the first.
    if (handle_) return {};
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    title_ = ApplicationTitle(std::string_view(path, length));

    icon_ = ::LoadIconA(ModuleInstance(), kMainIcon);
    if (!icon_) icon_ = ::LoadIconA(nullptr, IDI_APPLICATION);

    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // A window class outlives its windows, and registering the same name again would fail, so one
    // already registered is used as it is.
    if (!::GetClassInfoExA(ModuleInstance(), kApplicationClass, &existing)) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &TApplication::WindowProcThunk;
        windowClass.hInstance = ModuleInstance();
        windowClass.hIcon = icon_;
        windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kApplicationClass;
        if (!::RegisterClassExA(&windowClass)) return TErrorKind::Window;
    }

    // A window without area in the middle of the screen: only its taskbar
    // entry is ever seen.
    HWND window = ::CreateWindowExA(0, kApplicationClass, title_.c_str(),
                                    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                    ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                                    nullptr, nullptr, ModuleInstance(), this);
    if (!window) return TErrorKind::Window;
    handle_.Reset(window);
    ::SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    HMENU menu = ::GetSystemMenu(window, FALSE);
    ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
    return {};
}

void TApplication::Run()
{
    // Without a main form there is none whose closing could end the loop.
    if (!mainForm_) return;
    HandleError(mainForm_->Show());
    // The handlers that messages run show their own failures.
    while (!terminated_) HandleMessage();
}

void TApplication::ProcessMessages()
{
    MSG message;
    // A WM_QUIT taken here does not stop the draining, but terminated_ stays set, so Run still
    // ends once the calling handler has returned.
    while (ProcessMessage(message)) {
    }
}

void TApplication::HandleMessage()
{
    MSG message;
    // With an empty queue this call just sleeps; the message that wakes it is taken by the next
    // call.
    if (!ProcessMessage(message)) ::WaitMessage();
}

// Terminated() is still false right after this: it changes when ProcessMessage takes the WM_QUIT.
void TApplication::Terminate() { ::PostQuitMessage(0); }

void TApplication::Minimize()
{
    if (handle_) ::ShowWindow(handle_.Get(), SW_MINIMIZE);
}

// Returns whether a message was taken, WM_QUIT and dialog keys included, so false means that the
// queue was empty.
bool TApplication::ProcessMessage(MSG& message)
{
    if (!::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    if (message.message == WM_QUIT) {
        terminated_ = true;
    } else if (!IsKeyMessage(message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return true;
}

bool TApplication::IsKeyMessage(const MSG& message)
{
    if (message.message != WM_KEYDOWN || (message.wParam != VK_TAB && message.wParam != VK_RETURN)) return false;
    // The key goes to the focused control's window, so the form is looked up from its root window.
    // A false result sends the key on to normal dispatch.
    TForm* form = TForm::FromHandle(::GetAncestor(message.hwnd, GA_ROOT));
    return form && form->DialogKey(message);
}

void TApplication::ShowHandle()
{
    // SW_SHOWNA shows the window without activating it, so the active window stays as it is.
    if (handle_ && !::IsWindowVisible(handle_.Get())) ::ShowWindow(handle_.Get(), SW_SHOWNA);
}

void TApplication::HandleError(const TError& error)
{
    if (!error) return;
    if (OnError) {
        OnError(error);
    } else {
        ShowError(error);
    }
}

void TApplication::ShowError(const TError& error)
{
    const std::string text = ErrorDisplayText(ErrorMessage(error));
    MessageBox(text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const char* text, const char* caption, UINT flags)
{
    // Read before the box opens, because the box takes the activation.
    HWND active = ::GetActiveWindow();
    int result = 0;
    {
        // The application window is left out since MessageBoxA disables its owner itself. The
        // inner block enables the other windows again before one of them is activated below.
        const TTaskWindowsDisabler disabled(handle_.Get());
        result = ::MessageBoxA(handle_.Get(), text, caption, flags);
    }
    if (active && ::IsWindow(active)) ::SetActiveWindow(active);
    return result;
}

LRESULT CALLBACK TApplication::WindowProcThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DispatchToOwner(window, message, wParam, lParam, &TApplication::HandleWindowMessage);
}

LRESULT TApplication::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool mainFormShown = mainForm_ && mainForm_->Visible() && mainForm_->HandleAllocated();
    switch (message) {
    case WM_CLOSE:  // from the taskbar entry
        // Returning 0 without DefWindowProcA keeps the application window from being destroyed
        // here; the request goes to the main form, or is dropped while that is InHandler.
        if (mainForm_ && !mainForm_->InHandler()) mainForm_->Close();
        return 0;
    case WM_SETFOCUS:
        // The main form is disabled while a message box is up; the focus is then not passed on.
        if (mainFormShown && ::IsWindowEnabled(mainForm_->Handle())) ::SetFocus(mainForm_->Handle());
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off before
        // comparing.
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            // The default handling restores the window first; the main form is activated after
            // that.
            const LRESULT result = ::DefWindowProcA(window, message, wParam, lParam);
            if (mainFormShown) ::SetActiveWindow(mainForm_->Handle());
            return result;
        }
        break;
    default:
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

//--- Texts

std::string ApplicationTitle(std::string_view modulePath)
{
    // Stays 0 when the path has no separator. For "D:tool.v2.exe" the colon at 1 makes it 2, and
    // the cut at the first period leaves "tool".
    std::size_t nameStart = 0;
    ForEachCharacter(modulePath, [&](std::size_t at) {
        if (modulePath[at] == '\\' || modulePath[at] == ':') nameStart = at + 1;
    });
    std::string title(modulePath.data() + nameStart, modulePath.size() - nameStart);
    // No second byte of a double-byte character is a period (all are 0x40 or above).
    if (const std::size_t period = title.find('.'); period != std::string::npos) title.resize(period);
    // The size test also keeps size() - 1 from wrapping round for an empty title.
    if (title.size() > 1) ::CharLowerBuffA(title.data() + 1, static_cast<DWORD>(title.size() - 1));
    return title;
}

std::string ErrorDisplayText(std::string message)
{
    if (message.empty()) return message;
    std::size_t last = 0;
    ForEachCharacter(message, [&](std::size_t at) { last = at; });
    // Compared unsigned, or a lead byte such as 0x83 would count as negative and get no period.
    // "Disk full" gains one, as "l" is 0x6C against 0x2E; "Stop!" does not, as "!" is 0x21.
    if (static_cast<unsigned char>(message[last]) > static_cast<unsigned char>('.')) message += '.';
    return message;
}
