// The one payload encoder of the tests and the fuzzers' seeds: a stream
// spelt out item by item through the packer's item writer, a header that
// may lie about the lengths, and a source stream that counts how often the
// decoder reads it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "ItemReader.h"
#include "ItemWriter.h"
#include "PayloadFormat.h"
#include "Stream.h"

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

// Writes an item stream: flag bytes MSB first, one bit per item. Lengths and
// distances must be ones the format can carry.
class PayloadEncoder {
public:
    PayloadEncoder() = default;
    PayloadEncoder(const PayloadEncoder&) = delete;  // the writer points into stream_
    PayloadEncoder& operator=(const PayloadEncoder&) = delete;

    PayloadEncoder& Literal(std::uint8_t byte) { return Put({1, 0, payload::ItemKind::Literal}, &byte); }
    PayloadEncoder& Literals(const std::string& text)
    {
        for (char c : text) Literal(std::uint8_t(c));
        return *this;
    }
    PayloadEncoder& Run(const std::string& text)  // literal run of 9..40 bytes
    {
        return Put({std::uint16_t(text.size()), 0, payload::ItemKind::Run},
                   reinterpret_cast<const std::uint8_t*>(text.data()));
    }
    PayloadEncoder& Short(int distance, int length) { return Match(payload::ItemKind::Short, distance, length); }
    PayloadEncoder& Near(int distance, int length) { return Match(payload::ItemKind::Near, distance, length); }
    PayloadEncoder& Far(int distance, int length) { return Match(payload::ItemKind::Far, distance, length); }
    // `item`, whose output bytes (read for a literal or a run) start at `bytes`.
    PayloadEncoder& Put(const payload::Item& item, const std::uint8_t* bytes)
    {
        writer_.Put(item, bytes);
        return *this;
    }
    PayloadEncoder& Raw(std::uint8_t byte)  // a byte outside any item, e.g. a trailing flag byte
    {
        stream_.push_back(byte);
        return *this;
    }

    // The payload: header declaring `unpacked` (and the stream's own length
    // unless `packed` says otherwise), then the stream.
    Bytes Payload(std::uint32_t unpacked, std::int64_t packed = -1) const
    {
        const auto p = packed < 0 ? std::uint32_t(stream_.size()) : std::uint32_t(packed);
        std::uint8_t header[payload::kHeaderSize];
        payload::WriteHeader(payload::MakeHeader(p, unpacked), header);
        Bytes out(sizeof header + stream_.size());
        std::memcpy(out.data(), header, sizeof header);
        std::copy(stream_.begin(), stream_.end(), out.begin() + sizeof header);
        return out;
    }

private:
    PayloadEncoder& Match(payload::ItemKind kind, int distance, int length)
    {
        return Put({std::uint16_t(length), std::uint16_t(distance), kind}, nullptr);
    }

    Bytes stream_;
    payload::ItemWriter writer_{stream_};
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
