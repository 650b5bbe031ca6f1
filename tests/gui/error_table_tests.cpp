// Every error the update run can show, in the shipped program: SETUP.exe
// made from the stub with a fault in its resources (--faulty, made by
// ybfault), a game folder that refuses, a disk that cannot hold the new
// files, a game folder named short or relative, and a run killed while it
// stages or puts the files in place. For each: the message box, its caption
// and text, the files after (all old, or all new), nothing of the run's own
// left in the game folder, and the window closed afterwards with exit code 0.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "Driver.h"
#include "Suite.h"
#include "UpdateRun.h"
#include "WindowsFiles.h"

namespace {

using namespace suite;
using suite::PrintTo;  // found for the cases of this file

// Another program's temporary file in the game folder, named as the run's
// own once were: the run never touches it.
inline const std::string kOthersFile = "ybu1.tmp";
const Bytes kOthersBytes = {'a', 'n', 'o', 't', 'h', 'e', 'r', ' ', 'p', 'r', 'o', 'g', 'r', 'a', 'm'};

std::string FaultySetup(const std::string& name)
{
    return TheOptions().faultyDir + "\\" + name + "\\SETUP.exe";
}

std::string PathIn(const std::string& folder, const std::string& name)
{
    const bool separated = !folder.empty() && folder.back() == '\\';
    return folder + (separated ? "" : "\\") + name;
}

std::string DamagedText(const std::string& payload)
{
    return "ペイロード " + payload + " が壊れています（展開したデータが SHA-256 の記録と一致しません）.";
}

std::string NotFoundText(const std::string& resource)
{
    return resource + " リソースが見つかりません.";
}

std::string DigestSizeText(const std::string& resource)
{
    return resource + " リソースが 32 バイトではありません.";
}

inline const std::string kOutOfMemoryShown = "メモリが不足しています.";

// The names in `folder` that are neither the game's files nor the other
// program's: the run's own (staged or kept files).
Names RunFiles(const std::string& folder)
{
    Names own;
    for (const std::string& name : Listing(folder))
        if (name != kOthersFile && std::find(kGameFiles.begin(), kGameFiles.end(), name) == kGameFiles.end())
            own.push_back(name);
    return own;
}

// Polls `folder` as fast as it can while `program` runs, until `done` holds
// for what it sees; false when the program ends or kWaitMs pass first.
template <class Done>
bool WatchFolderUntil(gui::Program& program, Done done)
{
    const DWORD start = GetTickCount();
    while (program.Running() && GetTickCount() - start < gui::kWaitMs)
        if (done()) return true;
    return false;
}

// What the game folder holds besides the game's files, sorted.
Names Sorted(Names names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class TableRun : public UpdateRun {
protected:
    // Expects each game file in `folder` to be `version`, and nothing else
    // there than the other program's file, byte for byte, when `others`.
    void ExpectAll(const std::string& folder, const std::string& version, bool others)
    {
        for (const std::string& name : kGameFiles) EXPECT_EQ(VersionIn(folder, name), version) << name;
        Names expected = kGameFiles;
        if (others) expected.push_back(kOthersFile);
        EXPECT_EQ(Listing(folder), Sorted(expected)) << "in " << gui::Utf8(folder) << ": " << JoinUtf8(Listing(folder));
        if (others) {
            EXPECT_EQ(TryReadWhole(PathIn(folder, kOthersFile)), kOthersBytes) << kOthersFile << " changed";
        }
    }
};

//--- A fault in SETUP.exe itself, or a target that refuses

struct ErrorRow {
    const char* name;
    const char* setup;  // the case in --faulty
    std::string (*text)(const std::string& folder);
    void (*prepare)(const std::string& folder) = nullptr;  // before the program starts
};

const ErrorRow kErrorRows[] = {
    {"DamagedScr2", "damaged-scr2", [](const std::string&) { return DamagedText("SCR2"); }},
    {"DamagedExe", "damaged-exe", [](const std::string&) { return DamagedText("EXE"); }},
    {"DamagedCfg", "damaged-cfg", [](const std::string&) { return DamagedText("CFG"); }},
    {"MissingPayloadCfg", "no-payload-cfg", [](const std::string&) { return NotFoundText("CFG"); }},
    {"MissingDigestExe", "no-digest-exe", [](const std::string&) { return NotFoundText("EXE.SHA256"); }},
    {"Digest31BytesCfg", "digest-31-cfg", [](const std::string&) { return DigestSizeText("CFG.SHA256"); }},
    {"Digest33BytesExe", "digest-33-exe", [](const std::string&) { return DigestSizeText("EXE.SHA256"); }},
    // The decoder's input buffer for SCR2 would take 2 GiB.
    {"HeaderAsksFor2GiB", "huge-scr2", [](const std::string&) { return kOutOfMemoryShown; }},
    {"ReadOnlyConfig", "intact", [](const std::string& folder) { return CannotCreateText(PathIn(folder, kCfg)); },
     [](const std::string& folder) { SetFileAttributesA(PathIn(folder, kCfg).c_str(), FILE_ATTRIBUTE_READONLY); }},
};

class UpdateErrorTable : public TableRun, public testing::WithParamInterface<ErrorRow> {};

TEST_P(UpdateErrorTable, ShowsTheErrorAndLeavesEveryFileOld)
{
    const ErrorRow& row = GetParam();
    UseSetup(FaultySetup(row.setup));
    const std::string folder = MakeGameFolder("KALDRA-NIMWEN");
    if (row.prepare) row.prepare(folder);
    const Window window = StartWith(folder + "\\");
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";

    const RunSeen seen = ClickStart(window, folder);
    ASSERT_NE(seen.box, nullptr) << "no message box after the click";
    // While the error is shown the run is over: all old, nothing of its own.
    ExpectAll(folder, kOld, false);
    ExpectErrorThenClose(window, seen.box, row.text(folder));
    for (const std::string& name : kGameFiles) SetFileAttributesA(PathIn(folder, name).c_str(), FILE_ATTRIBUTE_NORMAL);
    ExpectAll(folder, kOld, false);
}

INSTANTIATE_TEST_SUITE_P(Row, UpdateErrorTable, testing::ValuesIn(kErrorRows), CaseName());

//--- The same maker without a fault; another program's file stays

class UpdateErrorTableIntact : public TableRun {};

TEST_F(UpdateErrorTableIntact, CompletesAndLeavesAnotherProgramsTemporaryFile)
{
    UseSetup(FaultySetup("intact"));
    const std::string folder = MakeGameFolder("KALDRA-NIMWEN");
    WriteWhole(PathIn(folder, kOthersFile), kOthersBytes);
    const Window window = StartWith(folder + "\\");
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";

    const RunSeen seen = ClickStart(window, folder);
    ExpectCompletionDialog(seen.box);
    if (!seen.box) return;
    Dismiss(seen.box);
    EXPECT_EQ(Watching().WaitForExit(), 0u);
    ExpectAll(folder, kNew, true);
}

//--- A target that the game holds once the run has begun

// The game is started while the run stages the new files (big ones, so
// that there is time): the configuration file cannot be replaced when its
// turn comes. The files replaced before it are put back.
class UpdateErrorTableHeld : public TableRun {};

TEST_F(UpdateErrorTableHeld, ATargetHeldAfterTheStartLeavesEveryFileOld)
{
    UseSetup(TheOptions().bigSetupExe, TheOptions().bigGameFilesDir);
    const std::string folder = MakeGameFolder("KALDRA-NIMWEN");
    const Window window = StartWith(folder + "\\");
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";

    gui::ClickCentre(window.start);
    ASSERT_TRUE(WatchFolderUntil(TheProgram(), [&] { return !RunFiles(folder).empty(); }))
        << "the run was never seen staging a file";
    const std::string cfg = PathIn(folder, kCfg);
    HeldFile game(CreateFileA(cfg.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(game.Valid()) << "cannot hold " << gui::Utf8(cfg);

    const HWND box = Watching().WaitForNewBox();
    ASSERT_NE(box, nullptr) << "no message box after the click";
    EXPECT_EQ(VersionIn(folder, kScr2), kOld) << kScr2;
    EXPECT_EQ(VersionIn(folder, kExe), kOld) << kExe;
    EXPECT_EQ(VersionThrough(game.Get(), kCfg), kOld) << kCfg;
    ExpectErrorThenClose(window, box, CannotCreateText(cfg));
    game.Close();
    ExpectAll(folder, kOld, false);
}

//--- Short and relative game folders

// GameDir names a folder relative to SETUP.exe's current folder (the
// test's own), where there is none of that name: the run cannot create the
// first file, says so, and the window closes afterwards as usual.
struct FolderRow {
    const char* name;
    std::string gameDir;
};

const FolderRow kFolderRows[] = {
    {"X", "x"},
    {"XyzWithSeparator", "xyz\\"},
    {"SingleSpace", " "},
};

class UpdateErrorTableShortFolder : public TableRun, public testing::WithParamInterface<FolderRow> {};

TEST_P(UpdateErrorTableShortFolder, SaysTheFileCannotBeCreatedAndClosesWithZero)
{
    const std::string& gameDir = GetParam().gameDir;
    char current[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, current), 0u);
    const Names before = Listing(current);
    std::string named = gameDir;
    if (named.back() == '\\') named.pop_back();
    ASSERT_EQ(std::count(before.begin(), before.end(), named), 0)
        << "the current folder " << gui::Utf8(current) << " has a \"" << named << "\"";

    const Window window = StartWith(gameDir);
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";
    const RunSeen seen = ClickStart(window, PathIn(current, gameDir));
    ASSERT_NE(seen.box, nullptr) << "no message box after the click";
    ExpectErrorThenClose(window, seen.box, CannotCreateText(PathIn(gameDir, kScr2)));
    EXPECT_EQ(Listing(current), before) << "the run wrote into " << gui::Utf8(current);
}

INSTANTIATE_TEST_SUITE_P(GameDir, UpdateErrorTableShortFolder, testing::ValuesIn(kFolderRows), CaseName());

//--- A disk that cannot hold the new files

// A filesystem of its own (--small-disk), filled so that the new files up to
// the row's one fit beside the old ones, and that one does not, by a
// cluster. The run says so before it writes anything, naming that file.
struct DiskRow {
    const char* name;
    std::size_t full;  // the file in kGameFiles that does not fit
};

const DiskRow kDiskRows[] = {
    {"AtScr2", 0},
    {"AtExe", 1},
    {"AtCfg", 2},
};

class UpdateFullDiskTable : public TableRun, public testing::WithParamInterface<DiskRow> {};

TEST_P(UpdateFullDiskTable, StopsBeforeWritingAndNamesTheFileThatDoesNotFit)
{
    const std::string& disk = TheOptions().smallDiskDir;
    if (disk.empty()) GTEST_SKIP() << "no --small-disk=DIR given";
    const std::string root = disk + "\\";
    ULARGE_INTEGER available{}, total{};
    ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, nullptr)) << "no " << disk;
    if (total.QuadPart > (64u << 20))
        GTEST_SKIP() << disk << " is no small disk of its own (" << total.QuadPart
                     << " bytes in all): scripts/small-disk could not mount it there (it needs root)";
    ASSERT_EQ(Listing(disk), Names{}) << disk << " is not empty";
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters));
    // The filesystem allocates whole pages, whatever cluster it reports.
    const std::uint64_t cluster = std::max<std::uint64_t>(std::uint64_t(sectorsPerCluster) * bytesPerSector, 4096);

    const std::string folder = MakeGameFolder("KALDRA-NIMWEN", SIZE_MAX, disk);
    const std::size_t full = GetParam().full;
    std::uint64_t room = 0;
    for (std::size_t i = 0; i <= full; ++i)
        room += (NewVersions().at(kGameFiles[i]).size() + cluster - 1) / cluster * cluster;
    room -= cluster;
    ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, nullptr));
    ASSERT_GT(available.QuadPart, room) << "the disk is too small";
    WriteWhole(root + "filler", Bytes(std::size_t(available.QuadPart - room), 'F'));
    ASSERT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, nullptr));
    ASSERT_EQ(available.QuadPart, room) << "the disk was not filled to the room the row needs";

    const Window window = StartWith(folder + "\\");
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";
    const RunSeen seen = ClickStart(window, folder);
    ASSERT_NE(seen.box, nullptr) << "no message box after the click";
    ExpectAll(folder, kOld, false);
    ExpectErrorThenClose(window, seen.box, CannotCreateText(PathIn(folder, kGameFiles[full])));
    ExpectAll(folder, kOld, false);
}

