// Drives SETUP.exe from outside, as a person at the screen meets it: starts
// it, finds its windows, reads their texts and places, clicks, and reads its
// exit code. Texts are ANSI (code page 932), as the program shows them.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gui {

// The longest any single step of a test (or of the demo) waits for the program.
constexpr DWORD kWaitMs = 20000;

// Polls `done` every few milliseconds until it holds or `timeoutMs` have
// passed, serving this thread's own windows meanwhile. Returns whether it held.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = kWaitMs);

// One started copy of the program. A copy still running when this object
// ends is killed, so that a failing test leaves no process behind.
class Program {
public:
    explicit Program(const std::string& exePath);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();

    DWORD Id() const { return info_.dwProcessId; }
    bool Running() const;
    // The exit code, once the process has ended within `timeoutMs`.
    std::optional<DWORD> WaitForExit(DWORD timeoutMs = kWaitMs);
    // Ends the process at once, as the system's "end this program" does,
    // and waits until it has gone; false when it does not go.
    bool Kill();

private:
    PROCESS_INFORMATION info_{};  // owns both handles
};

//--- Windows

std::string ClassOf(HWND window);
std::string TextOf(HWND window);
RECT WindowRect(HWND window);
// The window's client area origin in screen coordinates.
POINT ClientOrigin(HWND window);

// Top-level windows of a process, owned ones (message boxes) included.
std::vector<HWND> TopLevelWindows(DWORD processId);
std::vector<HWND> VisibleTopLevelWindows(DWORD processId);
// The first visible top-level window of the process with this caption (and
// window class, when given), or nullptr.
HWND FindVisible(DWORD processId, const std::string& caption, const char* windowClass = nullptr);
// A visible message box of the process with this caption, or nullptr.
HWND FindMessageBox(DWORD processId, const std::string& caption);
// A descendant of `parent` showing `text`, or nullptr.
HWND FindChild(HWND parent, const std::string& text);

// A message box's message text, its visible buttons, and whether it shows an icon.
std::string MessageText(HWND box);
std::vector<HWND> VisibleButtons(HWND box);
bool ShowsIcon(HWND box);

// Which of the system's message box icons a box shows, told by its pixels on
// the screen: the icon control's pixels are matched against each standard
// icon drawn here on the box's own background.
enum class BoxIcon { None, Information, Warning, Error, Question, Other };
BoxIcon IconShown(HWND box);
const char* Describe(BoxIcon icon);

//--- Input

// A left click at a point of the screen, through the system's input queue,
// pressed again (up to three times) when the press was not taken.
void ClickAt(POINT screen);
void ClickCentre(HWND window);
// The middle of the title bar's close box, found by asking the window
// itself where its close box is (its frame is drawn by the system).
std::optional<POINT> CloseBoxCentre(HWND window);
// A key pressed and let go through the system's input queue, once `window`
// is the active window (it goes to whatever has the keyboard focus).
void PressKey(HWND window, WORD virtualKey);

// ANSI text as UTF-8, for failure messages.
std::string Utf8(const std::string& ansi);

}  // namespace gui
