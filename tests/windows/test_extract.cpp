// Extraction into real files under Wine: the program's own payloads, real
// directories, real handles held by someone else.
#include <gtest/gtest.h>
#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include "ErrorText.h"
#include "Exceptions.h"
#include "Texts.h"
#include "Extract.h"
#include "WindowsFiles.h"

namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A fresh directory per test, removed with its files afterwards.
class Extraction : public testing::Test {
protected:
    // The names in the test directory: a temporary file left behind shows here.
    std::vector<std::string> Listing() const { return ::Listing(dir_); }
    const ScratchDirectory scratch_{"extract", testing::UnitTest::GetInstance()->current_test_info()->name()};
    const std::string dir_ = scratch_.AnsiPath();  // ends with a backslash
};

using Names = std::vector<std::string>;

TEST_F(Extraction, WritesThePayloadByteForByte)
{
    const std::string target = dir_ + "KALDRA_NIMWEN.EXE";
    ExtractPayload("GOOD", target);
    EXPECT_EQ(ReadWhole(target), Raw("GOOD_RAW"));
    EXPECT_EQ(Listing(), Names{"KALDRA_NIMWEN.EXE"});
}

TEST_F(Extraction, ReplacesExistingTargetsWhateverTheirSize)
{
    const std::string target = dir_ + "_config.med";
    for (const Bytes& before : {Bytes(), Bytes(10, 'x'), Bytes(5u << 20, 'y')}) {
        WriteWhole(target, before);
        ExtractPayload("SMALL", target);
        EXPECT_EQ(ReadWhole(target), Raw("SMALL_RAW")) << "former size " << before.size();
    }
    // The same payload twice leaves one file with the unpacked content.
    ExtractPayload("SMALL", target);
    EXPECT_EQ(ReadWhole(target), Raw("SMALL_RAW"));
    EXPECT_EQ(Listing(), Names{"_config.med"});
}

TEST_F(Extraction, MissingResourceTouchesNothing)
{
    const std::string target = dir_ + "md_scr2.mbl";
    EXPECT_EQ(ErrorOf([&] { ExtractPayload("NOPE", target); }), "NOPE リソースが見つかりません");
    EXPECT_TRUE(Listing().empty());
}

TEST_F(Extraction, MissingDirectoryIsACreateError)
{
    const std::string target = dir_ + "missing\\md_scr2.mbl";
    EXPECT_EQ(ErrorOf([&] { ExtractPayload("SMALL", target); }),
              FormatMessageText("ファイル %s を作成できません", target));
    EXPECT_FALSE(Exists(dir_ + "missing"));
    EXPECT_TRUE(Listing().empty());
}

TEST_F(Extraction, RefusedTargetsKeepTheirContent)
{
    const Bytes before(3000, 'k');
    const std::string target = dir_ + "KALDRA_NIMWEN.EXE";
    const std::string expected = FormatMessageText("ファイル %s を作成できません", target);

    // Read-only.
    WriteWhole(target, before);
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ErrorOf([&] { ExtractPayload("GOOD", target); }), expected);
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ReadWhole(target), before);
    EXPECT_EQ(Listing(), Names{"KALDRA_NIMWEN.EXE"});

    // Held open without sharing, as the running game holds its executable.
    HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ErrorOf([&] { ExtractPayload("GOOD", target); }), expected);
    CloseHandle(held);
    EXPECT_EQ(ReadWhole(target), before);
    EXPECT_EQ(Listing(), Names{"KALDRA_NIMWEN.EXE"});

    // A directory where the file should be.
    const std::string folder = dir_ + "folder";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_EQ(ErrorOf([&] { ExtractPayload("SMALL", folder); }),
              FormatMessageText("ファイル %s を作成できません", folder));
    RemoveDirectoryA(folder.c_str());
}

TEST_F(Extraction, FailureHalfWayLeavesTheFormerTarget)
{
    const Bytes before(4000, 'o');
    const std::string target = dir_ + "KALDRA_NIMWEN.EXE";
    WriteWhole(target, before);

    // A payload that breaks after its first flush: the decoder's error passes through.
    EXPECT_EQ(ErrorOf([&] { ExtractPayload("BROKEN", target); }),
              "ペイロードが壊れています（項目がパック長を超えています）");
    EXPECT_EQ(ReadWhole(target), before);
    EXPECT_EQ(Listing(), Names{"KALDRA_NIMWEN.EXE"});

    // A write that fails half-way, as on a full disk.
    EXPECT_EQ(ErrorOf([&] {
                  ReplaceFileWith(Wide(target), [](TStream& out) {
                      const Bytes piece(1u << 20, 'n');
                      (void)out.WriteBuffer(piece.data(), piece.size());
                      throw EWriteError(kWriteErrorText);
                  });
              }),
              "ストリームへの書き込みエラー");
    EXPECT_EQ(ReadWhole(target), before);
    EXPECT_EQ(Listing(), Names{"KALDRA_NIMWEN.EXE"});
}

// A folder that code page 932 cannot name: the file goes there, not into the
// look-alike beside it, and an error names it as "Caf?", never as the
// look-alike.
TEST_F(Extraction, FolderNamedOutsideTheCodePage)
{
    const std::wstring dir = Wide(dir_), folder = dir + L"Café", lookAlike = dir + L"Cafe";
    ASSERT_TRUE(CreateDirectoryW(lookAlike.c_str(), nullptr));
    const std::wstring target = folder + L"\\_config.med";
    EXPECT_EQ(ErrorOf([&] { ExtractPayload("SMALL", target); }),
              FormatMessageText("ファイル %s を作成できません", dir_ + "Caf?\\_config.med"));
    EXPECT_EQ(::Listing(lookAlike + L"\\"), Names{});

    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ExtractPayload("SMALL", target);
    EXPECT_EQ(ReadWhole(target), Raw("SMALL_RAW"));
    EXPECT_EQ(::Listing(lookAlike + L"\\"), Names{});
    EXPECT_EQ(::Listing(folder + L"\\"), Names{"_config.med"});
    DeleteFileW(target.c_str());
    RemoveDirectoryW(folder.c_str());
    RemoveDirectoryW(lookAlike.c_str());
}

TEST_F(Extraction, DirectoryWhoseNameEndsInATrailByte0x5C)
{
    // "表" is 0x95 0x5C in code page 932: its second byte is no separator.
    const std::string folder = dir_ + "表";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string target = folder + "\\_config.med";
    ExtractPayload("SMALL", target);
    EXPECT_EQ(ReadWhole(target), Raw("SMALL_RAW"));
    DeleteFileA(target.c_str());
    RemoveDirectoryA(folder.c_str());
}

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
        {L"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AnsiText(c.wide), c.ansi) << c.ansi;
    EXPECT_EQ(WideText("C:\\ゲームソ\\"), L"C:\\ゲームソ\\");
}

}  // namespace
