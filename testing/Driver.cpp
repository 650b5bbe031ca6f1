/*
 * Drives another program through its windows: starts and ends the process, finds its windows by
 * process id, reads their text, buttons and icon, and sends mouse and keyboard input. Most waiting
 * goes through WaitUntil, which polls a condition while it serves the calling thread's own
 * messages. SendInput feeds the system's input and names no target window, so clicks and key
 * presses first wait for the intended window to be in the foreground. A message box's icon is
 * recognised by its pixels on the screen, compared with the standard icons drawn off-screen at the
 * same size and over the same background.
 */
#include "Driver.h"

#include <cstdio>
#include <stdexcept>

#include "Screen.h"

namespace gui {

// Returns true as soon as `done` holds and false once the time is up. The condition is tested
// before the deadline, so it is tried at least once even with a timeout of 0, and again after the
// last sleep.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (done()) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(10);
    }
}

//--- Program

Program::Program(const std::string& exePath)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // The quotes keep a path with spaces together as the program's first argument. The command
    // line is a string of its own because CreateProcessA takes a pointer to writable characters.
    std::string commandLine = '"' + exePath + '"';
    if (!CreateProcessA(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info_))
        throw std::runtime_error("cannot start " + exePath + " (error " + std::to_string(GetLastError()) + ")");
}

