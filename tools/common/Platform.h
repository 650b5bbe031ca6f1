// The operating system under the host tools, in one place: files and
// standard streams by handle, the command line as UTF-8, the language of the
// user, text on a console, and output files that appear under their name
// only when complete. PlatformPosix.cpp and PlatformWindows.cpp implement
// it; the build takes the one of its system. Every path is UTF-8 here;
// the Windows side speaks UTF-16 to the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

//--- Handles and status

// An open file or standard stream: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kNoFile = -1;

FileHandle StdinHandle();
FileHandle StdoutHandle();
FileHandle StderrHandle();

// What the tools need to know of a file.
struct FileStatus {
    bool regular = false;
    bool directory = false;
    std::uint64_t size = 0;
    // Identity: two names of one file have the same pair.
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    // What an output takes over from its input: the POSIX permission bits
    // and times (nanoseconds since 1970); on Windows only the last-write
    // time (a FILETIME) is kept.
    std::uint32_t mode = 0;
    std::int64_t accessTime = 0;
    std::int64_t writeTime = 0;
};

// The system's reason for the last failed call, as text.
std::string LastError();

//--- Process

// The program's arguments, UTF-8, the program's name first.
std::vector<std::string> ToolArguments(int argc, char** argv);

// The full path of the running program's own file.
std::string ExecutablePath();

// True when the user's language is Japanese: LC_ALL, LC_MESSAGES or LANG
// (the first that is set and not empty) names it ("ja", "ja_JP.UTF-8", ...);
// on Windows, when none is set, the user's interface language.
bool UserLanguageIsJapanese();

// The named temporary being written goes when the run is interrupted
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE; Ctrl-C or Ctrl-Break on a console),
// and the process ends as it would have.
void RemoveTemporaryOnInterrupt();

//--- Files

// Opens `path` for reading (directories too, so that they can be named as
// such); kNoFile with the reason in LastError.
FileHandle OpenForReading(const std::string& path);
void CloseFile(FileHandle file);
bool GetStatus(FileHandle file, FileStatus& status);
// The status of the file a name leads to.
bool GetPathStatus(const std::string& path, FileStatus& status);
// Whether two names lead to one file.
bool IsSameFile(const std::string& a, const std::string& b);
bool IsTerminal(FileHandle file);

// Reads up to `count` bytes (at `offset` for ReadAt); 0 at the end, -1 on
// a failure (LastError).
std::ptrdiff_t ReadSome(FileHandle file, void* buffer, std::size_t count);
std::ptrdiff_t ReadAt(FileHandle file, std::uint64_t offset, void* buffer, std::size_t count);

// Writes all of `bytes` or raises with the system's reason. A closed pipe
// ends the process quietly, the named temporary removed: on POSIX as
// SIGPIPE would (status 141 in a shell), on Windows with exit code 1.
void WriteAll(FileHandle file, const std::uint8_t* bytes, std::size_t count);

// Writes UTF-8 text: to a Windows console as UTF-16, elsewhere as it is.
void WriteText(FileHandle file, std::string_view text);

bool RemoveFile(const std::string& path);
// True when the folder is there afterwards, made now or before.
bool MakeDirectory(const std::string& path);

// Where the folder part of `path` ends (after its last separator; 0 for a
// bare name).
std::size_t FolderPartLength(const std::string& path);

//--- Outputs

// An output file that appears under its name only when Commit succeeds.
// While it is written it is a temporary beside the target (on Linux an
// unnamed file where the file system allows, else `.NAME.ybpack-tmp.XXXXXX`
// held while it is written); the name is given in one step that refuses an
// existing name without `force` and replaces it (a symbolic link itself,
// never its target) with it. Stale temporaries of killed runs in that
// folder, held by nobody, are removed.
class OutputFile {
public:
    // `like`: the input whose permissions and times the output takes;
    // nullptr for the system's defaults (0666 less the umask on POSIX).
    OutputFile(const std::string& path, bool force, const FileStatus* like);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    FileHandle Handle() const { return file_; }
    // Flushes the bytes to the disk (before an input is removed).
    void Sync();
    void Commit();

private:
    void PlaceNamed();
    void PlaceUnnamed();  // Linux only

    std::string path_;
    std::string dir_;
    bool force_;
    bool unnamed_ = false;  // Linux: an O_TMPFILE file, linked in at Commit
    FileStatus like_ = {};
    bool hasLike_ = false;
    FileHandle file_ = kNoFile;  // owned
};

// Refuses an output name that exists (a dangling link counts) unless
// `force`, and a directory always; checked again when the output is placed.
void CheckOutputName(const std::string& path, bool force);

// Removes the temporary files `.NAME.ybpack-tmp.XXXXXX` in `dir` that no
// running tool holds.
void RemoveStaleTemporaries(const std::string& dir);

//--- Shared by both sides (ToolSupport.cpp)

// `dir` + ".BASE.ybpack-tmp." + six random letters and digits.
std::string TemporaryName(const std::string& dir, const std::string& base);
bool IsTemporaryName(std::string_view name);
// The locale's variables' verdict: 1 Japanese, 0 another language, -1 none set.
int LocaleVariablesSayJapanese();
