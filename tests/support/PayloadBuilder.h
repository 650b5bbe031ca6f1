// Hand-made payloads for the decoder's tests and the fuzzers' seeds: an
// item writer that spells a stream out item by item, and a source stream
// that counts how often the decoder reads it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "PayloadFormat.h"
#include "Stream.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// Writes an item stream: flag bytes MSB first, one bit per item.
class ItemWriter {
public:
    ItemWriter& Literal(std::uint8_t byte) { return Item(false, {byte}); }
    ItemWriter& Literals(const std::string& text)
    {
        for (char c : text) Literal(std::uint8_t(c));
        return *this;
    }
    ItemWriter& Run(const std::string& text)  // literal run of 9..40 bytes
    {
        Bytes item{std::uint8_t(((text.size() - 9) << 2) | 3)};
        item.insert(item.end(), text.begin(), text.end());
        return Item(true, item);
    }
    ItemWriter& Short(int distance, int length)
    {
        return Item(true, {std::uint8_t(((distance - 1) << 2) | (length - 2))});
    }
    ItemWriter& Near(int distance, int length)
    {
        const int d = distance - 1;
        return Item(true, {std::uint8_t(0x80 | (d >> 4)), std::uint8_t(((d & 15) << 4) | (length - 3))});
    }
    ItemWriter& Far(int distance, int length)
    {
        const int d = distance - 1;
        const int c = length == 4096 ? 0xFF : length == 1024 ? 0xFE : length - 3;
        return Item(true, {std::uint8_t(0xC0 | (d >> 8)), std::uint8_t(d & 0xFF), std::uint8_t(c)});
    }
    ItemWriter& Raw(std::uint8_t byte)  // a byte outside any item, e.g. a trailing flag byte
    {
        bytes_.push_back(byte);
        return *this;
    }
    // The payload: header declaring `unpacked` (and the stream's own length
    // unless `packed` says otherwise), then the stream.
    Bytes Payload(std::uint32_t unpacked, std::int64_t packed = -1) const
    {
        const auto p = packed < 0 ? std::uint32_t(bytes_.size()) : std::uint32_t(packed);
        std::uint8_t header[payload::kHeaderSize];
        payload::WriteHeader(payload::MakeHeader(p, unpacked), header);
        Bytes out(sizeof header + bytes_.size());
        std::memcpy(out.data(), header, sizeof header);
        std::copy(bytes_.begin(), bytes_.end(), out.begin() + sizeof header);
        return out;
    }

private:
    ItemWriter& Item(bool coded, const Bytes& item)
    {
        if (bit_ == 0) {
            flagAt_ = bytes_.size();
            bytes_.push_back(0);
        }
        if (coded) bytes_[flagAt_] |= std::uint8_t(0x80 >> bit_);
        bit_ = (bit_ + 1) % 8;
        bytes_.insert(bytes_.end(), item.begin(), item.end());
        return *this;
    }
    Bytes bytes_;
    std::size_t flagAt_ = 0;
    int bit_ = 0;
};

// A source that counts its reads.
class TCountingSource final : public TStream {
public:
    explicit TCountingSource(std::span<const std::uint8_t> bytes) : inner_(bytes) {}
    std::size_t Read(void* buffer, std::size_t count) override
    {
        ++reads;
        return inner_.Read(buffer, count);
    }
    std::size_t Write(const void*, std::size_t) override { return 0; }
    std::size_t Position() const { return inner_.Position(); }
    int reads = 0;

private:
    TBytesReadStream inner_;
};

}  // namespace testing_support
