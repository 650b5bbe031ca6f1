// ybpack's files: reading inputs, payload inputs that a pipe feeds only as far
// as their header allows, and output files that appear under their name only
// when complete, never replacing a name without -f.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PayloadFormat.h"
#include "Stream.h"

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const std::string& message);

bool IsStdin(const std::string& name);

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

// An input read whole: a file (its status in `status`) or standard input.
struct WholeInput {
    Bytes bytes;
    bool isFile = false;
    struct stat status = {};
};
// Reads `name` whole; `progress` is called with the bytes read so far.
WholeInput ReadInput(const std::string& name, void (*progress)(std::uint64_t done, void* context) = nullptr,
                     void* context = nullptr);

// A payload file to unpack, test or list. A regular file stays where it is
// and is read by the decoder straight into its own buffer; a pipe is read
// only as far as its header allows: the 16 header bytes, then the packed
// length, then one byte to see whether anything follows.
class PayloadInput {
public:
    explicit PayloadInput(const std::string& name);
    PayloadInput(const PayloadInput&) = delete;
    PayloadInput& operator=(const PayloadInput&) = delete;
    ~PayloadInput();

    bool IsFile() const { return regular_; }
    const struct stat& Status() const { return status_; }

    // The header, checked against what the input holds: exactly one payload.
    // From a pipe, the length checks come as the stream is read (Open,
    // Drain), before the decoder sees any item.
    payload::PayloadHeader CheckedHeader() const;

    // A stream over the payload from its first byte (once, for a pipe).
    std::unique_ptr<TStream> Open();
    // Reads a pipe's payload to its end without keeping it; the whole size.
    std::uint64_t Drain();
    // The payload's size in bytes, header included (a pipe's once drained).
    std::uint64_t Size() const { return size_; }

private:
    int fd_ = -1;
    bool ownsFd_ = false;
    bool regular_ = false;
    struct stat status_ = {};
    std::uint64_t size_ = 0;
    std::uint8_t head_[payload::kHeaderSize] = {};
    std::size_t headSize_ = 0;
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
    // takes; nullptr for standard input (0666 less the umask).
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

// Refuses an output name that exists (lstat: a dangling link counts) unless
// `force`, and a directory always; checked again when the output is placed.
void CheckOutputName(const std::string& path, bool force);

// Removes the temporary files `.NAME.ybpack-tmp.XXXXXX` in `dir` that no
// running ybpack holds.
void RemoveStaleTemporaries(const std::string& dir);

// Removes the named temporary being written, if any, from a signal handler.
void RemoveTemporaryOnSignal();
