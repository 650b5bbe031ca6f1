// The update run against what can go wrong on a player's machine, as one
// table: a full disk, targets that cannot be replaced, the game running, the
// run killed half-way, damaged payloads, game folders that the ANSI code page
// cannot name or that are long. Each case starts from a game folder with the
// three old files, runs the update as SETUP.exe does (RunUpdate: the three
// payloads staged, then put in place together) with the fault in place, and
// then checks that every game file is byte for byte its old content and
// that nothing of the run is left (a killed run leaves its staged files for
// the next run). Then the fault is taken away and the next run must install
// all three files and leave nothing else.
//
// The program is also its own helper process: "--hold FILE EVENT" stands in
// for the running game, "--stall DIR EVENT" for an update run that is killed
// while the large file is being written.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "WindowsFiles.h"
#include "base/ErrorText.h"
#include "extract/Extract.h"
#include "extract/OwnFiles.h"
#include "extract/Update.h"

namespace {

constexpr DWORD kHelperWait = 60000;  // ms a helper may take to get ready
constexpr std::size_t kFirstPiece = 1u << 20;  // the decoder's first write of a large payload

//--- Disks and names

std::uint64_t FreeBytes(const std::wstring& directory)
{
    ULARGE_INTEGER free, total;
    if (!GetDiskFreeSpaceExW(directory.c_str(), &free, &total, nullptr)) return 0;
    return free.QuadPart;
}

std::uint64_t TotalBytes(const std::wstring& directory)
{
    ULARGE_INTEGER free, total;
    if (!GetDiskFreeSpaceExW(directory.c_str(), &free, &total, nullptr)) return 0;
    return total.QuadPart;
}

bool IsStagedName(const std::string& name)
{
    const auto own = ParseOwnFileName(Wide(name));
    return own && own->Kind == TOwnKind::Staged;
}

std::string OwnPath()
{
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

//--- The game's files and the update run

struct GameFile {
    const char* resource;  // payload in SETUP.exe
    const char* name;      // file in the game folder
    const char* raw;       // its new content, carried by this program
    std::size_t oldSize;   // size of the old file the tests start from
};

constexpr std::array<GameFile, 3> kGameFiles = {{
    {"SCR2", "md_scr2.mbl", "SCR2_RAW", 12000},
    {"EXE", "KALDRA_NIMWEN.EXE", "EXE_RAW", 1200000},
    {"CFG", "_config.med", "CFG_RAW", 1500},
}};

using Payloads = std::array<std::string, 3>;
const Payloads kShippedPayloads = {"SCR2", "EXE", "CFG"};

// A recognisable old content for each file, different from the new one.
Bytes OldContent(std::size_t file)
{
    Bytes bytes(kGameFiles[file].oldSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 131 + file * 17) >> 3);
    return bytes;
}

const Bytes& NewContent(std::size_t file)
{
    static const std::array<Bytes, 3> contents = {Raw("SCR2_RAW"), Raw("EXE_RAW"), Raw("CFG_RAW")};
    return contents[file];
}

// The update run as SETUP.exe makes it, with `payloads` for the three game
// files. Returns its failure's message, or "" when all went in.
std::string RunUpdate(const std::wstring& directory, const Payloads& payloads,
                      TFunctionRef<void()> keepPainting = {})
{
    std::array<std::wstring, 3> names;
    std::array<TUpdateFile, 3> files;
    for (std::size_t i = 0; i < kGameFiles.size(); ++i) {
        names[i] = Wide(kGameFiles[i].name);
        files[i] = {payloads[i].c_str(), names[i].c_str()};
    }
    const TError error = UpdateFiles(directory, files, keepPainting);
    return error ? ErrorMessage(error) : "";
}

//--- Helper processes

// A copy of this program started with `arguments`, ready once it has set the
// event it was given; ended (killed) when the object goes.
class THelper {
public:
    THelper(const std::string& program, const std::string& arguments)
    {
        static int count = 0;
        eventName_ = "yb-faults-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
        ready_ = CreateEventA(nullptr, TRUE, FALSE, eventName_.c_str());
        std::string command = "\"" + program + "\" " + arguments + " " + eventName_;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        if (!ready_ || !CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                       nullptr, &startup, &process_))
            throw std::runtime_error("cannot start " + command);
        CloseHandle(process_.hThread);
        HANDLE waits[2] = {ready_, process_.hProcess};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kHelperWait);
        if (woke != WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process_.hProcess, &code);
            Kill();
            throw std::runtime_error("helper never got ready (exit code " + std::to_string(code) + "): " + command);
        }
    }
    THelper(const THelper&) = delete;
    THelper& operator=(const THelper&) = delete;
    ~THelper()
    {
        Kill();
        if (ready_) CloseHandle(ready_);
    }

    // As the task manager ends a program: no chance to clean up.
    void Kill()
    {
        if (!process_.hProcess) return;
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, INFINITE);
        CloseHandle(process_.hProcess);
        process_.hProcess = nullptr;
    }

