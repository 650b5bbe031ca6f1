// What every tool needs once: the one way out on failure (a line
// "TOOL: fault" on stderr, exit code 1), reading an input whole, writing a
// file whole in one step, a stream that keeps nothing, and little-endian
// numbers. The texts are in ToolTexts.cpp; what differs between the systems
// (handles, output files that appear under their name only when complete)
// is in Platform.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"
#include "Sha256.h"
#include "base/Stream.h"

using Bytes = std::vector<std::uint8_t>;

//--- Failure

// The exit code of every tool that failed.
inline constexpr int kFailureExit = 1;

// Raises the fault `message` (an Exception), to be reported by RunTool or
// the tool's own loop.
[[noreturn]] void Fail(const std::string& message);

// Raises the words of the core's failure `error` (CoreErrorText), after
// "WHERE: " when `where` is given; nothing when nothing failed.
void Check(const TError& error, std::string_view where = {});

// Prints "TOOL: line" on stderr; returns kFailureExit.
int ReportFailure(std::string_view tool, std::string_view line);

// Chooses the texts' language from the locale, sees that an interrupted run
// takes a named temporary with it, and runs `body` on the arguments (UTF-8,
// the program's name first): its result is the exit code; a fault it raises
// is reported as "TOOL: fault" and gives kFailureExit.
int RunTool(std::string_view tool, int argc, char** argv,
            const std::function<int(const std::vector<std::string>& args)>& body);

// Writes the text to standard output or standard error.
void PrintOut(std::string_view text);
void PrintErr(std::string_view text);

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

//--- Inputs

bool IsStdin(const std::string& name);

// Opens an input ("-": standard input) for reading, its status in `status`;
// directories are refused.
FileHandle OpenInput(const std::string& name, FileStatus& status);

// Reads up to `count` bytes, fewer only at the end of the data.
std::size_t ReadUpTo(FileHandle file, std::uint8_t* buffer, std::size_t count);

// An input read whole: a file (its status in `status`) or standard input.
struct WholeInput {
    Bytes bytes;
    bool isFile = false;
    FileStatus status = {};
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

// Writes to a file it does not own; a failure raises.
class TFdStream final : public TStream {
public:
    explicit TFdStream(FileHandle file) : file_(file) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        WriteAll(file_, static_cast<const std::uint8_t*>(buffer), count);
        return count;
    }

private:
    FileHandle file_;  // not owned
};

// Writes `bytes` to `path` as one OutputFile that replaces what is there.
void WriteFileAtomically(const std::string& path, const Bytes& bytes);

