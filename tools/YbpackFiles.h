// ybpack's payload inputs: a file read where it lies, or a pipe read only as
// far as its header allows. The plumbing every tool shares (reading whole,
// output files, the failure path) is in common/ToolSupport.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "PayloadFormat.h"
#include "base/Stream.h"
#include "ToolSupport.h"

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
    const FileStatus& Status() const { return status_; }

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
    FileHandle file_ = kNoFile;
    bool ownsFile_ = false;
    bool regular_ = false;
    FileStatus status_ = {};
    std::uint64_t size_ = 0;
    std::uint8_t head_[payload::kHeaderSize] = {};
    std::size_t headSize_ = 0;
};