private:
    std::string eventName_;
    HANDLE ready_ = nullptr;           // owned
    PROCESS_INFORMATION process_ = {};  // hProcess owned
};

// "--hold FILE EVENT": opens FILE ("-": none) without sharing, as the game
// holds its files, then waits. "--stall DIR EVENT": an update run into DIR
// that stages md_scr2.mbl and stops inside KALDRA_NIMWEN.EXE once its first
// piece is on disk. Returns the exit code, or -1 when the arguments are no helper's.
int RunHelper(int argc, char** argv)
{
    if (argc < 2) return -1;
    const std::string mode = argv[1];
    if (mode != "--hold" && mode != "--stall") return -1;
    if (argc != 4) return 2;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
    if (!ready) return 3;
    if (mode == "--hold") {
        if (std::string(argv[2]) != "-" &&
            CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr) ==
                INVALID_HANDLE_VALUE)
            return 4;
        SetEvent(ready);
        Sleep(INFINITE);
    }
    if (mode == "--stall") {
        const std::wstring directory = Wide(argv[2]) + L"\\";
        const auto stallInTheLargeFile = [&] {
            for (const std::string& name : Listing(directory))
                if (IsStagedName(name) && name.ends_with(kGameFiles[1].name) &&
                    FileSize(directory + Wide(name)).value_or(0) >= kFirstPiece) {
                    SetEvent(ready);
                    Sleep(INFINITE);
                }
        };
        (void)RunUpdate(directory, kShippedPayloads, stallInTheLargeFile);
    }
    return 5;  // never stalled
}

//--- The table

// One game folder with the three old files, and what a case does to it.
struct Scene {
    std::wstring parent;             // the case's own folder, ending with a backslash
    std::wstring directory;          // the game folder (parent or inside it), ends with a backslash
    std::array<Bytes, 3> old;        // the old content of each game file
    Names others;                    // files that are not the game's, left by the case
    std::vector<std::pair<std::wstring, Bytes>> untouched;  // files outside the game folder, as no run may change them
    std::function<void()> repair;    // takes the fault away
    std::unique_ptr<THelper> game;   // the game, while it runs

    std::wstring Path(std::size_t file) const { return directory + Wide(kGameFiles[file].name); }

    // The game started from its own executable in the folder, holding
    // `file` open (nullptr: only itself).
    void StartGame(const char* file)
    {
        if (!CopyFileW(Wide(OwnPath()).c_str(), Path(1).c_str(), FALSE))
            throw std::runtime_error("cannot copy the game");
        old[1] = ReadWhole(Path(1));
        // Built piece by piece: GCC 12 takes the one-expression form for a
        // copy of 2 GB (-Wrestrict).
        std::string held = "-";
        if (file) {
            held = "\"";
            held += Narrow(directory);
            held += file;
            held += "\"";
        }
        game = std::make_unique<THelper>(Narrow(Path(1)), "--hold " + held);
        repair = [this] { game.reset(); };
    }

    // Another program holds the game file `file` open without sharing.
    void Hold(std::size_t file)
    {
        game = std::make_unique<THelper>(OwnPath(), "--hold \"" + Narrow(Path(file)) + "\"");
        repair = [this] { game.reset(); };
    }
};

// Arranges for the game file `file` to carry `attribute`, taken away again
// by the repair.
std::function<void(Scene&)> WithAttribute(std::size_t file, DWORD attribute)
{
    return [file, attribute](Scene& s) {
        ASSERT_TRUE(SetFileAttributesW(s.Path(file).c_str(), attribute));
        ASSERT_TRUE(GetFileAttributesW(s.Path(file).c_str()) & attribute) << "the attribute does not stay";
        s.repair = [&s, file, attribute] {
            EXPECT_TRUE(GetFileAttributesW(s.Path(file).c_str()) & attribute) << "the attribute is gone";
            SetFileAttributesW(s.Path(file).c_str(), FILE_ATTRIBUTE_NORMAL);
        };
    };
}

