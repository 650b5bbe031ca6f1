// ybsetup GAME_FILES_DIR [-o OUT.exe] [--stub STUB.exe] [-f] [-q|-v] [-1..-9]
//         [--allow-empty] [--allow-any-exe] [--payloads DIR]
//
// Makes SETUP.exe from the updater's stub and the game's three files: each
// file is packed into its payload (at -9 unless told), the payload is
// unpacked again and its SHA-256 compared with the file's, and the payloads
// and their digests are written as resources into a copy of the stub. The
// output (default SETUP.exe) appears only when complete; an existing one is
// replaced only with -f. On success the manifest goes to stdout, as the
// release command prints it.
//
// The game files are checked as the build checks them: every problem is
// reported, one line each, before anything is packed. A name is looked up
// among the folder's own entries, so that its case counts on every system,
// Windows too, whose file system finds a name in any case; the game's
// program must be a 32-bit Windows one unless --allow-any-exe. The paths in
// messages keep the separator the folder was given with. --payloads takes the
// payloads NAME.yb made already (by ybpack) from DIR instead of packing;
// they are checked against the files all the same. --stub defaults to
// setup-stub.exe beside this program.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "GameFileNames.h"
#include "Pack.h"
#include "SetupImage.h"
#include "Sha256.h"
#include "ToolFailure.h"
#include "ToolSupport.h"
#include "ToolTexts.h"

namespace fs = std::filesystem;

#ifndef YB_VERSION
#define YB_VERSION "0.0.0"
#endif

