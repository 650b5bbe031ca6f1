// The update run as a person meets it: a game folder with old versions of the
// game's three files, the registry pointing at it, a real click on
// "アップデート開始", and then what the user finds: the completion dialog or
// the error, the files in the folder, the exit code.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Driver.h"
#include "Screen.h"
#include "Suite.h"
#include "WindowsFiles.h"

namespace {

using namespace suite;
using suite::PrintTo;  // found for the cases of this file

const std::string kDoneCaption = "情報";
const std::string kDoneText = "アップデート完了しました";
const std::string kWriteErrorText = "ストリームへの書き込みエラー.";
std::string CannotCreateText(const std::string& path)
{
    return "ファイル " + path + " を作成できません.";
}

// The game's files, in the order the run writes them.
const std::string kScr2 = "md_scr2.mbl";
const std::string kExe = "KALDRA_NIMWEN.EXE";
const std::string kCfg = "_config.med";
const Names kGameFiles = {kScr2, kExe, kCfg};

//--- Files

Names Sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

//--- What the program writes

// The unpacked game files that SETUP.exe carries, from --game-files.
const std::map<std::string, Bytes>& NewVersions()
{
    static const std::map<std::string, Bytes> versions = [] {
        std::map<std::string, Bytes> read;
        for (const std::string& name : kGameFiles)
            if (auto bytes = TryReadWhole(TheOptions().gameFilesDir + "\\" + name)) read[name] = *bytes;
        return read;
    }();
    return versions;
}

// An old version of a game file, `size` bytes long: the new version (cut,
// or with a tail) with one byte in every 4096 changed, as a previous release
// would mostly agree with the new one.
Bytes OldVersion(const Bytes& current, std::size_t size)
{
    Bytes old(size, 'O');
    std::copy_n(current.begin(), std::min(size, current.size()), old.begin());
    for (std::size_t i = 0; i < size; i += 4096) old[i] = std::uint8_t(~old[i]);
    return old;
}

FILETIME DaysFromNow(int days)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart += std::uint64_t(days) * 24 * 3600 * 10'000'000;
    return {t.LowPart, t.HighPart};
}

const std::string kNew = "the new version";
const std::string kOld = "the old version";

// Which version of the game file `name` the bytes are, in words.
std::string VersionOf(const std::optional<Bytes>& bytes, const std::string& name, const Bytes& old)
{
    if (!bytes) return "unreadable or missing";
    if (*bytes == NewVersions().at(name)) return kNew;
    if (*bytes == old) return kOld;
    return std::to_string(bytes->size()) + " bytes of neither version";
}

//--- The buttons as drawn

// How a button's caption is drawn: the pixels inside its frame in the text
// colour of an enabled button, and in the grey of a disabled one.
struct CaptionLook {
    int text = 0, grey = 0;
    bool Enabled() const { return text > 0; }
    bool Disabled() const { return text == 0 && grey > 0; }
};

CaptionLook LookAt(HWND button)
{
    RECT r = gui::WindowRect(button);
    InflateRect(&r, -4, -4);  // inside the frame and its shadows
    const auto shot = gui::ScreenImage::Capture(r);
    const COLORREF text = GetSysColor(COLOR_BTNTEXT), grey = GetSysColor(COLOR_GRAYTEXT);
    auto is = [](gui::Rgb p, COLORREF c) { return RGB(p.r, p.g, p.b) == c; };
    CaptionLook look;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) {
            look.text += is(shot.At(x, y), text);
            look.grey += is(shot.At(x, y), grey);
        }
    return look;
}

// The icon `box` shows, once it shows `expected` (it may still be drawing
// it when it first appears) or after a few seconds.
std::string IconOf(HWND box, gui::BoxIcon expected)
{
    gui::BoxIcon shown = gui::BoxIcon::None;
    gui::WaitUntil([&] { return (shown = gui::IconShown(box)) == expected; }, 5000);
    return gui::Describe(shown);
}

//--- Watching the run