// Arranges a folder `name` beside the game folder with the same old files:
// the folder that the nearest spelling of the game folder's name in the ANSI
// code page names ("Cafe" for "Café"). No run may touch it.
std::function<void(Scene&)> LookAlikeFolder(const std::wstring& name)
{
    return [name](Scene& s) {
        const std::wstring folder = s.parent + name + L"\\";
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
        for (std::size_t i = 0; i < kGameFiles.size(); ++i) {
            WriteWhole(folder + Wide(kGameFiles[i].name), s.old[i]);
            s.untouched.emplace_back(folder + Wide(kGameFiles[i].name), s.old[i]);
        }
    };
}

// A game folder of its own inside the case's folder: its name, given the
// case's folder.
using FolderName = std::function<std::wstring(const std::wstring& parent)>;

FolderName Named(const std::wstring& name)
{
    return [name](const std::wstring&) { return name; };
}

// The game folder's path with its separator is this long: the targets'
// paths (up to 257 characters) still fit in MAX_PATH, the temporary name of
// the platform's temp-name call would not on Windows (it refuses folders
// longer than MAX_PATH - 14).
constexpr std::size_t kLongFolderPath = 240;

// How a failing run stops.
enum class Stop {
    kWhileWriting,   // at the failing file, while the payloads are staged
    kBeforeWriting,  // foreseen before the first write: every file is old
    kByKill,         // the run is killed half-way instead
};

struct FaultCase {
    const char* name;
    Payloads payloads;                     // the payload for each file; a damaged one is the fault
    std::function<void(Scene&)> arrange;   // puts the fault in place (may be empty)
    std::size_t failsAt;                   // the file whose check or extraction fails (3: none)
    std::string error;                     // its message, %s standing for that file's path
    Stop stop = Stop::kWhileWriting;
    FolderName folder = {};                // a game folder of its own (empty: the case's folder)
};

std::ostream& operator<<(std::ostream& out, const FaultCase& c) { return out << c.name; }

const std::string kCannotCreate = "ファイル %s を作成できません";
const std::string kReadError = "ストリームからの読み込みエラー";
const std::string kKilled = "(killed)";

std::string Mismatch(const char* payload)
{
    return FormatMessageText("ペイロード %s が壊れています（展開したデータが SHA-256 の記録と一致しません）", payload);
}