INSTANTIATE_TEST_SUITE_P(File, UpdateFullDiskTable, testing::ValuesIn(kDiskRows), CaseName());

//--- Killed while it runs

// The process ended from outside (as the system's "end this program" ends
// a window that does not answer) while it stages the big files, or while it
// puts them in place. The run after it finds what the killed one left and
// ends with every file new and nothing of either run left; another
// program's file stays through both.
struct KillRow {
    const char* name;
    std::size_t staged;  // killed when this many files of the run have appeared; 0: once a target changes
};

const KillRow kKillRows[] = {
    {"WhenTheFirstStagedFileAppears", 1},
    {"WhenTheSecondStagedFileAppears", 2},
    {"WhenTheThirdStagedFileAppears", 3},
    {"DuringTheCommit", 0},
};

class UpdateKilled : public TableRun, public testing::WithParamInterface<KillRow> {
protected:
    // Whether a game file in `folder` is no longer the old one as the test
    // dated it (a year ahead), or is not there at all.
    static bool TargetChanged(const std::string& folder, const FILETIME& replacedBefore)
    {
        for (const std::string& name : kGameFiles) {
            WIN32_FILE_ATTRIBUTE_DATA data{};
            if (!GetFileAttributesExA(PathIn(folder, name).c_str(), GetFileExInfoStandard, &data) ||
                CompareFileTime(&data.ftLastWriteTime, &replacedBefore) < 0)
                return true;
        }
        return false;
    }
};

