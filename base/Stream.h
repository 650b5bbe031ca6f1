// Byte streams: the source and target of a decode. A concrete stream moves
// as many bytes as it can; ReadBuffer and WriteBuffer insist on all of them
// and report a short transfer as a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Error.h"

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Moves up to `count` bytes and returns how many it moved (0 at the end
    // of the data or when the medium refuses more).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;

    // Reads exactly `count` bytes; TErrorKind::ReadError when fewer come.
    // A count of 0 does not call Read.
    TError ReadBuffer(void* buffer, std::size_t count);
    // Writes exactly `count` bytes; TErrorKind::WriteError when the stream
    // takes fewer. A count of 0 does not call Write.
    TError WriteBuffer(const void* buffer, std::size_t count);
};

// Reads from bytes it does not own. The bytes must outlive the stream.
class TBytesReadStream final : public TStream {
public:
    explicit TBytesReadStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    explicit TBytesReadStream(std::vector<std::uint8_t>&&) = delete;  // would dangle
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::size_t Position() const { return position_; }

private:
    std::span<const std::uint8_t> bytes_;  // not owned
    std::size_t position_ = 0;
};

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

// Appends everything written to a byte vector it owns.
class TBytesWriteStream final : public TStream {
public:
    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    std::vector<std::uint8_t> TakeBytes() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};