const FaultCase kFaultCases[] = {
    {"no_fault", kShippedPayloads, {}, 3, ""},

    // The folder on a small filesystem, filled so that the large file does
    // not fit: the run finds out before it writes.
    {"full_disk", kShippedPayloads,
     [](Scene& s) {
         const std::uint64_t room = 1536 * 1024;  // for the small files, not for the large one
         const std::uint64_t free = FreeBytes(s.directory);
         ASSERT_GT(free, room) << "the small disk is too small for the test";
         WriteWhole(s.directory + L"ballast", Bytes(std::size_t(free - room), 0xBA));
         ASSERT_LT(FreeBytes(s.directory), NewContent(1).size());
         s.others = {"ballast"};
         s.repair = [&s] {
             DeleteFileW((s.directory + L"ballast").c_str());
             s.others.clear();
         };
     },
     1, kCannotCreate, Stop::kBeforeWriting},

    // Targets that cannot be replaced are refused before anything is
    // written, whoever runs the update (under Wine, root could write a
    // read-only file and MoveFileEx would replace it; on Windows the
    // platform's create refuses hidden and system files).
    {"read_only_executable", kShippedPayloads, WithAttribute(1, FILE_ATTRIBUTE_READONLY), 1, kCannotCreate,
     Stop::kBeforeWriting},
    {"read_only_config", kShippedPayloads, WithAttribute(2, FILE_ATTRIBUTE_READONLY), 2, kCannotCreate,
     Stop::kBeforeWriting},
    {"hidden_config", kShippedPayloads, WithAttribute(2, FILE_ATTRIBUTE_HIDDEN), 2, kCannotCreate,
     Stop::kBeforeWriting},
    {"system_executable", kShippedPayloads, WithAttribute(1, FILE_ATTRIBUTE_SYSTEM), 1, kCannotCreate,
     Stop::kBeforeWriting},

    // A folder where the configuration file should be; the old file comes
    // back in its place.
    {"directory_in_place_of_the_config", kShippedPayloads,
     [](Scene& s) {
         ASSERT_TRUE(DeleteFileW(s.Path(2).c_str()));
         ASSERT_TRUE(CreateDirectoryW(s.Path(2).c_str(), nullptr));
         s.repair = [&s] {
             EXPECT_TRUE(RemoveDirectoryW(s.Path(2).c_str())) << "the folder is gone";
             WriteWhole(s.Path(2), s.old[2]);
         };
     },
     2, kCannotCreate, Stop::kBeforeWriting},

    // Another program holds the game's executable open without sharing.
    {"executable_held_open", kShippedPayloads, [](Scene& s) { s.Hold(1); }, 1, kCannotCreate,
     Stop::kBeforeWriting},

    // The game's executable is running: its image cannot be written or replaced.
    {"game_running", kShippedPayloads, [](Scene& s) { s.StartGame(nullptr); }, 1, kCannotCreate,
     Stop::kBeforeWriting},

    // The running game holds its data file open without sharing.
    {"game_holds_its_data_file", kShippedPayloads, [](Scene& s) { s.StartGame(kGameFiles[0].name); }, 0,
     kCannotCreate, Stop::kBeforeWriting},

    // Killed while the large file is staged, after its first 1 MiB went to disk.
    {"killed_while_writing_the_large_file", kShippedPayloads, {}, 1, kKilled, Stop::kByKill},

    // One literal byte inverted: the stream is well formed and unpacks to
    // the right length; only the digest notices.
    {"literal_byte_corrupted", {"SCR2", "EXEFLIP", "CFG"}, {}, 1, Mismatch("EXEFLIP")},

    // The resource ends in the middle of its item stream.
    {"payload_truncated", {"SCR2", "EXECUT", "CFG"}, {}, 1, kReadError},

    // The header declares 2 MiB: the decoder stops early without complaint,
    // the digest does not match.
    {"unpacked_length_cut_short", {"SCR2", "EXESHORT", "CFG"}, {}, 1, Mismatch("EXESHORT")},

    // Its items run past the stream, after the first piece was written.
    {"payload_structure_broken", {"SCR2", "BROKEN", "CFG"}, {}, 1,
     "ペイロードが壊れています（項目がパック長を超えています）"},

    // A payload carried without its digest is refused, never installed unchecked.
    {"digest_missing", {"SCR2", "NODIGEST", "CFG"}, {}, 1, "NODIGEST.SHA256 リソースが見つかりません"},

    // Game folders whose names code page 932 cannot spell: the files go
    // into that folder, not into the look-alike beside it.
    {"folder_named_outside_the_code_page_cafe", kShippedPayloads, LookAlikeFolder(L"Cafe"), 3, "",
     Stop::kWhileWriting, Named(L"Café")},
    {"folder_named_outside_the_code_page_zoe", kShippedPayloads, LookAlikeFolder(L"Zoe"), 3, "",
     Stop::kWhileWriting, Named(L"Zoë")},

    // A game folder as long as the targets' paths allow.
    {"long_folder", kShippedPayloads, {}, 3, "", Stop::kWhileWriting,
     [](const std::wstring& parent) { return std::wstring(kLongFolderPath - parent.size() - 1, L'l'); }},
};