namespace {

constexpr std::string_view kTool = "ybsetup";
constexpr const char kStubName[] = "setup-stub.exe";
constexpr int kDefaultLevel = 9;

struct Options {
    std::string gameDir;
    std::string output = "SETUP.exe";
    std::string stub;
    std::string payloadDir;
    bool force = false;
    bool quiet = false;
    bool verbose = false;
    bool allowEmpty = false;
    bool allowAnyExe = false;
    int level = kDefaultLevel;
};

// A line of -v on stderr.
void Note(const std::string& line) { PrintErr(std::string(kTool) + ": " + line + "\n"); }

std::string Lower(std::string text)
{
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// `bytes` in MiB with one decimal, rounded as the build rounds it.
std::string Mebibytes(std::uint64_t bytes)
{
    const std::uint64_t tenths = (bytes * 10 + 524288) / 1048576;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

// Paths are UTF-8 strings in the tools; std::filesystem takes them as such
// only from char8_t (on Windows a plain string would be read in the ANSI
// code page, and a Japanese folder name would not be found).
fs::path FsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

//--- Paths as shown

bool IsSeparator(char c)
{
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// A folder as given, in one separator style: on Windows, where both are
// separators, one given with a backslash gets backslashes throughout; its
// separators at the end go (not the one of a drive's root, "C:\\").
std::string ShownFolder(std::string dir)
{
#ifdef _WIN32
    if (dir.find('\\') != std::string::npos) std::replace(dir.begin(), dir.end(), '/', '\\');
#endif
    while (dir.size() > 1 && IsSeparator(dir.back()) && dir[dir.size() - 2] != ':') dir.pop_back();
    return dir;
}

// `name` in the folder `dir` (ShownFolder), joined with the separator the
// folder uses; a folder given without one gets the system's own.
std::string Join(const std::string& dir, std::string_view name)
{
#ifdef _WIN32
    const char separator = dir.find('/') != std::string::npos ? '/' : '\\';
#else
    const char separator = '/';
#endif
    std::string path = dir;
    if (path.empty() || !IsSeparator(path.back())) path += separator;
    return path.append(name);
}

//--- The game files

std::uint32_t Le32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", unsigned(value));
    return text;
}

// What is wrong with the game's program at `path`: it cannot be opened, or
// it is not a 32-bit x86 Windows program (no "MZ", no "PE\\0\\0" where its
// e_lfanew at 0x3C points, or another machine than 0x14C); "" when it is one.
std::string ProgramProblem(const std::string& path)
{
    const FileHandle file = OpenForReading(path);
    if (file == kNoFile) return path + ": " + Say(Text::CannotOpen, {LastError()});
    std::uint8_t mz[64] = {}, pe[6] = {};
    const bool hasMz = ReadAt(file, 0, mz, sizeof mz) == std::ptrdiff_t(sizeof mz) && mz[0] == 'M' && mz[1] == 'Z';
    const std::uint32_t peAt = hasMz ? Le32(mz + 0x3C) : 0;
    const bool hasPe = hasMz && ReadAt(file, peAt, pe, sizeof pe) == std::ptrdiff_t(sizeof pe) &&
                       std::memcmp(pe, "PE\0\0", 4) == 0;
    CloseFile(file);
    const std::uint32_t machine = std::uint32_t(pe[4]) | std::uint32_t(pe[5]) << 8;
    std::string reason;
    if (!hasMz) {
        reason = Say(Text::ProgramNoMz);
    } else if (!hasPe) {
        reason = Say(Text::ProgramNoPe, {Hex(peAt)});
    } else if (machine != 0x14C) {
        reason = Say(Text::ProgramOtherMachine, {Hex(machine)});
    }
    return reason.empty() ? reason : Say(Text::GameFileNotProgram, {path, reason});
}

bool IsProgramName(std::string_view name) { return name.ends_with(".EXE"); }

// Everything wrong with the game files in `dir` (ShownFolder), one message each.
std::vector<std::string> GameFileProblems(const std::string& dir, const Options& options)
{
    std::error_code error;
    if (dir.empty() || !fs::exists(FsPath(dir), error)) return {Say(Text::GameDirMissing, {dir})};
    if (!fs::is_directory(FsPath(dir), error)) return {Say(Text::GameDirIsFile, {dir})};
    // The names as the folder holds them: the file system's lookup by name
    // ignores case on Windows, its listing does not.
    std::vector<std::string> present;
    for (const auto& entry : fs::directory_iterator(FsPath(dir), error)) present.push_back(Utf8(entry.path().filename()));
    std::sort(present.begin(), present.end());

    std::vector<std::string> problems;
    for (const char* name : kGameFileNames) {
        const std::string path = Join(dir, name);
        if (!std::binary_search(present.begin(), present.end(), std::string(name))) {
            std::string other;
            for (const std::string& entry : present)
                if (Lower(entry) == Lower(name)) other = entry;
            problems.push_back(other.empty() ? Say(Text::GameFileMissing, {path})
                                             : Say(Text::GameFileOtherCase, {path, other, name}));
        } else if (fs::is_directory(FsPath(path), error)) {
            problems.push_back(Say(Text::GameFileIsFolder, {path}));
        } else {
            const std::uint64_t size = fs::file_size(FsPath(path), error);
            if (error) {
                problems.push_back(path + ": " + Say(Text::CannotOpen, {error.message()}));
            } else if (size == 0 && !options.allowEmpty) {
                problems.push_back(Say(Text::GameFileEmpty, {path}));
            } else if (size >= kPackInputLimit) {
                problems.push_back(Say(Text::GameFileBeyondFormat,
                                       {path, std::to_string(size), std::to_string(kPackInputLimit - 1)}));
            } else if (size > kGameFileLimit) {
                problems.push_back(Say(Text::GameFileTooLarge, {path, std::to_string(size),
                                                                std::to_string(kGameFileLimit),
                                                                Mebibytes(kGameFileLimit)}));
            } else if (size > 0 && IsProgramName(name) && !options.allowAnyExe) {
                const std::string problem = ProgramProblem(path);
                if (!problem.empty()) problems.push_back(problem);
            }
        }
    }
    return problems;
}

// The stub to take: the one given, else the one beside this program.
std::string StubPath(const Options& options)
{
    std::string path = options.stub;
    if (path.empty()) path = Utf8(FsPath(ExecutablePath()).parent_path() / kStubName);
    std::error_code error;
    if (!fs::is_regular_file(FsPath(path), error)) Fail(Say(Text::StubMissing, {path}));
    return path;
}

std::string Percent(std::size_t part, std::size_t whole)
{
    if (whole == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * double(part) / double(whole));
    return text;
}

std::string Absolute(const std::string& path) { return Utf8(fs::absolute(FsPath(path)).lexically_normal()); }

int Run(const Options& options)
{
    const std::string dir = ShownFolder(options.gameDir);
    const std::vector<std::string> problems = GameFileProblems(dir, options);
    if (!problems.empty()) {
        for (const std::string& problem : problems) ReportFailure(kTool, problem);
        return kFailureExit;
    }
    std::error_code error;
    if (fs::is_directory(FsPath(options.output), error)) Fail(Say(Text::OutputIsDirectory, {options.output}));
    if (fs::exists(fs::symlink_status(FsPath(options.output), error)) && !options.force)
        Fail(Say(Text::SetupOutputExists, {options.output}));

    // Made now, so that an output folder that cannot take it is said at
    // once; it appears under its name only at Commit.
    OutputFile output(options.output, options.force, nullptr);

    const std::string stubPath = StubPath(options);
    std::vector<std::string> payloadNames(std::begin(kGamePayloadNames), std::end(kGamePayloadNames));
    PeImage stub = [&] {
        try {
            return OpenStub(ReadWholeFile(stubPath), payloadNames);
        } catch (const Exception& e) {
            Fail(stubPath + ": " + e.Message());
        }
    }();

    std::vector<PayloadResource> payloads;
    std::string manifest;
    for (std::size_t i = 0; i < std::size(kGameFileNames); ++i) {
        const std::string path = Join(dir, kGameFileNames[i]);
        const std::string name = kGamePayloadNames[i];
        const Bytes file = ReadWholeFile(path);
        Bytes packed;
        std::string what;
        if (options.payloadDir.empty()) {
            if (options.verbose)
                Note(Say(Text::SetupPacking, {path, name, std::to_string(options.level)}));
            // On the machine's cores, as ybpack packs by default: the same bytes.
            PackOptions settings;
            Check(PackLevelOptions(options.level, settings));
            settings.threads = PackThreadsDefault();
            Check(PackPayload(file, settings, packed), path);
            what = name;
        } else {
            what = Join(ShownFolder(options.payloadDir), name + ".yb");
            if (!fs::is_regular_file(FsPath(what), error)) Fail(Say(Text::PayloadFileMissing, {what}));
            packed = ReadWholeFile(what);
        }
        const Sha256Digest digest = CheckedDigest(path, file, what, packed);
        if (options.verbose) Note(Say(Text::SetupChecked, {name, std::to_string(file.size())}));
        manifest += "input      " + Absolute(path) + "\n";
        manifest += "           " + std::to_string(file.size()) + " bytes, sha256 " + ToHex(digest) + "\n";
        manifest += "           payload " + name + ": " + std::to_string(packed.size()) + " bytes packed, " +
                    Percent(packed.size(), file.size()) + " of the file\n";
        payloads.push_back({name, std::move(packed), digest});
    }

    const Bytes setup = MakeSetup(std::move(stub), std::move(payloads));
    WriteAll(output.Handle(), setup.data(), setup.size());
    output.Commit();
    if (options.verbose) Note(Say(Text::SetupWritten, {options.output, std::to_string(setup.size())}));

    if (!options.quiet) {
        manifest += "output     " + Absolute(options.output) + "\n";
        manifest += "bytes      " + std::to_string(setup.size()) + "\n";
        manifest += "sha256     " + ToHex(Sha256::Of(setup)) + "\n";
        manifest += "signed     no\ntimestamp  no\n";
        manifest += "checks     passed (each payload unpacked to its file, byte for byte)\n";
        PrintOut(manifest);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return RunTool(kTool, argc, argv, [&](const std::vector<std::string>& args) {
        const std::size_t count = args.size();
        Options options;
        const auto usage = [] { Fail(Say(Text::ToolUsage, {Say(Text::SetupUsage)})); };
        for (std::size_t a = 1; a < count; ++a) {
            const std::string arg = args[a];
            const bool hasValue = a + 1 < count;
            if (arg == "-h" || arg == "--help") {
                PrintOut(Say(Text::SetupHelp, {YB_VERSION, Mebibytes(kGameFileLimit)}));
                return 0;
            } else if (arg == "-V" || arg == "--version") {
                PrintOut("ybsetup " YB_VERSION "\n");
                return 0;
            } else if (arg == "-o" && hasValue) {
                options.output = args[++a];
            } else if (arg == "--stub" && hasValue) {
                options.stub = args[++a];
            } else if (arg == "--payloads" && hasValue) {
                options.payloadDir = args[++a];
            } else if (arg == "-f") {
                options.force = true;
            } else if (arg == "-q") {
                options.quiet = true;
            } else if (arg == "-v") {
                options.verbose = true;
            } else if (arg == "--allow-empty") {
                options.allowEmpty = true;
            } else if (arg == "--allow-any-exe") {
                options.allowAnyExe = true;
            } else if (arg.size() == 2 && arg[0] == '-' && arg[1] >= '1' && arg[1] <= '9') {
                options.level = arg[1] - '0';
            } else if (arg.starts_with("-") || !options.gameDir.empty()) {
                usage();
            } else {
                options.gameDir = arg;
            }
        }
        if (options.gameDir.empty() || options.output.empty() || (options.quiet && options.verbose)) usage();
        return Run(options);
    });
}
