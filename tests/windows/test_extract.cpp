// The update run into real files under Wine: the program's own payloads,
// real directories, real handles held by someone else. Every failure must
// leave each game file with its former content and nothing of the run's
// own behind; a run cut short is cleaned up by the next one.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "WindowsFiles.h"
#include "base/ErrorText.h"
#include "extract/Extract.h"
#include "extract/OwnFiles.h"
#include "extract/Update.h"
#include "win/CodePage.h"

namespace {

// What a failure shows, or "(no error)".
std::string Shown(const TError& error) { return error ? ErrorMessage(error) : "(no error)"; }

std::string CannotCreateText(const std::string& path)
{
    return FormatMessageText("ファイル %s を作成できません", path);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A recognisable old content, different from every payload's.
Bytes OldContent(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 131 + seed * 17) >> 3);
    return bytes;
}

// A fresh directory per test, removed with its files afterwards.
class Extraction : public testing::Test {
protected:
    // The names in the test directory: a file of the run left behind shows here.
    Names Listing() const { return ::Listing(dir_); }
    std::wstring Dir() const { return scratch_.Path(); }
    const ScratchDirectory scratch_{"extract", testing::UnitTest::GetInstance()->current_test_info()->name()};
    const std::string dir_ = scratch_.AnsiPath();  // ends with a backslash
};

//--- One payload into one file

TEST_F(Extraction, WritesThePayloadByteForByteAndKeepsTheWindowPainted)
{
    const std::string target = dir_ + "KALDRA_NIMWEN.EXE";
    const std::size_t size = Raw("GOOD_RAW").size();
    // The sizes of the staged file that the callback sees before it is whole:
    // it is called while the payload is unpacked, piece by piece.
    std::vector<std::uint64_t> growing;
    const auto look = [&] {
        for (const std::string& name : Listing())
            if (const auto own = ParseOwnFileName(Wide(name)); own && own->Kind == TOwnKind::Staged)
                if (const auto now = FileSize(dir_ + name); now && *now < size &&
                                                           (growing.empty() || growing.back() != *now))
                    growing.push_back(*now);
    };
    EXPECT_EQ(Shown(ExtractPayload("GOOD", Wide(target), look)), "(no error)");
    EXPECT_EQ(ReadWhole(target), Raw("GOOD_RAW"));
    EXPECT_EQ(Listing(), Names{"KALDRA_NIMWEN.EXE"});
    // After each piece the decoder writes: for these 2.96 MiB, 1 MiB once
    // its window holds 2 MiB, then the rest.
    EXPECT_EQ(growing, std::vector<std::uint64_t>{1u << 20});
}

TEST_F(Extraction, ReplacesExistingTargetsWhateverTheirSize)
{
    const std::string target = dir_ + "_config.med";
    for (const Bytes& before : {Bytes(), Bytes(10, 'x'), Bytes(5u << 20, 'y')}) {
        WriteWhole(target, before);
        EXPECT_EQ(Shown(ExtractPayload("SMALL", Wide(target))), "(no error)");
        EXPECT_EQ(ReadWhole(target), Raw("SMALL_RAW")) << "former size " << before.size();
    }
    // The same payload twice leaves one file with the unpacked content.
    EXPECT_EQ(Shown(ExtractPayload("SMALL", Wide(target))), "(no error)");
    EXPECT_EQ(ReadWhole(target), Raw("SMALL_RAW"));
    EXPECT_EQ(Listing(), Names{"_config.med"});
}