TEST_P(UpdateKilled, TheNextRunLeavesEveryFileNewAndNothingOfItsOwn)
{
    const KillRow& row = GetParam();
    UseSetup(TheOptions().bigSetupExe, TheOptions().bigGameFilesDir);
    const std::string folder = MakeGameFolder("KALDRA-NIMWEN");
    WriteWhole(PathIn(folder, kOthersFile), kOthersBytes);
    FILETIME replacedBefore;  // the old files are dated a year ahead
    GetSystemTimeAsFileTime(&replacedBefore);
    ULARGE_INTEGER t{{replacedBefore.dwLowDateTime, replacedBefore.dwHighDateTime}};
    t.QuadPart += std::uint64_t(30) * 24 * 3600 * 10'000'000;
    replacedBefore = {t.LowPart, t.HighPart};

    const Window window = StartWith(folder + "\\");
    ASSERT_NE(window.form, nullptr) << "the updater window did not appear with its two buttons enabled";
    gui::ClickCentre(window.start);
    std::set<std::string> seen;
    const bool reached = WatchFolderUntil(TheProgram(), [&] {
        if (row.staged == 0) return TargetChanged(folder, replacedBefore);
        for (const std::string& name : RunFiles(folder)) seen.insert(name);
        return seen.size() >= row.staged;
    });
    ASSERT_TRUE(TheProgram().Kill()) << "the program did not end when killed";
    ASSERT_TRUE(reached) << "the run ended before the point of the kill; files of its own seen: " << seen.size();

    std::printf("after the kill: %s %s, %s %s, %s %s; files of the run: %s\n", kScr2.c_str(),
                VersionIn(folder, kScr2).c_str(), kExe.c_str(), VersionIn(folder, kExe).c_str(), kCfg.c_str(),
                VersionIn(folder, kCfg).c_str(), JoinUtf8(RunFiles(folder)).c_str());
    // While it stages, the run has not touched a game file.
    if (row.staged != 0) {
        for (const std::string& name : kGameFiles) EXPECT_EQ(VersionIn(folder, name), kOld) << name << " after the kill";
    }

    const Window again = StartWith(folder + "\\");
    ASSERT_NE(again.form, nullptr) << "the updater window did not appear again with its two buttons enabled";
    const RunSeen next = ClickStart(again, folder);
    ExpectCompletionDialog(next.box);
    if (!next.box) return;
    Dismiss(next.box);
    EXPECT_EQ(Watching().WaitForExit(), 0u);
    ExpectAll(folder, kNew, true);
}

INSTANTIATE_TEST_SUITE_P(Point, UpdateKilled, testing::ValuesIn(kKillRows), CaseName());

}  // namespace