// One look at the game folder: whether a temporary file of the run
// ("ybu*.tmp") is there, and which game files the run has replaced so far.
// The old versions are dated a year ahead: a file dated before
// `replacedBefore` has been written anew.
struct FolderLook {
    bool writing = false;
    Names replaced;  // in the order of kGameFiles
};

FolderLook LookInto(const std::string& folder, const FILETIME& replacedBefore)
{
    FolderLook look;
    std::vector<bool> replaced(kGameFiles.size());
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return look;
    do {
        std::string name = found.cFileName;
        CharLowerBuffA(name.data(), DWORD(name.size()));
        if (name.starts_with("ybu") && name.ends_with(".tmp")) look.writing = true;
        for (std::size_t i = 0; i < kGameFiles.size(); ++i)
            if (found.cFileName == kGameFiles[i] && CompareFileTime(&found.ftLastWriteTime, &replacedBefore) < 0)
                replaced[i] = true;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    for (std::size_t i = 0; i < kGameFiles.size(); ++i)
        if (replaced[i]) look.replaced.push_back(kGameFiles[i]);
    return look;
}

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

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// Watches, as closely as it can, from just after the click until the program
// shows a message box (or ends, or kWaitMs pass).
RunSeen WatchRun(gui::Program& program, Watcher& watcher, const std::string& folder,
                 const FILETIME& replacedBefore, HWND start, HWND exit)
{
    RunSeen seen;
    const std::size_t known = watcher.Boxes().size();
    LARGE_INTEGER clicked, now;
    QueryPerformanceCounter(&clicked);
    for (;;) {
        const FolderLook before = LookInto(folder, replacedBefore);
        if (before.writing) {
            const bool enabled = IsWindowEnabled(start) || IsWindowEnabled(exit);
            const bool drawnEnabled = LookAt(start).Enabled() || LookAt(exit).Enabled();
            if (LookInto(folder, replacedBefore).writing) {
                ++seen.whileWriting;
                seen.enabledWhileWriting += enabled;
                seen.drawnEnabledWhileWriting += drawnEnabled;
            }
        }
        if (!std::equal(before.replaced.begin(), before.replaced.end(), kGameFiles.begin()) &&
            seen.orderFault.empty())
            seen.orderFault = "replaced so far: " + JoinUtf8(before.replaced);
        watcher.Look();
        QueryPerformanceCounter(&now);
        if (watcher.Boxes().size() > known || !program.Running() || Milliseconds(clicked, now) > gui::kWaitMs)
            break;
    }
    seen.clickToBoxMs = Milliseconds(clicked, now);
    if (watcher.Boxes().size() > known) seen.box = watcher.Boxes()[known];
    return seen;
}

//--- The fixture

// The updater window and its two buttons.
struct Window {
    HWND form = nullptr, start = nullptr, exit = nullptr;
};

class UpdateRun : public SetupTest {
protected:
    void SetUp() override
    {
        SetupTest::SetUp();
        ASSERT_FALSE(TheOptions().gameFilesDir.empty()) << "--game-files=DIR is needed: the files SETUP.exe carries";
        for (const std::string& name : kGameFiles)
            ASSERT_TRUE(NewVersions().count(name)) << "cannot read " << TheOptions().gameFilesDir << "\\" << name;
    }
    void TearDown() override
    {
        SetupTest::TearDown();  // no copy of the program holds a file any more
        scratch_.reset();
    }

    // A game folder `name` in a scratch directory of its own (or in
    // `inside`, the small disk), with old versions of the game's files: each
    // 4 KiB longer than the new one but at most `largest` bytes, and dated a
    // year from now. Returns the folder's path, without separator.
    std::string MakeGameFolder(const std::string& name, std::size_t largest = SIZE_MAX,
                               const std::string& inside = "")
    {
        scratch_ = inside.empty() ? std::make_unique<ScratchDirectory>(
                                        "update", testing::UnitTest::GetInstance()->current_test_info()->name())
                                  : std::make_unique<ScratchDirectory>(Wide(inside));
        const std::string folder = ScratchPath() + name;
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            ADD_FAILURE() << "cannot make the game folder " << gui::Utf8(folder);
            return folder;
        }
        const FILETIME future = DaysFromNow(365);  // newer than anything the run writes
        replacedBefore_ = DaysFromNow(1);
        for (const std::string& file : kGameFiles) {
            const Bytes& current = NewVersions().at(file);
            old_[file] = OldVersion(current, std::min(current.size() + 4096, largest));
            WriteWhole(folder + "\\" + file, old_[file], future);
        }
        return folder;
    }

    // The scratch directory that holds the game folder, ending with a backslash.
    std::string ScratchPath() const { return scratch_->AnsiPath(); }
    // Which version the game file `name` is, read from `folder` or through
    // a handle of the test's own.
    std::string VersionIn(const std::string& folder, const std::string& name) const
    {
        return VersionIn(Wide(folder), name);
    }
    std::string VersionIn(const std::wstring& folder, const std::string& name) const
    {
        return VersionOf(TryReadWhole(folder + L"\\" + Wide(name)), name, old_.at(name));
    }
    std::string VersionThrough(HANDLE file, const std::string& name) const
    {
        return VersionOf(ReadAll(file), name, old_.at(name));
    }

    // Expects the versions of the game files in `folder`, and nothing else there.
    void ExpectGameFiles(const std::string& folder, const std::string& scr2, const std::string& exe,
                         const std::string& cfg)
    {
        EXPECT_EQ(VersionIn(folder, kScr2), scr2) << kScr2;
        EXPECT_EQ(VersionIn(folder, kExe), exe) << kExe;
        EXPECT_EQ(VersionIn(folder, kCfg), cfg) << kCfg;
        EXPECT_EQ(Listing(folder), Sorted(kGameFiles))
            << "in " << gui::Utf8(folder) << ": " << JoinUtf8(Listing(folder));
    }

    // Starts the program with "GameDir" set to `gameDir` and waits for its
    // window, shown with both buttons enabled.
    Window StartWith(const std::string& gameDir) { return StartWith(GameDirValue(gameDir)); }
    Window StartWith(const RegistryState& gameDir)
    {
        Window window;
        if (!Prepare(gameDir)) {
            ADD_FAILURE() << "cannot set GameDir";
            return window;
        }
        gui::Program& program = Start();
        program_ = &program;
        watcher_ = std::make_unique<Watcher>(program);
        window.form = watcher_->WaitForForm();
        if (!window.form) return window;
        window.start = gui::FindChild(window.form, kStartCaption);
        window.exit = gui::FindChild(window.form, kExitCaption);
        if (!window.start || !window.exit || !WaitUntilReady(window)) window.form = nullptr;
        return window;
    }

    // Waits until the window shows both buttons enabled, as a person sees
    // them before reaching for one; false when it does not.
    static bool WaitUntilReady(const Window& window)
    {
        return gui::WaitUntil([&] { return LookAt(window.start).Enabled() && LookAt(window.exit).Enabled(); },
                              5000) &&
               IsWindowEnabled(window.start) && IsWindowEnabled(window.exit);
    }

    // Clicks "アップデート開始" and watches the run up to its first message box.
    RunSeen ClickStart(const Window& window, const std::string& folder)
    {
        gui::ClickCentre(window.start);
        RunSeen seen = WatchRun(*program_, *watcher_, folder, replacedBefore_, window.start, window.exit);
        EXPECT_EQ(seen.orderFault, "") << "the game files were not replaced in the order "
                                       << JoinUtf8(kGameFiles);
        return seen;
    }

    // Expects the run's error display showing `text`, presses its OK, and
    // expects the window with both buttons still disabled; then the title
    // bar's close box ends the program with 0.
    void ExpectErrorThenClose(const Window& window, HWND box, const std::string& text)
    {
        ExpectBox(box, kErrorCaption, text, true);
        if (!box) return;
        EXPECT_EQ(IconOf(box, gui::BoxIcon::Error), gui::Describe(gui::BoxIcon::Error));
        SaveShot("error", box);
        Dismiss(box);
        ASSERT_TRUE(gui::WaitUntil([&] { return !IsWindowVisible(box) || !IsWindow(box); }))
            << "the error display did not go";

        ASSERT_TRUE(gui::WaitUntil([&] { return GetForegroundWindow() == window.form; }, 5000))
            << "the updater window did not come back";
        EXPECT_TRUE(IsWindowEnabled(window.form));
        EXPECT_FALSE(IsWindowEnabled(window.start)) << "アップデート開始 is enabled again after the error";
        EXPECT_FALSE(IsWindowEnabled(window.exit)) << "終了 is enabled again after the error";
        gui::WaitUntil([&] { return LookAt(window.start).Disabled() && LookAt(window.exit).Disabled(); }, 5000);
        EXPECT_TRUE(LookAt(window.start).Disabled() && LookAt(window.exit).Disabled())
            << "the buttons are not drawn disabled after the error";
        SaveShot("after-error", window.form);

        const auto closeBox = gui::CloseBoxCentre(window.form);
        ASSERT_TRUE(closeBox) << "the window has no close box";
        gui::ClickAt(*closeBox);
        EXPECT_EQ(watcher_->WaitForExit(), 0u);
        EXPECT_EQ(watcher_->BoxCaptions(), Names{kErrorCaption})
            << "boxes shown: " << JoinUtf8(watcher_->BoxCaptions());
    }

    // Expects the completion dialog as the platform shows it: caption, text,
    // the information icon, one OK button, in the middle of the screen.
    void ExpectCompletionDialog(HWND box)
    {
        ExpectBox(box, kDoneCaption, kDoneText, true);
        if (!box) return;
        EXPECT_EQ(IconOf(box, gui::BoxIcon::Information), gui::Describe(gui::BoxIcon::Information));
        const auto buttons = gui::VisibleButtons(box);
        EXPECT_EQ(buttons.size() == 1 ? gui::TextOf(buttons[0]) : "(not one button)", "OK");
        const RECT r = gui::WindowRect(box);
        const int left = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
        const int top = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
        EXPECT_LE(std::abs(r.left - left), 2) << "the dialog is at x " << r.left << ", the middle is " << left;
        EXPECT_LE(std::abs(r.top - top), 2) << "the dialog is at y " << r.top << ", the middle is " << top;
    }

    Watcher& Watching() { return *watcher_; }

private:
    std::unique_ptr<ScratchDirectory> scratch_;
    std::map<std::string, Bytes> old_;
    FILETIME replacedBefore_{};  // between now and the old versions' date
    gui::Program* program_ = nullptr;
    std::unique_ptr<Watcher> watcher_;
};

