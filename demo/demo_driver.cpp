// The demo's stand-in for a person at the screen: starts SETUP.exe, presses "アップデート開始" with a real click,
// waits for the completion dialog, confirms it with its OK button and waits
// for the program to end. Screenshots of the window, of the completion
// dialog, and of the whole screen while the dialog is up (the window behind
// it with both buttons disabled) go to the shots folder.
//
//   demo_driver --setup=SETUP.exe [--shots=DIR] [--wait=SECONDS]
//
// --wait: how long the update may take from the click to its dialog
// (default 20 s; large game files take longer).
// Prints what it sees (UTF-8) and exits with 0 when the update completed and
// the program ended with exit code 0, with 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "Driver.h"
#include "Screen.h"

namespace {

const std::string kFormCaption = "アップデーター";
const std::string kStartCaption = "アップデート開始";
const std::string kDoneCaption = "情報";

struct Options {
    std::string setupExe;
    std::string shotsDir;
    DWORD waitMs = gui::kWaitMs;
};

// ANSI texts (code page 932) are printed as UTF-8, for the terminal.
void Say(const std::string& ansiText)
{
    const std::string text = gui::Utf8(ansiText) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& ansiText)
{
    Say("demo: " + ansiText);
    std::exit(1);
}

std::optional<Options> ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view name, std::string& into) {
            if (!arg.starts_with(name)) return false;
            into = std::string(arg.substr(name.size()));
            return true;
        };
        std::string seconds;
        if (value("--wait=", seconds)) {
            const unsigned long parsed = std::strtoul(seconds.c_str(), nullptr, 10);
            if (parsed == 0 || parsed > 3600) return std::nullopt;
            options.waitMs = DWORD(parsed * 1000);
            continue;
        }
        if (!value("--setup=", options.setupExe) && !value("--shots=", options.shotsDir))
            return std::nullopt;
    }
    if (options.setupExe.empty()) return std::nullopt;
    return options;
}

// Saves what the screen shows of `window`, or of the whole screen when
// `window` is nullptr.
void SaveShot(const Options& options, const std::string& name, HWND window)
{
    if (options.shotsDir.empty()) return;
    const auto shot = gui::ScreenImage::CaptureWindow(window);
    if (!shot) return;
    const std::string path = options.shotsDir + "\\" + name + ".png";
    if (shot->SavePng(path))
        Say("screenshot: " + path);
    else
        Say("demo: cannot write " + path);
}

// A visible message box of the program, or nullptr.
HWND FindBox(DWORD processId)
{
    for (HWND window : gui::VisibleTopLevelWindows(processId))
        if (gui::ClassOf(window) == "#32770") return window;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> parsed = ParseOptions(argc, argv);
    if (!parsed) {
        std::fputs("usage: demo_driver --setup=SETUP.exe [--shots=DIR] [--wait=SECONDS]\n", stderr);
        return 2;
    }
    const Options& options = *parsed;
    gui::Program setup(options.setupExe);
    HWND form = nullptr;
    gui::WaitUntil([&] {
        form = gui::FindVisible(setup.Id(), kFormCaption);
        return form || FindBox(setup.Id()) || !setup.Running();
    });
    if (!form) {
        if (HWND box = FindBox(setup.Id()))
            Fail("SETUP.exe showed \"" + gui::TextOf(box) + "\": " + gui::MessageText(box));
        Fail("the updater window did not appear");
    }
    Say("the updater window is open: \"" + gui::TextOf(form) + "\"");
    SaveShot(options, "1-window", form);

    const HWND start = gui::FindChild(form, kStartCaption);
    if (!start) Fail("no button \"" + kStartCaption + "\"");
    Say("pressing \"" + kStartCaption + "\"");
    const DWORD pressed = GetTickCount();
    gui::ClickCentre(start);

    HWND box = nullptr;
    gui::WaitUntil([&] {
        box = FindBox(setup.Id());
        return box || !setup.Running();
    }, options.waitMs);
    const DWORD took = GetTickCount() - pressed;
    if (!box && setup.Running())
        Fail("no dialog within " + std::to_string(options.waitMs / 1000) + " s of the click");
    if (!box) Fail("SETUP.exe ended without a dialog");
    Say("dialog \"" + gui::TextOf(box) + "\": " + gui::MessageText(box) + " (" + std::to_string(took) +
        " ms after the click)");
    SaveShot(options, "3-dialog", box);
    // The run is still under way while its dialog is up: the buttons show disabled.
    SaveShot(options, "2-screen", nullptr);
    const bool completed = gui::TextOf(box) == kDoneCaption;

    const auto buttons = gui::VisibleButtons(box);
    if (buttons.size() != 1) Fail("the dialog should offer one button");
    gui::ClickCentre(buttons[0]);
    if (!completed) {
        // An error: the window stays with both buttons disabled; its close box ends it.
        if (const auto closeBox = gui::CloseBoxCentre(form)) gui::ClickAt(*closeBox);
    }

    const std::optional<DWORD> exitCode = setup.WaitForExit();
    if (!exitCode) Fail("SETUP.exe did not end");
    Say("SETUP.exe ended with exit code " + std::to_string(*exitCode));
    return completed && *exitCode == 0 ? 0 : 1;
}
