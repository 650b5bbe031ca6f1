// ybhangprobe SETUP.exe GAME_DIR: how long the updater's window goes
// without answering during an update run, as the system sees it. Sets
// "GameDir" to GAME_DIR (which must end with a separator), starts the
// program, clicks "アップデート開始" and then, every 100 ms until a message box
// appears, sends the window WM_NULL with SendMessageTimeout: the time each
// takes to be answered is a silence of the window. The system offers to end
// a program whose window has not answered for 5 s. Prints one line with the
// longest silence, the number of probes and the run's time; exits 0 when the
// run ended in a message box, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>

#include "Driver.h"

namespace {

constexpr DWORD kProbeEveryMs = 100;
constexpr DWORD kAnswerWaitMs = 600000;  // a probe waits this long for its answer
constexpr DWORD kRunWaitMs = 1800000;    // the whole run, at most

bool SetGameDir(const std::string& directory)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\ORVIK\\KALDRA-NIMWEN", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG result = RegSetValueExA(key, "GameDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                                       DWORD(directory.size() + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

HWND FindForm(DWORD process)
{
    for (HWND window : gui::VisibleTopLevelWindows(process))
        if (gui::ClassOf(window) == "TForm1") return window;
    return nullptr;
}

// A visible top-level window of the process other than the form: the
// completion dialog or an error display.
HWND FindBox(DWORD process, HWND form)
{
    for (HWND window : gui::VisibleTopLevelWindows(process))
        if (window != form && gui::ClassOf(window) == "#32770") return window;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ybhangprobe SETUP.exe GAME_DIR\n");
        return 2;
    }
    if (!SetGameDir(argv[2])) {
        std::fprintf(stderr, "ybhangprobe: cannot set GameDir\n");
        return 2;
    }
    gui::Program program(argv[1]);
    HWND form = nullptr, start = nullptr;
    if (!gui::WaitUntil([&] {
            form = FindForm(program.Id());
            start = form ? gui::FindChild(form, "アップデート開始") : nullptr;
            return start && IsWindowEnabled(start);
        })) {
        std::fprintf(stderr, "ybhangprobe: the window with its start button did not appear\n");
        return 1;
    }
    gui::ClickCentre(start);
    const ULONGLONG began = GetTickCount64();

    DWORD longest = 0, probes = 0;
    HWND box = nullptr;
    while (GetTickCount64() - began < kRunWaitMs && program.Running()) {
        const ULONGLONG sent = GetTickCount64();
        DWORD_PTR result = 0;
        SendMessageTimeoutA(form, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerWaitMs, &result);
        const DWORD silence = DWORD(GetTickCount64() - sent);
        ++probes;
        if (silence > longest) longest = silence;
        if ((box = FindBox(program.Id(), form)) != nullptr) break;
        Sleep(kProbeEveryMs);
    }
    const DWORD run = DWORD(GetTickCount64() - began);
    std::printf("longest silence %lu ms over %lu probes, %lu ms from the click to %s\n", longest, probes, run,
                box ? ("the message box \"" + gui::Utf8(gui::TextOf(box)) + "\"").c_str() : "no message box");
    return box ? 0 : 1;
}