// A payload or digest that is missing, or a digest resource of another
// size than 32 bytes, is refused before any file is touched.
TEST_F(Extraction, ResourcesAreCheckedBeforeAnyFileIsTouched)
{
    struct Case {
        const char* resource;
        std::string error;
    } cases[] = {
        {"NOPE", "NOPE リソースが見つかりません"},
        {"NODIGEST", "NODIGEST.SHA256 リソースが見つかりません"},
        {"SHORTDIGEST", "SHORTDIGEST.SHA256 リソースが 32 バイトではありません"},
        {"LONGDIGEST", "LONGDIGEST.SHA256 リソースが 32 バイトではありません"},
    };
    const std::string target = dir_ + "md_scr2.mbl";
    const Bytes before = OldContent(700, 1);
    WriteWhole(target, before);
    for (const Case& c : cases) {
        EXPECT_EQ(Shown(ExtractPayload(c.resource, Wide(target))), c.error) << c.resource;
        EXPECT_EQ(ReadWhole(target), before) << c.resource;
        EXPECT_EQ(Listing(), Names{"md_scr2.mbl"}) << c.resource;
    }
    ASSERT_TRUE(DeleteFileA(target.c_str()));
    EXPECT_EQ(Shown(ExtractPayload("LONGDIGEST", Wide(target))), "LONGDIGEST.SHA256 リソースが 32 バイトではありません");
    EXPECT_EQ(Listing(), Names{});
}

TEST_F(Extraction, MissingDirectoryIsACreateError)
{
    const std::string target = dir_ + "missing\\md_scr2.mbl";
    EXPECT_EQ(Shown(ExtractPayload("SMALL", Wide(target))), CannotCreateText(target));
    EXPECT_FALSE(Exists(dir_ + "missing"));
    EXPECT_TRUE(Listing().empty());
}

TEST_F(Extraction, RefusedTargetsKeepTheirContent)
{
    const Bytes before(3000, 'k');
    const std::string target = dir_ + "KALDRA_NIMWEN.EXE";
    const std::string expected = CannotCreateText(target);

    // Read-only.
    WriteWhole(target, before);
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Shown(ExtractPayload("GOOD", Wide(target))), expected);
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ReadWhole(target), before);
    EXPECT_EQ(Listing(), Names{"KALDRA_NIMWEN.EXE"});

    // Held open without sharing, as the running game holds its executable.
    HeldFile held(CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.Valid());
    EXPECT_EQ(Shown(ExtractPayload("GOOD", Wide(target))), expected);
    held.Close();
    EXPECT_EQ(ReadWhole(target), before);
    EXPECT_EQ(Listing(), Names{"KALDRA_NIMWEN.EXE"});

    // A directory where the file should be.
    const std::string folder = dir_ + "folder";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_EQ(Shown(ExtractPayload("SMALL", Wide(folder))), CannotCreateText(folder));
    RemoveDirectoryA(folder.c_str());
}

// A folder that code page 932 cannot name: the file goes there, not into the
// look-alike beside it, and an error names it as "Caf?", never as the
// look-alike.
TEST_F(Extraction, FolderNamedOutsideTheCodePage)
{
    const std::wstring dir = Dir(), folder = dir + L"Café", lookAlike = dir + L"Cafe";
    ASSERT_TRUE(CreateDirectoryW(lookAlike.c_str(), nullptr));
    const std::wstring target = folder + L"\\_config.med";
    EXPECT_EQ(Shown(ExtractPayload("SMALL", target)), CannotCreateText(dir_ + "Caf?\\_config.med"));
    EXPECT_EQ(::Listing(lookAlike + L"\\"), Names{});

    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(Shown(ExtractPayload("SMALL", target)), "(no error)");
    EXPECT_EQ(ReadWhole(target), Raw("SMALL_RAW"));
    EXPECT_EQ(::Listing(lookAlike + L"\\"), Names{});
    EXPECT_EQ(::Listing(folder + L"\\"), Names{"_config.med"});
}

TEST_F(Extraction, DirectoryWhoseNameEndsInATrailByte0x5C)
{
    // "表" is 0x95 0x5C in code page 932: its second byte is no separator.
    const std::string folder = dir_ + "表";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string target = folder + "\\_config.med";
    EXPECT_EQ(Shown(ExtractPayload("SMALL", Wide(target))), "(no error)");
    EXPECT_EQ(ReadWhole(target), Raw("SMALL_RAW"));
    EXPECT_EQ(::Listing(folder), Names{"_config.med"});
}

//--- Three files together