// Looks at the buttons while the run was writing, as RunSeen counted them.
void ExpectDisabledWhileWriting(const RunSeen& seen)
{
    EXPECT_GT(seen.whileWriting, 0) << "the run was never seen writing a payload";
    EXPECT_EQ(seen.enabledWhileWriting, 0)
        << "a button was enabled in " << seen.enabledWhileWriting << " of " << seen.whileWriting
        << " looks while a payload was written";
    EXPECT_EQ(seen.drawnEnabledWhileWriting, 0)
        << "a button was drawn enabled in " << seen.drawnEnabledWhileWriting << " of " << seen.whileWriting
        << " looks while a payload was written";
}

//--- Success

struct DismissCase {
    const char* name;
    WORD key;
};

const DismissCase kDismissCases[] = {
    {"DismissedWithEnter", VK_RETURN},
    {"DismissedWithEsc", VK_ESCAPE},
};

class UpdateCompletes : public UpdateRun, public testing::WithParamInterface<DismissCase> {};

// Old versions that are larger and newer than what the run writes are
// replaced all the same; the buttons are disabled from the click on.
TEST_P(UpdateCompletes, WritesTheGameFilesAndSaysSo)
{
    const std::string folder = MakeGameFolder("KALDRA-NIMWEN");
    const Window window = StartWith(folder + "\\");
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";
    SaveShot("window", window.form);

    const RunSeen seen = ClickStart(window, folder);
    std::printf("update run: %.0f ms from the click to the completion dialog; %d looks at the buttons while "
                "writing\n",
                seen.clickToBoxMs, seen.whileWriting);
    ExpectDisabledWhileWriting(seen);
    ExpectCompletionDialog(seen.box);
    if (!seen.box) return;

    // The dialog is still inside the run: the buttons stay disabled, and all
    // three files are already in place.
    EXPECT_FALSE(IsWindowEnabled(window.start));
    EXPECT_FALSE(IsWindowEnabled(window.exit));
    ExpectGameFiles(folder, kNew, kNew, kNew);
    SaveShot("dialog", seen.box);

    gui::PressKey(seen.box, GetParam().key);
    EXPECT_EQ(Watching().WaitForExit(), 0u);
    EXPECT_EQ(Watching().BoxCaptions(), Names{kDoneCaption}) << "boxes shown: " << JoinUtf8(Watching().BoxCaptions());
    ExpectGameFiles(folder, kNew, kNew, kNew);
    EXPECT_EQ(Listing(ScratchPath()), Names{"KALDRA-NIMWEN"})
        << "beside the game folder: " << JoinUtf8(Listing(ScratchPath()));
}

