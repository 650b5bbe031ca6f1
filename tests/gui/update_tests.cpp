// The update run as a person meets it: a game folder with old versions of the
// game's three files, the registry pointing at it, a real click on
// "アップデート開始", and then what the user finds: the completion dialog or
// the error, the files in the folder, the exit code. The fixture that makes
// the game folder and watches the run is in UpdateRun.h.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "Driver.h"
#include "Suite.h"
#include "UpdateRun.h"
#include "WindowsFiles.h"

namespace {

using namespace suite;
using suite::PrintTo;  // found for the cases of this file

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

// The disk would fill up while the large executable is written: the run
// finds out before it writes anything.
class UpdateOnFullDisk : public UpdateRun {};

TEST_F(UpdateOnFullDisk, StopsBeforeWritingAndLeavesTheFormerFiles)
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
    ExpectGameFiles(folder, kOld, kOld, kOld);
    ExpectErrorThenClose(window, seen.box, CannotCreateText(folder + "\\" + kExe));
    ExpectGameFiles(folder, kOld, kOld, kOld);
}

}  // namespace