// Three game files in the test directory, each with its old content, and
// the payloads that an update run puts there: the large one last, so that a
// test can act while it is staged (the decoder's pieces report progress).
class UpdateRun : public Extraction {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < 3; ++i) {
            old_[i] = OldContent(1000 + 2000 * i, std::uint8_t(i));
            WriteWhole(Path(i), old_[i]);
        }
    }

    std::string Path(std::size_t i) const { return dir_ + Narrow(kNames[i]); }

    TError Run(const std::array<const char*, 3>& payloads, TFunctionRef<void()> progress = {})
    {
        const TUpdateFile files[] = {{payloads[0], kNames[0]}, {payloads[1], kNames[1]}, {payloads[2], kNames[2]}};
        return UpdateFiles(Dir(), files, progress);
    }

    // Every game file has its old content, and nothing else is in the folder.
    void ExpectAllOld(const std::string& when)
    {
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(TryReadWhole(Path(i)) == old_[i]) << Narrow(kNames[i]) << " is not old " << when;
        EXPECT_EQ(Listing(), GameNames()) << when;
    }
    void ExpectAllNew(const std::string& when)
    {
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_TRUE(TryReadWhole(Path(i)) == Raw(kRaw[i])) << Narrow(kNames[i]) << " is not new " << when;
        EXPECT_EQ(Listing(), GameNames()) << when;
    }
    static Names GameNames()
    {
        Names names;
        for (const wchar_t* name : kNames) names.push_back(Narrow(name));
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr const wchar_t* kNames[3] = {L"md_scr2.mbl", L"_config.med", L"KALDRA_NIMWEN.EXE"};
    static constexpr const char* kRaw[3] = {"SMALL_RAW", "SMALL_RAW", "GOOD_RAW"};
    static constexpr std::array<const char*, 3> kPayloads = {"SMALL", "SMALL", "GOOD"};
    std::array<Bytes, 3> old_;
};

TEST_F(UpdateRun, InstallsAllThreeAndLeavesNothingElse)
{
    EXPECT_EQ(Shown(Run(kPayloads)), "(no error)");
    ExpectAllNew("after the run");
}

// A damaged payload anywhere in the set, the last included, leaves every
// game file old: nothing is put in place before all three are staged.
TEST_F(UpdateRun, ADamagedPayloadAnywhereLeavesEveryFileOld)
{
    const std::string mismatch = "ペイロード MISMATCH が壊れています（展開したデータが SHA-256 の記録と一致しません）";
    const std::string broken = "ペイロードが壊れています（項目がパック長を超えています）";
    for (std::size_t at = 0; at < 3; ++at) {
        for (const char* damaged : {"MISMATCH", "BROKEN"}) {
            std::array<const char*, 3> payloads = kPayloads;
            payloads[at] = damaged;
            EXPECT_EQ(Shown(Run(payloads)), std::string(damaged) == "MISMATCH" ? mismatch : broken)
                << damaged << " as file " << at;
            ExpectAllOld(std::string(damaged) + " as file " + std::to_string(at));
        }
    }
    EXPECT_EQ(Shown(Run(kPayloads)), "(no error)");
    ExpectAllNew("after the next run");
}