INSTANTIATE_TEST_SUITE_P(Key, UpdateCompletes, testing::ValuesIn(kDismissCases), CaseName());

//--- A game directory without its separator

struct FolderCase {
    const char* name;
    std::string folder;
};

// "ソ" is 0x83 0x5C in code page 932: its second byte is a backslash's.
const FolderCase kFolderCases[] = {
    {"PlainName", "KALDRA-NIMWEN"},
    {"NameEndingInSo", "カルドラソ"},
};

class UpdateGameDirWithoutSeparator : public UpdateRun, public testing::WithParamInterface<FolderCase> {};

TEST_P(UpdateGameDirWithoutSeparator, WritesIntoTheFolderItself)
{
    ASSERT_EQ(std::string("ソ"), "\x83\x5C") << "the test's texts are not in code page 932";
    const std::string folder = MakeGameFolder(GetParam().folder);
    const Window window = StartWith(folder);
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";

    const RunSeen seen = ClickStart(window, folder);
    ExpectBox(seen.box, kDoneCaption, kDoneText, true);
    if (!seen.box) return;
    ExpectGameFiles(folder, kNew, kNew, kNew);
    EXPECT_EQ(Listing(ScratchPath()), Names{GetParam().folder})
        << "beside the game folder: " << JoinUtf8(Listing(ScratchPath()));
    Dismiss(seen.box);
    EXPECT_EQ(Watching().WaitForExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Folder, UpdateGameDirWithoutSeparator, testing::ValuesIn(kFolderCases), CaseName());

//--- Failures: the run stops, the files written so far stay

// The game is running: it holds its executable open and shares it with no
// one. The run finds it before it writes anything.
TEST_F(UpdateRun, StopsAtTheExecutableWhileTheGameRunsAndChangesNothing)
{
    const std::string folder = MakeGameFolder("KALDRA-NIMWEN");
    const std::string exe = folder + "\\" + kExe;
    HeldFile game(CreateFileA(exe.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(game.Valid()) << "cannot hold " << gui::Utf8(exe);
    const Window window = StartWith(folder + "\\");
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";

    const RunSeen seen = ClickStart(window, folder);
    ASSERT_NE(seen.box, nullptr) << "no message box after the click";

    // While the error is shown: the data file is not replaced, the
    // executable is as the game holds it, the configuration is not touched.
    EXPECT_EQ(VersionIn(folder, kScr2), kOld) << kScr2;
    EXPECT_EQ(VersionThrough(game.Get(), kExe), kOld) << kExe;
    EXPECT_EQ(VersionIn(folder, kCfg), kOld) << kCfg;
    ExpectErrorThenClose(window, seen.box, CannotCreateText(exe));

    game.Close();
    ExpectGameFiles(folder, kOld, kOld, kOld);
}

//--- Where and how often the run writes

// "Café": code page 932 has no "é". The files go into that folder, and
// "Cafe" beside it, the nearest spelling, keeps its old files.
TEST_F(UpdateRun, WritesIntoAFolderThatTheCodePageCannotName)
{
    const std::string lookAlike = MakeGameFolder("Cafe");
    const std::wstring folder = Wide(ScratchPath()) + L"Caf\u00e9";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const std::string& file : kGameFiles) {
        const std::wstring from = Wide(lookAlike + "\\" + file), to = folder + L"\\" + Wide(file);
        ASSERT_TRUE(CopyFileW(from.c_str(), to.c_str(), TRUE)) << file;
    }
    const Window window = StartWith(GameDirValue(folder + L"\\"));
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";

    gui::ClickCentre(window.start);
    const HWND box = Watching().WaitForNewBox();
    ExpectBox(box, kDoneCaption, kDoneText, true);
    if (!box) return;
    for (const std::string& file : kGameFiles)
        EXPECT_EQ(VersionIn(folder, file), kNew) << file << " in the folder of GameDir";
    ExpectGameFiles(lookAlike, kOld, kOld, kOld);
    Dismiss(box);
    EXPECT_EQ(Watching().WaitForExit(), 0u);
}

// Two clicks waiting in the queue before the first is handled, as a tool
// may send them: the run happens once, and so does its dialog.
TEST_F(UpdateRun, ASecondQueuedClickDoesNothing)
{
    const std::string folder = MakeGameFolder("KALDRA-NIMWEN");
    const Window window = StartWith(folder + "\\");
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";

    ASSERT_TRUE(PostMessageA(window.start, BM_CLICK, 0, 0));
    ASSERT_TRUE(PostMessageA(window.start, BM_CLICK, 0, 0));
    const HWND box = Watching().WaitForNewBox();
    ExpectBox(box, kDoneCaption, kDoneText, true);
    if (!box) return;
    ExpectGameFiles(folder, kNew, kNew, kNew);
    Dismiss(box);

    const HWND again = Watching().WaitForNewBox();
    EXPECT_EQ(again, nullptr) << "a second box after the first: " << gui::Utf8(again ? gui::TextOf(again) : "");
    if (again) Dismiss(again);
    EXPECT_EQ(Watching().WaitForExit(), 0u);
    EXPECT_EQ(Watching().BoxCaptions(), Names{kDoneCaption}) << "boxes shown: " << JoinUtf8(Watching().BoxCaptions());
    ExpectGameFiles(folder, kNew, kNew, kNew);
}

// The disk fills up while the large executable is written.
class UpdateOnFullDisk : public UpdateRun {};

TEST_F(UpdateOnFullDisk, StopsAtTheWriteErrorAndLeavesTheFormerFiles)
{
    const std::string& disk = TheOptions().smallDiskDir;
    if (disk.empty()) GTEST_SKIP() << "no --small-disk=DIR given";
    ULARGE_INTEGER available{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA((disk + "\\").c_str(), &available, &total, nullptr)) << "no " << disk;
    if (total.QuadPart > (16u << 20))
        GTEST_SKIP() << disk << " is no small disk of its own (" << total.QuadPart
                     << " bytes in all): scripts/small-disk could not mount it there (it needs root)";
    ASSERT_EQ(Listing(disk), Names{}) << disk << " is not empty";

    // Small old versions, so that the disk holds them and the new data
    // file, but not the new executable.
    const std::string folder = MakeGameFolder("KALDRA-NIMWEN", 256 * 1024, disk);
    GetDiskFreeSpaceExA((disk + "\\").c_str(), &available, &total, nullptr);
    ASSERT_GT(available.QuadPart, NewVersions().at(kScr2).size() + 16 * 1024) << "the disk is too small";
    ASSERT_LT(available.QuadPart, NewVersions().at(kExe).size()) << "the disk is too large to fill up";

    const Window window = StartWith(folder + "\\");
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";
    const RunSeen seen = ClickStart(window, folder);
    ASSERT_NE(seen.box, nullptr) << "no message box after the click";
    ExpectGameFiles(folder, kNew, kOld, kOld);
    ExpectErrorThenClose(window, seen.box, kWriteErrorText);
    ExpectGameFiles(folder, kNew, kOld, kOld);
}

}  // namespace