Program::~Program()
{
    // A program still running is ended here, so that it does not outlive its object. The handles
    // are closed last, since the calls before need the process handle.
    if (Running()) {
        TerminateProcess(info_.hProcess, 255);
        WaitForSingleObject(info_.hProcess, kWaitMs);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
}

bool Program::Running() const
{
    // A process handle is signalled once the process has ended, so a wait of 0 ms that times out
    // means it still runs. The exit code could not tell this reliably, as a program may itself
    // return the value that stands for "still active".
    return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

// Gives nothing when the program is still running at the timeout. The exit code can be read after
// the end because info_ keeps the process handle open.
std::optional<DWORD> Program::WaitForExit(DWORD timeoutMs)
{
    if (!WaitUntil([this] { return !Running(); }, timeoutMs)) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
}

bool Program::Kill()
{
    // TerminateProcess returns before the process is gone, hence the wait. The result is also true
    // when the program had already ended by itself.
    if (Running()) TerminateProcess(info_.hProcess, 255);
    return WaitForSingleObject(info_.hProcess, kWaitMs) == WAIT_OBJECT_0;
}

//--- Windows

std::string ClassOf(HWND window)
{
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string TextOf(HWND window)
{
    // Zeroed, so that a failed call gives an empty string. Text longer than 1023 bytes is cut to
    // fit.
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

RECT WindowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

POINT ClientOrigin(HWND window)
{
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    return origin;
}

namespace {

struct WindowSearch {
    DWORD processId;
    std::vector<HWND> found;
};

// Called by EnumWindows for each top-level window, with `param` pointing to the caller's
// WindowSearch. Returning TRUE keeps the enumeration going, so that all the windows of the process
// are collected.
BOOL CALLBACK AddIfOfProcess(HWND window, LPARAM param)
{
    auto& search = *reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search.processId) search.found.push_back(window);
    return TRUE;
}

BOOL CALLBACK AddWindow(HWND window, LPARAM param)
{
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD processId)
{
    WindowSearch search{processId, {}};
    EnumWindows(AddIfOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> VisibleTopLevelWindows(DWORD processId)
{
    std::vector<HWND> visible;
    for (HWND window : TopLevelWindows(processId))
        if (IsWindowVisible(window)) visible.push_back(window);
    return visible;
}

// The caption must match exactly, and a null `windowClass` accepts any class. When several windows
// match, the first one enumerated is returned.
HWND FindVisible(DWORD processId, const std::string& caption, const char* windowClass)
{
    for (HWND window : VisibleTopLevelWindows(processId))
        if (TextOf(window) == caption && (!windowClass || ClassOf(window) == windowClass)) return window;
    return nullptr;
}

HWND FindMessageBox(DWORD processId, const std::string& caption)
{
    // "#32770" is the system's class for dialogs, so another visible dialog of the process with
    // the same caption would match too.
    return FindVisible(processId, caption, "#32770");
}

namespace {

// EnumChildWindows also goes into the children of children, so nested controls are included.
std::vector<HWND> Descendants(HWND parent)
{
    std::vector<HWND> found;
    EnumChildWindows(parent, AddWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool IsIcon(HWND window)
{
    // The type bits of a static control hold one number, not separate flags, so they are masked
    // out and compared as a whole.
    return ClassOf(window) == "Static" && (GetWindowLongA(window, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
}

}  // namespace

HWND FindChild(HWND parent, const std::string& text)
{
    for (HWND child : Descendants(parent))
        if (TextOf(child) == text) return child;
    return nullptr;
}

std::string MessageText(HWND box)
{
    // The message box's text control has the identifier 0xFFFF.
    char text[1024] = {};
    // A result of 0 means no such control or no text in it; then the first visible static control
    // that is not an icon supplies the text.
    if (GetDlgItemTextA(box, 0xFFFF, text, sizeof text) > 0) return text;
    for (HWND child : Descendants(box))
        if (ClassOf(child) == "Static" && !IsIcon(child) && IsWindowVisible(child)) return TextOf(child);
    return {};
}

std::vector<HWND> VisibleButtons(HWND box)
{
    std::vector<HWND> buttons;
    for (HWND child : Descendants(box))
        if (ClassOf(child) == "Button" && IsWindowVisible(child)) buttons.push_back(child);
    return buttons;
}

namespace {

// The box's icon control, when it shows an icon (Wine keeps an empty icon
// control in a box without icon).
HWND IconControl(HWND box)
{
    for (HWND child : Descendants(box)) {
        DWORD_PTR icon = 0;
        if (IsIcon(child) && IsWindowVisible(child) &&
            SendMessageTimeoutA(child, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon) && icon)
            return child;
    }
    return nullptr;
}

// `icon` as a static control of `size` draws it: over `background`, scaled to
// the control. The pixels as rows top to bottom.
std::vector<Rgb> Drawn(HICON icon, SIZE size, Rgb background)
{
    // The bitmap is laid out top to bottom, so its pixels can be copied in memory order and
    // compared with a screen image row by row.
    BITMAPINFO info = TopDownBitmapInfo(int(size.cx), int(size.cy));
    void* bits = nullptr;
    const HDC memory = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<Rgb> pixels;
    if (memory && bitmap) {
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        const HBRUSH brush = CreateSolidBrush(RGB(background.r, background.g, background.b));
        const RECT all{0, 0, size.cx, size.cy};
        // The background goes in first, because the icon's transparent parts leave what is already
        // there.
        FillRect(memory, &all, brush);
        DeleteObject(brush);
        DrawIconEx(memory, 0, 0, icon, size.cx, size.cy, 0, nullptr, DI_NORMAL);
        // GDI may still hold drawing calls in a batch; they must be carried out before the
        // bitmap's memory is read directly.
        GdiFlush();
        // A bitmap cannot be deleted while it is selected into a device context, so the previous
        // one is put back.
        SelectObject(memory, previous);
        const auto* bgrx = static_cast<const std::uint8_t*>(bits);
        pixels.resize(std::size_t(size.cx) * std::size_t(size.cy));
        // Each pixel takes four bytes: blue, green, red and one unused. Pixel 2 starts at byte 8,
        // so its red is byte 10.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = {bgrx[4 * i + 2], bgrx[4 * i + 1], bgrx[4 * i]};
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    return pixels;
}

bool SamePixels(const ScreenImage& shown, const std::vector<Rgb>& drawn)
{
    // Also covers a drawing that failed and came back empty, and keeps the index below within
    // `drawn`.
    if (drawn.size() != std::size_t(shown.Width()) * std::size_t(shown.Height())) return false;
    for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x)
            if (shown.At(x, y) != drawn[std::size_t(y) * std::size_t(shown.Width()) + std::size_t(x)]) return false;
    return true;
}

}  // namespace

bool ShowsIcon(HWND box)
{
    return IconControl(box) != nullptr;
}

// Other covers both a control without area and an icon that equals none of the four standard ones.
// One differing pixel is enough to rule a standard icon out.
BoxIcon IconShown(HWND box)
{
    const HWND control = IconControl(box);
    if (!control) return BoxIcon::None;
    const RECT r = WindowRect(control);
    const SIZE size{r.right - r.left, r.bottom - r.top};
    if (size.cx <= 0 || size.cy <= 0) return BoxIcon::Other;
    // The box's face just left of the control is the icon's background.
    const Rgb background = ScreenImage::Capture({r.left - 1, r.top, r.left, r.top + 1}).At(0, 0);
    const ScreenImage shown = ScreenImage::Capture(r);

    struct Standard {
        BoxIcon kind;
        LPCSTR id;
    };
    static const Standard standards[] = {{BoxIcon::Information, IDI_ASTERISK},
                                             {BoxIcon::Warning, IDI_EXCLAMATION},
                                             {BoxIcon::Error, IDI_HAND},
                                             {BoxIcon::Question, IDI_QUESTION}};
    for (const Standard& standard : standards)
        if (SamePixels(shown, Drawn(LoadIconA(nullptr, standard.id), size, background))) return standard.kind;
    return BoxIcon::Other;
}

const char* Describe(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::None: return "no icon";
    case BoxIcon::Information: return "the information icon";
    case BoxIcon::Warning: return "the warning icon";
    case BoxIcon::Error: return "the error icon";
    case BoxIcon::Question: return "the question icon";
    case BoxIcon::Other: return "an icon of its own";
    }
    return "?";
}

//--- Input

namespace {

// Sends one button event without a position, so it takes effect wherever the pointer is;
// RestPointerAt has to come first.
void SendButton(DWORD flags)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

// Puts the pointer at `screen` and waits until it has rested there for a
// moment. Wine may still have an older pointer position from the X server
// on its way (a window just mapped under the pointer reports where the
// pointer was); when that comes in, the pointer is put back.
void RestPointerAt(POINT screen)
{
    // Zero means not yet placed, so the first pass sets the pointer and starts the clock even if
    // it is already there. A pointer found elsewhere is put back and the 100 ms start again. After
    // 3 seconds the caller goes on regardless.
    ULONGLONG since = 0;
    WaitUntil(
        [&] {
            POINT now{};
            GetCursorPos(&now);
            if (now.x != screen.x || now.y != screen.y || !since) {
                SetCursorPos(screen.x, screen.y);
                since = GetTickCount64();
                return false;
            }
            return GetTickCount64() - since >= 100;
        },
        3000);
}

}  // namespace

void ClickAt(POINT screen)
{
    // A person clicks on a window once it is there and active, sees the
    // button go down before letting go, and presses again when it did not:
    // so does this. The sign of a press taken is the mouse capture that
    // buttons and the title bar's boxes take while held.
    const HWND under = WindowFromPoint(screen);
    const DWORD thread = under ? GetWindowThreadProcessId(under, nullptr) : 0;
    if (under) {
        // The point may lie on a child such as a button, while the foreground window is a
        // top-level one, so the child's root is compared.
        const HWND root = GetAncestor(under, GA_ROOT);
        WaitUntil([&] { return GetForegroundWindow() == root; }, 5000);
    }
    auto held = [thread] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return GetGUIThreadInfo(thread, &info) && info.hwndCapture != nullptr;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        RestPointerAt(screen);
        SendButton(MOUSEEVENTF_LEFTDOWN);
        // Without a window under the point there is no thread to ask, and the press counts as
        // taken.
        const bool taken = !thread || WaitUntil(held, 2000);
        // The pointer is put back before the release, since a button acts only when let go over
        // it.
        RestPointerAt(screen);
        SendButton(MOUSEEVENTF_LEFTUP);
        if (taken) return;
        std::fprintf(stderr, "gui_tests: the press at %ld,%ld was not taken; pressing again\n", screen.x, screen.y);
    }
}

void ClickCentre(HWND window)
{
    const RECT r = WindowRect(window);
    ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Asks the window itself, through WM_NCHITTEST, what lies along a line through its title bar,
// going left from the right edge for 119 pixels. If x = 790 down to 761 answer HTCLOSE, right is
// 790, left is 761 and the centre is 775. Without such an answer there is no result.
std::optional<POINT> CloseBoxCentre(HWND window)
{
    const RECT r = WindowRect(window);
    const int y = r.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    std::optional<int> right, left;
    for (int x = r.right - 1; x > r.right - 120; --x) {
        DWORD_PTR hit = HTNOWHERE;
        // The message carries coordinates as signed 16-bit halves, so positions left of or above
        // the main screen survive: -10 travels as 0xFFF6.
        SendMessageTimeoutA(window, WM_NCHITTEST, 0, MAKELPARAM(WORD(short(x)), WORD(short(y))),
                            SMTO_ABORTIFHUNG, 2000, &hit);
        if (hit == HTCLOSE) {
            if (!right) right = x;
            left = x;
        } else if (right) {
            break;
        }
    }
    if (!right) return std::nullopt;
    return POINT{(*left + *right) / 2, y};
}

void PressKey(HWND window, WORD virtualKey)
{
    // Compares with `window` itself, not its root, so a child control would wait out the 5
    // seconds.
    WaitUntil([&] { return GetForegroundWindow() == window; }, 5000);
    INPUT input[2]{};
    for (INPUT& key : input) {
        key.type = INPUT_KEYBOARD;
        key.ki.wVk = virtualKey;
    }
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // Press and release go in one call, so that no other input can come between them.
    SendInput(2, input, sizeof input[0]);
}

std::string Utf8(const std::string& ansi)
{
    // Room for one UTF-16 unit per byte, then cut to the number written. Below, each unit gets
    // three bytes, the most it can need in UTF-8: a one-byte "é" becomes one unit, gets 3 bytes
    // and keeps 2. Empty text stays empty.
    std::wstring wide(ansi.size(), L'\0');
    wide.resize(std::size_t(MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), wide.data(),
                                                int(wide.size()))));
    std::string utf8(wide.size() * 3, '\0');
    utf8.resize(std::size_t(WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(),
                                                int(utf8.size()), nullptr, nullptr)));
    return utf8;
}

}  // namespace gui