// Once all three are staged, putting the second or the third in place
// fails (another program opened it without sharing while the large payload
// was being staged): the ones already replaced get their old content back.
TEST_F(UpdateRun, AFailedReplacementPutsTheReplacedFilesBack)
{
    for (std::size_t held : {std::size_t(1), std::size_t(2)}) {
        std::optional<HeldFile> holder;
        const auto holdOnce = [&] {
            if (!holder)
                holder.emplace(CreateFileA(Path(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        };
        EXPECT_EQ(Shown(Run(kPayloads, holdOnce)), CannotCreateText(Path(held))) << "file " << held << " held";
        ASSERT_TRUE(holder && holder->Valid());
        holder.reset();
        ExpectAllOld("after file " + std::to_string(held) + " was held");
    }
    EXPECT_EQ(Shown(Run(kPayloads)), "(no error)");
    ExpectAllNew("after the next run");
}

// The same when the name the old content is to be kept under is taken (a
// folder of that name appears while the large payload is staged): a fault
// that no file system forgives.
TEST_F(UpdateRun, AKeptNameTakenPutsTheReplacedFilesBack)
{
    for (std::size_t blocked : {std::size_t(1), std::size_t(2)}) {
        std::string folder;
        const auto blockOnce = [&] {
            if (!folder.empty()) return;
            for (const std::string& name : Listing())
                if (const auto own = ParseOwnFileName(Wide(name)); own && own->Kind == TOwnKind::Staged) {
                    folder = dir_ + Narrow(OwnFileName(TOwnKind::Kept, own->Run, kNames[blocked]));
                    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
                    return;
                }
        };
        EXPECT_EQ(Shown(Run(kPayloads, blockOnce)), CannotCreateText(Path(blocked))) << "file " << blocked;
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(RemoveDirectoryA(folder.c_str())) << "the folder of the kept name is gone";
        ExpectAllOld("after file " + std::to_string(blocked) + " could not be kept");
    }
    EXPECT_EQ(Shown(Run(kPayloads)), "(no error)");
    ExpectAllNew("after the next run");
}

// A game folder that has no file of one of the names: after a failure it
// still has none; after success it has the new one.
TEST_F(UpdateRun, AGameFileThatWasMissingIsMissingAgainAfterAFailure)
{
    ASSERT_TRUE(DeleteFileA(Path(0).c_str()));
    std::optional<HeldFile> holder;
    const auto holdLast = [&] {
        if (!holder) holder.emplace(CreateFileA(Path(2).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    };
    EXPECT_EQ(Shown(Run(kPayloads, holdLast)), CannotCreateText(Path(2)));
    holder.reset();
    EXPECT_FALSE(Exists(Path(0)));
    EXPECT_TRUE(ReadWhole(Path(1)) == old_[1]);
    EXPECT_TRUE(ReadWhole(Path(2)) == old_[2]);
    EXPECT_EQ(Listing(), (Names{"KALDRA_NIMWEN.EXE", "_config.med"}));
    EXPECT_EQ(Shown(Run(kPayloads)), "(no error)");
    ExpectAllNew("after the next run");
}

// A game folder as long as the game's files allow: the run's own names are
// longer than the game's and still fit.
TEST_F(Extraction, GameFolderAsLongAsTheGameFilesAllow)
{
    const std::size_t longest = std::wcslen(L"KALDRA_NIMWEN.EXE");
    const std::wstring folder = Dir() + std::wstring(MAX_PATH - 1 - longest - 1 - Dir().size(), L'l') + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_EQ((folder + L"KALDRA_NIMWEN.EXE").size(), std::size_t(MAX_PATH - 1));
    const TUpdateFile files[] = {{"SMALL", L"_config.med"}, {"GOOD", L"KALDRA_NIMWEN.EXE"}};
    EXPECT_EQ(Shown(UpdateFiles(folder, files)), "(no error)");
    EXPECT_EQ(::Listing(folder), (Names{"KALDRA_NIMWEN.EXE", "_config.med"}));
    EXPECT_TRUE(ReadWhole(folder + L"KALDRA_NIMWEN.EXE") == Raw("GOOD_RAW"));
}

//--- Room on the volume

TEST(FirstThatDoesNotFit, EachSizeTakesWholeClusters)
{
    struct Case {
        std::vector<std::uint64_t> sizes;
        std::uint64_t cluster, available;
        std::size_t first;
    } cases[] = {
        {{4096, 4096, 4096}, 4096, 12288, 3},
        {{4096, 4096, 4096}, 4096, 12287, 2},
        // One byte over a cluster takes two.
        {{4097, 1, 1}, 4096, 12288, 2},
        {{4097, 1, 1}, 4096, 16384, 3},
        // An empty file takes none.
        {{0, 0, 8192}, 4096, 8192, 3},
        {{1, 1, 1}, 65536, 131072, 2},
        {{3u << 30, 3u << 30}, 4096, std::uint64_t(6) << 30, 2},
        {{3u << 30, 3u << 30}, 4096, (std::uint64_t(6) << 30) - 1, 1},
        {{5}, 4096, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirstThatDoesNotFit(c.sizes, c.cluster, c.available), c.first)
            << c.sizes.size() << " sizes, cluster " << c.cluster << ", " << c.available << " available";
}

//--- The run's own names

TEST(OwnFileName, ReadsBackItsOwnNamesAndNoOthers)
{
    for (const TOwnKind kind : {TOwnKind::Staged, TOwnKind::Kept, TOwnKind::Absent})
        for (const std::uint32_t run : {0u, 0x1a2b3c4du, 0xffffffffu}) {
            const std::wstring name = OwnFileName(kind, run, L"KALDRA_NIMWEN.EXE");
            const auto own = ParseOwnFileName(name);
            ASSERT_TRUE(own) << Narrow(name);
            EXPECT_EQ(own->Kind, kind);
            EXPECT_EQ(own->Run, run);
            EXPECT_EQ(own->Target, L"KALDRA_NIMWEN.EXE");
        }
    EXPECT_EQ(OwnFileName(TOwnKind::Staged, 0x1a2b3c4d, L"md_scr2.mbl"), L"~SETUP-new-1a2b3c4d-md_scr2.mbl");
    EXPECT_EQ(OwnFileName(TOwnKind::Kept, 0x1a2b3c4d, L"md_scr2.mbl"), L"~SETUP-old-1a2b3c4d-md_scr2.mbl");
    EXPECT_EQ(OwnFileName(TOwnKind::Absent, 0x1a2b3c4d, L"md_scr2.mbl"), L"~SETUP-none-1a2b3c4d-md_scr2.mbl");
    // In any case, as the file system compares names.
    EXPECT_TRUE(ParseOwnFileName(L"~setup-NEW-1A2B3C4D-md_scr2.mbl"));

    for (const wchar_t* other : {L"ybu1.tmp", L"~SETUP-", L"~SETUP-new", L"~SETUP-new-1a2b3c4d", L"~SETUP-new-1a2b3c4d-",
                                 L"~SETUP-new-1a2b3c4-md_scr2.mbl", L"~SETUP-new-1a2b3c4g-md_scr2.mbl",
                                 L"~SETUP-new-1a2b3c4d5-md_scr2.mbl", L"~SETUP-tmp-1a2b3c4d-md_scr2.mbl",
                                 L"~SETUP-new-1a2b3c4d_md_scr2.mbl", L"SETUP-new-1a2b3c4d-md_scr2.mbl",
                                 L"x~SETUP-new-1a2b3c4d-md_scr2.mbl", L"~SETUPnew-1a2b3c4d-md_scr2.mbl"})
        EXPECT_FALSE(ParseOwnFileName(other)) << Narrow(other);
}

//--- What a run cut short leaves, cleaned up by the next one

// The folder as a run killed at some point left it, then the next run's
// clean-up: every game file old (the run had not put all in place) or every
// one new (it had), and nothing of the run's left. The game files are a,
// b, c; the case lists what is there, "a" meaning the game file with its
// old content, "A" with its new one; "new:a" the staged new content of a,
// "old:a" the kept old content, "none:a" the mark that a was missing.
struct LeftCase {
    const char* name;
    Names left;
    std::string after;  // "abc", "ABC", or "bc" (a missing) and the like
};

const LeftCase kLeftCases[] = {
    {"killed_while_staging_the_first", {"a", "b", "c", "new:a"}, "abc"},
    {"killed_while_staging_the_last", {"a", "b", "c", "new:a", "new:b", "new:c"}, "abc"},
    {"killed_after_the_first_was_kept", {"old:a", "b", "c", "new:a", "new:b", "new:c"}, "abc"},
    {"killed_after_the_first_was_replaced", {"old:a", "A", "b", "c", "new:b", "new:c"}, "abc"},
    {"killed_between_the_moves_of_the_second", {"old:a", "A", "old:b", "new:b", "c", "new:c"}, "abc"},
    {"killed_before_the_last_move", {"old:a", "A", "old:b", "B", "old:c", "new:c"}, "abc"},
    {"killed_while_removing_the_kept_copies", {"A", "B", "old:c", "C"}, "ABC"},
    {"killed_after_the_last_move", {"old:a", "A", "old:b", "B", "old:c", "C"}, "ABC"},
    {"missing_file_put_in_place_then_killed", {"none:a", "A", "b", "c", "new:b", "new:c"}, "bc"},
    {"missing_file_marked_then_killed", {"none:a", "new:a", "b", "c", "new:b", "new:c"}, "bc"},
    {"missing_file_and_all_in_place", {"none:a", "A", "old:b", "B", "C"}, "ABC"},
};

std::ostream& operator<<(std::ostream& out, const LeftCase& c) { return out << c.name; }

class LeftBehind : public Extraction, public testing::WithParamInterface<LeftCase> {
protected:
    static constexpr std::uint32_t kRun = 0x0badf00d;
    static std::wstring Game(char file) { return std::wstring(L"game_") + wchar_t(file | 0x20) + L".dat"; }
};

TEST_P(LeftBehind, TheNextRunEndsAllOldOrAllNewAndRemovesItsOwnFilesOnly)
{
    const std::wstring dir = Dir();
    // The old content of a game file is 500 bytes, the new one 900.
    const auto content = [](char file) {
        return file >= 'a' ? OldContent(500, std::uint8_t(file)) : OldContent(900, std::uint8_t(file));
    };
    for (const std::string& entry : GetParam().left) {
        const std::size_t colon = entry.find(':');
        if (colon == std::string::npos) {
            WriteWhole(dir + Game(entry[0]), content(entry[0]));
            continue;
        }
        const std::string kind = entry.substr(0, colon);
        const char file = entry[colon + 1];
        const TOwnKind own = kind == "new" ? TOwnKind::Staged : kind == "old" ? TOwnKind::Kept : TOwnKind::Absent;
        const Bytes bytes = own == TOwnKind::Staged ? content(char(file & ~0x20))
                            : own == TOwnKind::Kept ? content(file)
                                                    : Bytes();
        WriteWhole(dir + OwnFileName(own, kRun, Game(file)), bytes);
    }
    // Another program's files, and names that are almost the run's own.
    const Names foreign = {"ybu1.tmp", "~SETUP-new-0badf00-game_a.dat", "~SETUP-new-0badf00dgame_a.dat",
                           "~SETUP-tmp-0badf00d-game_a.dat", "~SETUP.txt"};
    for (const std::string& name : foreign) WriteWhole(dir_ + name, Bytes(10, 'f'));
    // A folder with a name of the run's own is nobody's file to remove.
    const std::string folder = Narrow(OwnFileName(TOwnKind::Kept, kRun, L"game_z.dat"));
    ASSERT_TRUE(CreateDirectoryA((dir_ + folder).c_str(), nullptr));

    EXPECT_EQ(Shown(RecoverInterruptedRuns(dir)), "(no error)");

    Names expected = foreign;
    expected.push_back(folder);
    for (const char file : GetParam().after) {
        expected.push_back(Narrow(Game(file)));
        EXPECT_TRUE(TryReadWhole(dir + Game(file)) == content(file)) << Narrow(Game(file));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(), expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, LeftBehind, testing::ValuesIn(kLeftCases),
                         [](const testing::TestParamInfo<LeftCase>& param) { return std::string(param.param.name); });

// A staged file that another program holds open cannot go: it stays, and
// the next run after that removes it.
TEST_F(Extraction, AHeldLeftoverStaysForTheRunAfter)
{
    const std::wstring staged = Dir() + OwnFileName(TOwnKind::Staged, 7, L"_config.med");
    WriteWhole(staged, Bytes(100, 's'));
    std::optional<HeldFile> held(std::in_place, CreateFileW(staged.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held->Valid());
    EXPECT_EQ(Shown(ExtractPayload("SMALL", Dir() + L"_config.med")), "(no error)");
    held.reset();
    EXPECT_EQ(Listing(), (Names{"_config.med", Narrow(OwnFileName(TOwnKind::Staged, 7, L"_config.med"))}));
    EXPECT_EQ(Shown(ExtractPayload("SMALL", Dir() + L"_config.med")), "(no error)");
    EXPECT_EQ(Listing(), Names{"_config.med"});
}

// A kept copy that was made read-only (its game file got the attribute
// while the run went on) is the run's own all the same: it goes.
TEST_F(Extraction, AReadOnlyKeptCopyGoesAllTheSame)
{
    const std::wstring kept = Dir() + OwnFileName(TOwnKind::Kept, 9, L"_config.med");
    WriteWhole(kept, Bytes(100, 'k'));
    WriteWhole(Dir() + L"_config.med", Raw("SMALL_RAW"));
    ASSERT_TRUE(SetFileAttributesW(kept.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(Shown(RecoverInterruptedRuns(Dir())), "(no error)");
    EXPECT_EQ(Listing(), Names{"_config.med"});
    EXPECT_TRUE(ReadWhole(Dir() + L"_config.med") == Raw("SMALL_RAW"));
}

//--- Folders the system will not write

// The small disk of the full-disk tests (YB_SMALL_DISK), when there is one:
// filled until the three files do not fit together though each would
// alone. The run stops before writing, naming the file that does not fit.
TEST(OnASmallDisk, FilesThatDoNotFitTogetherStopTheRunBeforeWriting)
{
    char disk[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("YB_SMALL_DISK", disk, sizeof disk))
        GTEST_SKIP() << "YB_SMALL_DISK is not set: no small filesystem to fill";
    std::wstring dir = Wide(disk);
    std::replace(dir.begin(), dir.end(), L'/', L'\\');
    if (dir.back() != L'\\') dir += L'\\';
    ULARGE_INTEGER free{}, total{};
    if (!GetDiskFreeSpaceExW(dir.c_str(), &free, &total, nullptr) || total.QuadPart > (64u << 20))
        GTEST_SKIP() << Narrow(dir) << " is not a small filesystem: scripts/small-disk could not mount one, it needs root";
    const ScratchDirectory scratch(dir);
    ASSERT_EQ(::Listing(dir), Names{});

    const std::uint64_t large = Raw("GOOD_RAW").size();
    const TUpdateFile files[] = {{"GOOD", L"one.exe"}, {"GOOD", L"two.exe"}, {"SMALL", L"three.med"}};
    // Room for the first large file and a half of the second.
    const std::uint64_t room = large + large / 2;
    ASSERT_GT(free.QuadPart, room);
    WriteWhole(dir + L"ballast", Bytes(std::size_t(free.QuadPart - room), 0xBA));
    EXPECT_EQ(Shown(UpdateFiles(dir, files)), CannotCreateText(Narrow(dir) + "two.exe"));
    EXPECT_EQ(::Listing(dir), Names{"ballast"});

    // Room for all three: the run goes through.
    ASSERT_TRUE(DeleteFileW((dir + L"ballast").c_str()));
    EXPECT_EQ(Shown(UpdateFiles(dir, files)), "(no error)");
    EXPECT_EQ(::Listing(dir), (Names{"one.exe", "three.med", "two.exe"}));
}

// A game folder that refuses new files (YB_REFUSING_FOLDER, made immutable
// by the test's setup, holding _config.med): the run stops at once, naming
// the file, and the folder is as it was.
TEST(InARefusingFolder, TheRunStopsAtOnceAndTouchesNothing)
{
    char folder[MAX_PATH] = {};
    if (!GetEnvironmentVariableA("YB_REFUSING_FOLDER", folder, sizeof folder))
        GTEST_SKIP() << "YB_REFUSING_FOLDER is not set: no folder that refuses new files";
    std::string dir = folder;
    std::replace(dir.begin(), dir.end(), '/', '\\');
    if (dir.back() != '\\') dir += '\\';
    const std::string probe = dir + "probe";
    const HANDLE created = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (created != INVALID_HANDLE_VALUE) {
        CloseHandle(created);
        DeleteFileA(probe.c_str());
        GTEST_SKIP() << dir << " takes new files: the setup could not make it refuse them";
    }
    ASSERT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    const Names before = Listing(dir);
    const Bytes old = ReadWhole(dir + "_config.med");
    EXPECT_EQ(Shown(ExtractPayload("SMALL", Wide(dir + "_config.med"))), CannotCreateText(dir + "_config.med"));
    EXPECT_EQ(Listing(dir), before);
    EXPECT_TRUE(ReadWhole(dir + "_config.med") == old);
}

//--- Paths

TEST(DirectoryOf, KeepsDoubleByteCharactersWhole)
{
    struct Case {
        std::string path, directory;
    } cases[] = {
        {"C:\\game\\md_scr2.mbl", "C:\\game\\"},
        {"C:\\game\\", "C:\\game\\"},
        {"md_scr2.mbl", ""},
        {" md_scr2.mbl", ""},
        {"C:md_scr2.mbl", "C:"},
        {"C:/game/x", "C:/game/"},
        {"C:\\表\\x", "C:\\表\\"},
        {"C:\\ソフト表", "C:\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(DirectoryOf(Wide(c.path)), Wide(c.directory)) << c.path;
}

TEST(PathInDirectory, AddsASeparatorOnlyWhereNoneEnds)
{
    ASSERT_EQ(std::string("ソ"), "\x83\x5C") << "the test's texts are not in code page 932";
    struct Case {
        std::string directory, path;
    } cases[] = {
        {"C:\\game\\", "C:\\game\\md_scr2.mbl"},
        {"C:/game/", "C:/game/md_scr2.mbl"},
        {"C:\\game", "C:\\game\\md_scr2.mbl"},
        // The second byte of "ソ" is 0x5C, no separator of its own.
        {"C:\\ゲームソ", "C:\\ゲームソ\\md_scr2.mbl"},
        {"C:\\ゲームソ\\", "C:\\ゲームソ\\md_scr2.mbl"},
        {"", "md_scr2.mbl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathInDirectory(Wide(c.directory), L"md_scr2.mbl"), Wide(c.path)) << c.directory;
}

TEST(SystemPath, ExtendedOnlyFromMaxPathOn)
{
    const std::wstring shortPath = L"C:\\game\\md_scr2.mbl";
    EXPECT_EQ(SystemPath(shortPath), shortPath);
    const std::wstring longPath = L"C:\\" + std::wstring(MAX_PATH, L'l') + L"\\x";
    EXPECT_EQ(SystemPath(longPath), L"\\\\?\\" + longPath);
    const std::wstring slashes = L"C:/" + std::wstring(MAX_PATH, L'l') + L"/./x";
    EXPECT_EQ(SystemPath(slashes), L"\\\\?\\C:\\" + std::wstring(MAX_PATH, L'l') + L"\\x");
    const std::wstring share = L"\\\\server\\share\\" + std::wstring(MAX_PATH, L'l');
    EXPECT_EQ(SystemPath(share), L"\\\\?\\UNC\\server\\share\\" + std::wstring(MAX_PATH, L'l'));
}

// What a message shows of a path: code page 932 where it can spell it, '?'
// for a character it cannot, never the nearest look-alike.
TEST(AnsiText, SpellsWhatTheCodePageHoldsAndMarksTheRest)
{
    struct Case {
        std::wstring wide;
        std::string ansi;
    } cases[] = {
        {L"C:\\game\\", "C:\\game\\"},
        {L"C:\\ゲームソ\\表", "C:\\ゲームソ\\表"},
        {L"C:\\ORVIK\\Café\\", "C:\\ORVIK\\Caf?\\"},
        {L"Zoë", "Zo?"},
        // A character outside the 16-bit range is two UTF-16 units, each a '?'.
        {L"save\\\U0001F600\\", "save\\??\\"},
        {L"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AnsiText(c.wide), c.ansi) << c.ansi;
    EXPECT_EQ(WideText("C:\\ゲームソ\\"), L"C:\\ゲームソ\\");
}

}  // namespace
