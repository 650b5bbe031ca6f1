/*
 * Puts the registry in a chosen state, starts copies of the program and polls their windows until
 * a message box, the updater window or the exit turns up. ParseOptions fills the one Options
 * object that Start and SaveShot read, so it has to run before the tests. A test calls Prepare,
 * then Start, and hands the program to a Watcher, whose waits all go through Look and share what
 * it has recorded. SetUp and TearDown both delete the maker key, so that one test's registry does
 * not reach the next.
 */
#include "Suite.h"

#include <algorithm>
#include <cstdio>

#include "Screen.h"

namespace suite {

//--- The run's options

Options& TheOptions()
{
    static Options options;
    return options;
}

std::string WindowsPath(std::string path)
{
    // Only a path from the root gets the drive; "shots/a" stays relative and becomes "shots\a".
    if (path.starts_with('/')) path = "Z:" + path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool ParseOptions(int argc, char** argv)
{
    Options& options = TheOptions();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each substr offset below is the length of its prefix ("--setup=" has 8 characters), so
        // the two change together.
        if (arg.starts_with("--setup=")) {
            options.setupExe = WindowsPath(arg.substr(8));
        } else if (arg.starts_with("--shots=")) {
            options.shotsDir = WindowsPath(arg.substr(8));
        } else if (arg.starts_with("--game-files=")) {
            options.gameFilesDir = WindowsPath(arg.substr(13));
        } else if (arg.starts_with("--small-disk=")) {
            options.smallDiskDir = WindowsPath(arg.substr(13));
        } else if (arg.starts_with("--faulty=")) {
            options.faultyDir = WindowsPath(arg.substr(9));
        } else if (arg.starts_with("--big-setup=")) {
            options.bigSetupExe = WindowsPath(arg.substr(12));
        } else if (arg.starts_with("--big-game-files=")) {
            options.bigGameFilesDir = WindowsPath(arg.substr(17));
        } else if (int w = 0, h = 0; std::sscanf(arg.c_str(), "--screen=%dx%d", &w, &h) == 2) {
            // Both numbers must be read: "--screen=800x600" gives {800, 600}, while "--screen=800"
            // converts one and ends as an unknown argument.
            options.screen = SIZE{w, h};
        } else {
            std::fprintf(stderr, "gui_tests: unknown argument %s\n", arg.c_str());
            return false;
        }
    }
    if (options.setupExe.empty()) {
        std::fprintf(stderr,
                     "usage: gui_tests --setup=SETUP.exe [--shots=DIR] [--screen=WxH] [--game-files=DIR] "
                     "[--small-disk=DIR] [--faulty=DIR] [--big-setup=SETUP.exe] "
                     "[--big-game-files=DIR] [gtest flags]\n");
        return false;
    }
    // Makes the last level of the path only; a directory that is already there fails here
    // harmlessly.
    if (!options.shotsDir.empty()) CreateDirectoryA(options.shotsDir.c_str(), nullptr);
    return true;
}

//--- The registry value that says where the game is

void DeleteMakerKey()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, kMakerKey);
}

bool MakerKeyExists()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kMakerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool Prepare(const RegistryState& registry)
{
    DeleteMakerKey();
    if (registry.state == Registry::Nothing) return true;
    HKEY key;
    // Creating the game key also creates the maker key above it, so one call is enough for either
    // path.
    const char* path = registry.state == Registry::MakerKeyOnly ? kMakerKey : kGameKey;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // Stays a success for the states that want a key without a value.
    LONG result = ERROR_SUCCESS;
    const auto* bytes = reinterpret_cast<const BYTE*>(registry.data.data());
    if (registry.state == Registry::Value && registry.wide)
        result = RegSetValueExW(key, L"GameDir", 0, registry.type, bytes, DWORD(registry.data.size()));
    else if (registry.state == Registry::Value)
        result = RegSetValueExA(key, "GameDir", 0, registry.type, bytes, DWORD(registry.data.size()));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

RegistryState GameDirValue(const std::string& directory)
{
    return {Registry::Value, REG_SZ, directory + '\0'};
}

RegistryState GameDirValue(const std::wstring& directory)
{
    // The NUL is part of the text, so size() counts it, and the registry wants the size in bytes:
    // "C:\G" is 5 wide characters, 10 bytes.
    const std::wstring text = directory + L'\0';
    return {Registry::Value, REG_SZ,
            std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)), true};
}

//--- Watching one copy of the program