class FaultTest : public testing::TestWithParam<FaultCase> {
protected:
    void SetUp() override
    {
        if (std::string(GetParam().name) == "full_disk") {
            char disk[MAX_PATH] = {};
            if (!GetEnvironmentVariableA("YB_SMALL_DISK", disk, sizeof disk))
                GTEST_SKIP() << "YB_SMALL_DISK is not set: no small filesystem to fill";
            scene_.directory = Wide(disk);
            std::replace(scene_.directory.begin(), scene_.directory.end(), L'/', L'\\');
            if (scene_.directory.back() != L'\\') scene_.directory += L'\\';
            const std::uint64_t total = TotalBytes(scene_.directory);
            if (total == 0 || total > (64u << 20))
                GTEST_SKIP() << scene_.directory << " is not a small filesystem (" << total
                             << " bytes): scripts/small-disk could not mount one there, it needs root";
            ASSERT_EQ(Listing(scene_.directory), Names{}) << "the small disk is not empty";
            scratch_ = std::make_unique<ScratchDirectory>(scene_.directory);
        } else {
            scratch_ = std::make_unique<ScratchDirectory>("faults", GetParam().name);
            scene_.parent = scratch_->Path();
            scene_.directory = scene_.parent;
            if (GetParam().folder) {
                scene_.directory += GetParam().folder(scene_.parent) + L"\\";
                ASSERT_TRUE(CreateDirectoryW(scene_.directory.c_str(), nullptr)) << scene_.directory;
            }
        }
        for (std::size_t i = 0; i < kGameFiles.size(); ++i) {
            scene_.old[i] = OldContent(i);
            WriteWhole(scene_.Path(i), scene_.old[i]);
        }
    }
    void TearDown() override
    {
        scene_.game.reset();  // nothing holds a file of the folder any more
        scratch_.reset();
    }

    // The files outside the game folder are as the case made them.
    void ExpectUntouched(const char* when)
    {
        for (const auto& [path, bytes] : scene_.untouched)
            EXPECT_TRUE(ReadWhole(path) == bytes) << path << " has changed " << when;
    }

    // An update run in a helper process, killed once the large file has
    // its first piece on disk.
    std::string RunAndKill()
    {
        // No backslash before the closing quote: it would escape it.
        const std::string directory = Narrow(scene_.directory.substr(0, scene_.directory.size() - 1));
        THelper run(OwnPath(), "--stall \"" + directory + "\"");
        run.Kill();
        return kKilled;
    }

    std::unique_ptr<ScratchDirectory> scratch_;  // the case's folder, or the small disk
    Scene scene_;
};

TEST_P(FaultTest, EveryGameFileIsOldOrNewAndTheNextRunInstallsThemAll)
{
    const FaultCase& c = GetParam();
    if (c.arrange) c.arrange(scene_);
    if (HasFatalFailure()) return;

    const std::string error = c.stop == Stop::kByKill ? RunAndKill() : RunUpdate(scene_.directory, c.payloads);
    EXPECT_EQ(error, c.failsAt < 3 ? FormatMessageText(c.error, Narrow(scene_.Path(c.failsAt))) : c.error);

    if (scene_.repair) scene_.repair();
    ExpectUntouched("by the run");

    // Every game file is new after success, and old whatever failed and wherever.
    for (std::size_t i = 0; i < kGameFiles.size(); ++i) {
        const Bytes now = ReadWhole(scene_.Path(i));
        if (c.failsAt == 3)
            EXPECT_TRUE(now == NewContent(i)) << kGameFiles[i].name << " is not its new content";
        else
            EXPECT_TRUE(now == scene_.old[i]) << kGameFiles[i].name << " is not its old content";
    }

    // Nothing else in the folder; a killed run leaves its staged files (the
    // large one with its first piece in it) for the next run to remove.
    Names expected = scene_.others;
    for (const auto& file : kGameFiles) expected.push_back(file.name);
    Names now = Listing(scene_.directory);
    if (c.stop == Stop::kByKill) {
        const auto staged = std::count_if(now.begin(), now.end(), IsStagedName);
        EXPECT_EQ(staged, 2) << "the killed run left no staged files";
        now.erase(std::remove_if(now.begin(), now.end(), IsStagedName), now.end());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(now, expected);

    // With the fault gone, the next run installs everything and tidies up.
    EXPECT_EQ(RunUpdate(scene_.directory, kShippedPayloads), "");
    for (std::size_t i = 0; i < kGameFiles.size(); ++i)
        EXPECT_TRUE(ReadWhole(scene_.Path(i)) == NewContent(i)) << kGameFiles[i].name << " after the next run";
    Names installed;
    for (const auto& file : kGameFiles) installed.push_back(file.name);
    std::sort(installed.begin(), installed.end());
    EXPECT_EQ(Listing(scene_.directory), installed);
    ExpectUntouched("by the next run");
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.name); });

}  // namespace

int main(int argc, char** argv)
{
    const int helper = RunHelper(argc, argv);
    if (helper >= 0) return helper;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
