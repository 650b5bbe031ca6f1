// What every host tool needs once: the one way out on failure (a line
// "TOOL: fault" on stderr, exit code 1), reading an input whole, output files
// that appear under their name only when complete, a stream that keeps
// nothing, and little-endian numbers. The texts are in ToolTexts.cpp.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Sha256.h"
#include "Stream.h"

using Bytes = std::vector<std::uint8_t>;

//--- Failure

// The exit code of every tool that failed.
inline constexpr int kFailureExit = 1;

// Raises the fault `message` (an Exception), to be reported by RunTool or
// the tool's own loop.
[[noreturn]] void Fail(const std::string& message);

// The system's reason for the last failed call (errno), as text.
std::string Errno();

// Prints "TOOL: line" on stderr; returns kFailureExit.
int ReportFailure(std::string_view tool, std::string_view line);

// Chooses the texts' language from the locale, sees that a signal takes a
// named temporary with it, and runs `body`: its result is the exit code; a
// fault it raises is reported as "TOOL: fault" and gives kFailureExit.
int RunTool(std::string_view tool, const std::function<int()>& body);

// Sees that SIGINT, SIGTERM, SIGHUP and SIGPIPE take the named temporary
// being written with them, then end the process as the signal would.
void RemoveTemporaryOnSignals();

// The full path of the running program's own file.
std::string ExecutablePath();

//--- Numbers and streams

// Appends `value` little-endian, in two or four bytes.
inline void Put16(Bytes& out, std::uint32_t value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

inline void Put32(Bytes& out, std::uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Counts what is written and keeps nothing.
class TNullStream final : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void*, std::size_t count) override
    {
        written_ += count;
        return count;
    }
    std::uint64_t Written() const { return written_; }

private:
    std::uint64_t written_ = 0;
};

//--- Inputs

bool IsStdin(const std::string& name);

// Opens an input ("-": standard input) for reading, its status in `status`;
// directories are refused.
int OpenInput(const std::string& name, struct stat& status);

// Reads up to `count` bytes, fewer only at the end of the data.
std::size_t ReadUpTo(int fd, std::uint8_t* buffer, std::size_t count);

// An input read whole: a file (its status in `status`) or standard input.
struct WholeInput {
    Bytes bytes;
    bool isFile = false;
    struct stat status = {};
};
// Reads `name` whole (below 2^31 bytes); `progress` is called with the bytes
// read so far.
WholeInput ReadInput(const std::string& name, void (*progress)(std::uint64_t done, void* context) = nullptr,
                     void* context = nullptr);

// The bytes of the file `path`, faults named with the path.
Bytes ReadWholeFile(const std::string& path);

// The SHA-256 of `file` (named `fileName` in faults), once the payload
// `packed` (named `payloadName`) is shown to unpack to exactly its bytes:
// the digest resource SETUP.exe checks the unpacked bytes against. Raises,
// naming the payload, when it is broken, has bytes behind its items' end or
// gives other bytes.
Sha256Digest CheckedDigest(const std::string& fileName, const Bytes& file, const std::string& payloadName,
                           const Bytes& packed);

//--- Outputs

// Writes all of `bytes` or raises with the system's reason. A closed pipe
// ends the process as SIGPIPE would, quietly.
void WriteAll(int fd, const std::uint8_t* bytes, std::size_t count);

// Writes to a file descriptor it does not own; a failure raises.
class TFdStream final : public TStream {
public:
    explicit TFdStream(int fd) : fd_(fd) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        WriteAll(fd_, static_cast<const std::uint8_t*>(buffer), count);
        return count;
    }

private:
    int fd_;  // not owned
};

// An output file that appears under its name only when Commit succeeds.
// While it is written it is an unnamed file in the output's folder (or,
// where the file system has none, a locked `.NAME.ybpack-tmp.XXXXXX`); the
// name is given in one step that refuses an existing name without `force`
// and replaces it (a symbolic link itself, never its target) with it. Stale
// temporaries of killed runs in that folder, held by nobody, are removed.
class OutputFile {
public:
    // `like`: the input whose permissions and modification time the output
    // takes; nullptr for 0666 less the umask.
    OutputFile(const std::string& path, bool force, const struct stat* like);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    int Fd() const { return fd_; }
    // Flushes the bytes to the disk (before an input is removed).
    void Sync();
    void Commit();

private:
    void PlaceNamed();
    void PlaceUnnamed();

    std::string path_;
    std::string dir_;
    bool force_;
    bool unnamed_ = false;  // an O_TMPFILE file, linked in at Commit
    struct stat like_ = {};
    bool hasLike_ = false;
    int fd_ = -1;  // owned
};

// Writes `bytes` to `path` as one OutputFile that replaces what is there.
void WriteFileAtomically(const std::string& path, const Bytes& bytes);

// Refuses an output name that exists (lstat: a dangling link counts) unless
// `force`, and a directory always; checked again when the output is placed.
void CheckOutputName(const std::string& path, bool force);

// Removes the temporary files `.NAME.ybpack-tmp.XXXXXX` in `dir` that no
// running tool holds.
void RemoveStaleTemporaries(const std::string& dir);
