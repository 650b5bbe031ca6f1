// The update run's fixture, shared by the update tests: the texts the run
// shows, the game's files old and new, a game folder of the test's own with
// the registry pointing at it, the click on "アップデート開始" watched up to the
// first message box (the buttons while a payload is written, the order in
// which the files are replaced), and the completion and error displays.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Driver.h"
#include "Suite.h"
#include "WindowsFiles.h"

namespace suite {

//--- What the run shows and writes

inline const std::string kDoneCaption = "情報";
inline const std::string kDoneText = "アップデート完了しました";
inline const std::string kWriteErrorShown = "ストリームへの書き込みエラー.";
inline std::string CannotCreateText(const std::string& path)
{
    return "ファイル " + path + " を作成できません.";
}

// The game's files, in the order the run writes them.
inline const std::string kScr2 = "md_scr2.mbl";
inline const std::string kExe = "KALDRA_NIMWEN.EXE";
inline const std::string kCfg = "_config.med";
inline const Names kGameFiles = {kScr2, kExe, kCfg};

// Which version of a game file a test finds, in words.
inline const std::string kNew = "the new version";
inline const std::string kOld = "the old version";

// The unpacked game files that SETUP.exe carries, from --game-files (or
// from `dir`, for another SETUP.exe).
const std::map<std::string, Bytes>& NewVersions();
const std::map<std::string, Bytes>& NewVersions(const std::string& dir);

//--- The run as the test sees it

// What the test saw of the run, from the click to the first message box.
struct RunSeen {
    HWND box = nullptr;
    double clickToBoxMs = 0;
    // Looks at the buttons taken while a payload was being written: a
    // temporary file of the run was in the game folder both before and after.
    int whileWriting = 0;
    int enabledWhileWriting = 0;       // of these, how many found a button enabled
    int drawnEnabledWhileWriting = 0;  // ... or drawn as enabled
    // A look at the folder that found a game file replaced before one that
    // comes earlier in the run's order; empty when none did.
    std::string orderFault;
};

// The updater window and its two buttons.
struct Window {
    HWND form = nullptr, start = nullptr, exit = nullptr;
};

class UpdateRun : public SetupTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `setupExe` in place of --setup from now on, whose game files are
    // those in `gameFilesDir` (empty: --game-files). Before MakeGameFolder.
    void UseSetup(const std::string& setupExe, const std::string& gameFilesDir = "");

    // A game folder `name` in a scratch directory of its own (or in
    // `inside`, the small disk), with old versions of the game's files: each
    // 4 KiB longer than the new one but at most `largest` bytes, and dated a
    // year from now. Returns the folder's path, without separator.
    std::string MakeGameFolder(const std::string& name, std::size_t largest = SIZE_MAX,
                               const std::string& inside = "");

    // The scratch directory that holds the game folder, ending with a backslash.
    std::string ScratchPath() const { return scratch_->AnsiPath(); }
    // Which version the game file `name` is, read from `folder` or through
    // a handle of the test's own.
    std::string VersionIn(const std::string& folder, const std::string& name) const;
    std::string VersionIn(const std::wstring& folder, const std::string& name) const;
    std::string VersionThrough(HANDLE file, const std::string& name) const;

    // Expects the versions of the game files in `folder`, and nothing else there.
    void ExpectGameFiles(const std::string& folder, const std::string& scr2, const std::string& exe,
                         const std::string& cfg);

    // Starts the program with "GameDir" set to `gameDir` and waits for its
    // window, shown with both buttons enabled.
    Window StartWith(const std::string& gameDir) { return StartWith(GameDirValue(gameDir)); }
    Window StartWith(const RegistryState& gameDir);

    // Waits until the window shows both buttons enabled, as a person sees
    // them before reaching for one; false when it does not.
    static bool WaitUntilReady(const Window& window);

    // Clicks "アップデート開始" and watches the run up to its first message box.
    RunSeen ClickStart(const Window& window, const std::string& folder);

    // Expects the run's error display showing `text`, presses its OK, and
    // expects the window with both buttons still disabled; then the title
    // bar's close box ends the program with 0.
    void ExpectErrorThenClose(const Window& window, HWND box, const std::string& text);

    // Expects the completion dialog as the platform shows it: caption, text,
    // the information icon, one OK button, in the middle of the screen.
    void ExpectCompletionDialog(HWND box);

    Watcher& Watching() { return *watcher_; }
    // The copy of the program that StartWith started last.
    gui::Program& TheProgram() { return *program_; }

private:
    const std::map<std::string, Bytes>& New() const;

    std::string setupExe_, gameFilesDir_;
    std::unique_ptr<ScratchDirectory> scratch_;
    std::map<std::string, Bytes> old_;
    FILETIME replacedBefore_{};  // between now and the old versions' date
    gui::Program* program_ = nullptr;
    std::unique_ptr<Watcher> watcher_;
};

// Looks at the buttons while the run was writing, as RunSeen counted them.
void ExpectDisabledWhileWriting(const RunSeen& seen);

}  // namespace suite
