// ybpack's payload inputs (YbpackFiles.h): a regular file read where it
// lies, a pipe read only as far as the payload's header allows.
#include "YbpackFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ToolFailure.h"
#include "ToolTexts.h"

namespace {

//--- Payload sources

// Reads a regular file where it lies, from its first byte, without holding it.
class TFileSource final : public TStream {
public:
    explicit TFileSource(FileHandle file) : file_(file) {}
    std::size_t Read(void* buffer, std::size_t count) override
    {
        auto* b = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            const std::ptrdiff_t n = ReadAt(file_, offset_, b + done, count - done);
            if (n < 0) Fail(Say(Text::ReadError, {LastError()}));
            if (n == 0) break;
            done += std::size_t(n);
            offset_ += std::uint64_t(n);
        }
        return done;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }

private:
    FileHandle file_;  // not owned
    std::uint64_t offset_ = 0;
};

// A payload arriving through a pipe: the header already read, then the
// packed length from the pipe, never more; an early end or a byte behind
// the payload raises as soon as it is seen, before any item is decoded.
class TPipeSource final : public TStream {
public:
    TPipeSource(FileHandle file, const std::uint8_t (&head)[payload::kHeaderSize]) : file_(file), head_(head)
    {
        packed_ = payload::ParseHeader(head).packedLength;
        end_ = payload::kHeaderSize + std::uint64_t(packed_);
    }
    std::size_t Read(void* buffer, std::size_t count) override
    {
        auto* b = static_cast<std::uint8_t*>(buffer);
        std::size_t done = 0;
        while (done < count && position_ < end_) {
            std::size_t n;
            if (position_ < payload::kHeaderSize) {
                n = std::size_t(std::min<std::uint64_t>(count - done, payload::kHeaderSize - position_));
                std::memcpy(b + done, head_ + position_, n);
            } else {
                n = ReadUpTo(file_, b + done, std::size_t(std::min<std::uint64_t>(count - done, end_ - position_)));
                if (n == 0)
                    Fail(Say(Text::PayloadCutShort,
                             {std::to_string(packed_), std::to_string(position_ - payload::kHeaderSize)}));
            }
            done += n;
            position_ += n;
            if (position_ == end_) {
                std::uint8_t extra;
                if (ReadUpTo(file_, &extra, 1) != 0) Fail(Say(Text::TrailingData));
            }
        }
        return done;
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::uint64_t End() const { return end_; }

private:
    FileHandle file_;            // not owned
    const std::uint8_t* head_;   // the header bytes, not owned
    std::uint32_t packed_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace

//--- PayloadInput

PayloadInput::PayloadInput(const std::string& name)
{
    file_ = OpenInput(name, status_);
    ownsFile_ = file_ != StdinHandle();
    regular_ = status_.regular;
    if (regular_) {
        size_ = status_.size;
        TFileSource head(file_);
        headSize_ = head.Read(head_, sizeof head_);
    } else {
        headSize_ = ReadUpTo(file_, head_, sizeof head_);
        size_ = headSize_;
    }
}

PayloadInput::~PayloadInput()
{
    if (ownsFile_) CloseFile(file_);
}

payload::PayloadHeader PayloadInput::CheckedHeader() const
{
    if (headSize_ < payload::kHeaderSize) Fail(Say(Text::NotPayloadShort, {std::to_string(size_)}));
    if (head_[0] != payload::kMagic0 || head_[1] != payload::kMagic1) Fail(Say(Text::NotPayloadMagic));
    const payload::PayloadHeader header = payload::ParseHeader(head_);
    const std::uint32_t packed = header.packedLength;
    // The decoder's rule too, here before a pipe is read that far.
    if (packed > 0x7FFFFFFFu) Fail(Say(Text::PackedTooLong));
    const std::uint64_t want = std::uint64_t(payload::kHeaderSize) + packed;
    if (regular_ && size_ < want)
        Fail(Say(Text::PayloadCutShort, {std::to_string(packed), std::to_string(size_ - payload::kHeaderSize)}));
    if (regular_ && size_ > want) Fail(Say(Text::TrailingBytes, {std::to_string(size_ - want)}));
    return header;
}

std::unique_ptr<TStream> PayloadInput::Open()
{
    if (regular_) return std::make_unique<TFileSource>(file_);
    auto source = std::make_unique<TPipeSource>(file_, head_);
    size_ = source->End();
    return source;
}

std::uint64_t PayloadInput::Drain()
{
    if (regular_) return size_;
    const std::unique_ptr<TStream> source = Open();
    std::uint8_t chunk[1 << 16];
    while (source->Read(chunk, sizeof chunk) == sizeof chunk) {
    }
    return size_;
}