void Watcher::Look()
{
    // The caption is tested before the class, so a dialog titled like the updater window counts as
    // the form. Boxes are told apart by handle and recorded once; boxes_ and boxCaptions_ grow
    // together and match index by index.
    for (HWND window : gui::VisibleTopLevelWindows(program_.Id())) {
        const std::string caption = gui::TextOf(window);
        if (caption == kFormCaption) {
            formSeen_ = true;
            form_ = window;
        } else if (gui::ClassOf(window) == "#32770" &&
                   std::find(boxes_.begin(), boxes_.end(), window) == boxes_.end()) {
            boxes_.push_back(window);
            boxCaptions_.push_back(caption);
        }
    }
}

HWND Watcher::WaitForNewBox()
{
    const std::size_t known = boxes_.size();
    gui::WaitUntil([&] {
        Look();
        return boxes_.size() > known || !program_.Running();
    });
    // The first of the new boxes: with one known and two found in the same look, this is
    // boxes_[1], and the next call counts both as known.
    return boxes_.size() > known ? boxes_[known] : nullptr;
}

HWND Watcher::WaitForForm()
{
    gui::WaitUntil([&] {
        Look();
        return form_ != nullptr || !program_.Running();
    });
    // form_ is never cleared, so this still returns the handle after the window has been hidden or
    // closed.
    return form_;
}

std::optional<DWORD> Watcher::WaitForExit()
{
    gui::WaitUntil([&] {
        Look();
        return !program_.Running();
    });
    return program_.WaitForExit(0);
}

void Dismiss(HWND box)
{
    const auto buttons = gui::VisibleButtons(box);
    // A failed ASSERT leaves this function only; the caller goes on.
    ASSERT_EQ(buttons.size(), 1u) << "the message box should offer one button";
    gui::ClickCentre(buttons[0]);
}

void ExpectBox(HWND box, const std::string& caption, const std::string& text, bool icon)
{
    // Returns before the window calls below get a null handle. The caller carries on and must
    // check `box` itself.
    ASSERT_NE(box, nullptr) << "no message box \"" << gui::Utf8(caption) << "\"";
    EXPECT_EQ(gui::TextOf(box), caption) << "caption: " << gui::Utf8(gui::TextOf(box));
    EXPECT_EQ(gui::MessageText(box), text) << "text: " << gui::Utf8(gui::MessageText(box));
    EXPECT_EQ(gui::VisibleButtons(box).size(), 1u);
    EXPECT_EQ(gui::ShowsIcon(box), icon);
}

std::string JoinUtf8(const std::vector<std::string>& texts)
{
    std::string joined;
    for (const auto& text : texts) joined += (joined.empty() ? "\"" : ", \"") + gui::Utf8(text) + '"';
    return joined;
}

//--- The fixture

void SetupTest::SetUp()
{
    DeleteMakerKey();
}

void SetupTest::TearDown()
{
    // Comes before the key is deleted, so no running copy can still use it.
    programs_.clear();  // kills what still runs
    DeleteMakerKey();
}

gui::Program& SetupTest::Start()
{
    return Start(TheOptions().setupExe);
}

gui::Program& SetupTest::Start(const std::string& setupExe)
{
    // Held by pointer, so the reference returned, which a Watcher keeps, survives later growth of
    // the vector; it ends with TearDown.
    programs_.push_back(std::make_unique<gui::Program>(setupExe));
    return *programs_.back();
}

void SetupTest::SaveShot(const std::string& what, HWND window)
{
    if (TheOptions().shotsDir.empty()) return;
    const auto shot = gui::ScreenImage::CaptureWindow(window);
    if (!shot) return;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "_" + test->name() + "_" + what;
    // Parameterised tests have slashes in their names, which would read as folders in the path.
    std::replace(name.begin(), name.end(), '/', '-');
    const std::string path = TheOptions().shotsDir + "\\" + name + ".png";
    EXPECT_TRUE(shot->SavePng(path)) << "cannot write " << path;
}

void SetupTest::ExitWithButton(HWND form, Watcher& watcher)
{
    const HWND exit = gui::FindChild(form, kExitCaption);
    ASSERT_NE(exit, nullptr) << "no button \"" << gui::Utf8(kExitCaption) << "\"";
    gui::ClickCentre(exit);
    // An empty result, without an exit code, also differs from 0 and fails here.
    EXPECT_EQ(watcher.WaitForExit(), 0u);
}

}  // namespace suite
