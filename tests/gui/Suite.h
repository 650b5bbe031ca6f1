// What the suite's tests share: the run's options, the texts the program
// shows, the registry value that says where the game is installed, watching
// one copy of the program, and the fixture that starts copies and saves
// screenshots.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Driver.h"

namespace suite {

//--- The run's options

struct Options {
    std::string setupExe;
    std::string shotsDir;
    std::optional<SIZE> screen;
    std::string gameFilesDir;  // the unpacked game files that SETUP.exe carries
    std::string smallDiskDir;  // a small filesystem of its own, for a full disk
    std::string faultyDir;     // SETUP.exe with faults: DIR\CASE\SETUP.exe
    std::string bigSetupExe;   // SETUP.exe carrying big game files ...
    std::string bigGameFilesDir;  // ... and those files
};

Options& TheOptions();
// Reads the suite's own arguments (after gtest has taken its own); prints
// what is wrong and returns false on a bad one.
bool ParseOptions(int argc, char** argv);

// A Wine path for a path of the host ("/work/x" is "Z:\work\x").
std::string WindowsPath(std::string path);

//--- What the program shows

inline const std::string kFormCaption = "アップデーター";
inline const std::string kStartCaption = "アップデート開始";
inline const std::string kExitCaption = "終了";
inline const std::string kAbortCaption = "中止";
inline const std::string kNotInstalledText = "ゲーム本体が正常にインストールされていません。";
// The standard error display: the application title as caption, and an ASCII
// period after a message that ends in a Japanese character.
inline const std::string kErrorCaption = "Setup";

//--- The registry value that says where the game is

inline constexpr char kMakerKey[] = "Software\\ORVIK";
inline constexpr char kGameKey[] = "Software\\ORVIK\\KALDRA-NIMWEN";

void DeleteMakerKey();
bool MakerKeyExists();

enum class Registry { Nothing, MakerKeyOnly, GameKeyOnly, Value };

struct RegistryState {
    Registry state;
    DWORD type = REG_NONE;
    std::string data;   // the value's bytes, exactly
    bool wide = false;  // set as wide characters (RegSetValueExW), not ANSI
};

// Makes the registry as `registry` says, from nothing; false when that fails.
bool Prepare(const RegistryState& registry);
// "GameDir" as the REG_SZ text `directory`, with its terminating NUL.
RegistryState GameDirValue(const std::string& directory);
// "GameDir" as the REG_SZ text `directory` in wide characters, as the system
// stores it, with its terminating NUL: also names that code page 932 cannot
// spell.
RegistryState GameDirValue(const std::wstring& directory);

inline const RegistryState kInstalled{Registry::Value, REG_SZ, "C:\\KALDRA-NIMWEN\\"};

//--- Watching one copy of the program

// Looks at everything `program` shows while a test waits on it: whether its
// updater window was ever visible, and each message box in order of appearance.
class Watcher {
public:
    explicit Watcher(gui::Program& program) : program_(program) {}

    bool FormSeen() const { return formSeen_; }
    const std::vector<std::string>& BoxCaptions() const { return boxCaptions_; }
    // The message boxes seen so far, in order of appearance.
    const std::vector<HWND>& Boxes() const { return boxes_; }

    // One look at the program's visible windows now.
    void Look();
    // Waits for a message box that was not up before; nullptr when none comes
    // or the program ends first.
    HWND WaitForNewBox();
    // Waits for the updater window to be visible; nullptr when it does not come.
    HWND WaitForForm();
    std::optional<DWORD> WaitForExit();

private:
    gui::Program& program_;
    bool formSeen_ = false;
    HWND form_ = nullptr;
    std::vector<HWND> boxes_;
    std::vector<std::string> boxCaptions_;
};

// Presses a message box's only button, as a user would.
void Dismiss(HWND box);
void ExpectBox(HWND box, const std::string& caption, const std::string& text, bool icon);
std::string JoinUtf8(const std::vector<std::string>& texts);

//--- Parameterised cases

// Cases print as their names.
template <class Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& row, std::ostream* out)
{
    *out << row.name;
}

// Names a parameterised case after its table row.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& row) const
    {
        return row.param.name;
    }
};

//--- The fixture

class SetupTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    gui::Program& Start();
    gui::Program& Start(const std::string& setupExe);

    // Saves what the screen shows of `window` as <test>_<what>.png, once it
    // is the active window (as a user who has just seen it appear would).
    void SaveShot(const std::string& what, HWND window);

    // Presses the window's "終了" button and expects the program to end with 0.
    static void ExitWithButton(HWND form, Watcher& watcher);

private:
    std::vector<std::unique_ptr<gui::Program>> programs_;
};

}  // namespace suite
