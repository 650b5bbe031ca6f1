// The one plain decoder of the tests: a payload decoded item by item as its
// format describes it, on the checked item reader, with none of the
// decoder's speed. What it gives is what the decoder must give: the same
// bytes in writes of the same sizes, the same report, or the same fault.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <vector>

#include "ItemReader.h"
#include "PayloadFormat.h"

namespace testing_support {

// Why a decode stops short.
enum class Fault {
    None,
    ShortSource,    // the source ends inside the header or the item stream
    PackedTooLong,  // a packed length of 2^31 or more
    Overrun,        // an item needs bytes beyond the packed length
    BeforeStart,    // a match reaches before the first byte produced
};

inline std::ostream& operator<<(std::ostream& os, Fault fault)
{
    static const char* const names[] = {"none", "short source", "packed length 2^31 or more", "overrun",
                                        "match before the start"};
    return os << names[int(fault)];
}

struct ItemCounts {
    std::size_t literals = 0, runs = 0, shorts = 0, nears = 0, fars = 0;
};

struct ReferenceOutcome {
    std::vector<std::uint8_t> bytes;   // everything written to the target, in order
    std::vector<std::size_t> writes;   // the size of each write
    Fault fault = Fault::None;
    // What the decoder reports, after a decode without fault (zeros after one).
    std::int64_t items = 0;
    std::int64_t consumed = 0;         // stream bytes up to the end of the last item
    bool endsOnFullGroup = false;
    ItemCounts counts;                 // items of each kind
    unsigned unusedFlagBits = 0;       // the last group's flag bits after its last item
};

// Decodes `payload`; the output leaves in 1 MiB writes each time 2 MiB wait,
// the rest in one write at the end, as through the decoder's window.
inline ReferenceOutcome ReferenceDecode(std::span<const std::uint8_t> payload)
{
    using namespace payload;
    ReferenceOutcome o;
    if (payload.size() < kHeaderSize) {
        o.fault = Fault::ShortSource;
        return o;
    }
    std::uint8_t headerBytes[kHeaderSize];
    std::memcpy(headerBytes, payload.data(), kHeaderSize);
    const PayloadHeader header = ParseHeader(headerBytes);
    if (header.packedLength > 0x7FFFFFFFu) {
        o.fault = Fault::PackedTooLong;
        return o;
    }
    if (payload.size() - kHeaderSize < header.packedLength) {
        o.fault = Fault::ShortSource;
        return o;
    }
    const std::span<const std::uint8_t> stream = payload.subspan(kHeaderSize, header.packedLength);
    const auto unpacked = std::int64_t(std::int32_t(header.unpackedLength));  // 2^31 and more: negative

    std::vector<std::uint8_t> out;  // every byte produced
    std::size_t written = 0;
    auto write = [&](std::size_t count) {
        o.bytes.insert(o.bytes.end(), out.begin() + std::ptrdiff_t(written),
                       out.begin() + std::ptrdiff_t(written + count));
        o.writes.push_back(count);
        written += count;
    };
    // A fault keeps what was written before it, and no report.
    auto fault = [&](Fault what) {
        ReferenceOutcome f;
        f.bytes = std::move(o.bytes);
        f.writes = std::move(o.writes);
        f.fault = what;
        return f;
    };
    ItemReader reader(stream);
    Item item;
    while (std::int64_t(out.size()) < unpacked) {
        if (!reader.Next(item)) return fault(Fault::Overrun);
        if (item.kind == ItemKind::Literal || item.kind == ItemKind::Run) {
            const std::uint8_t* bytes = stream.data() + reader.Position() - item.length;
            out.insert(out.end(), bytes, bytes + item.length);
        } else {
            if (item.distance > out.size()) return fault(Fault::BeforeStart);
            // Byte by byte in increasing order: a distance below the length repeats the last bytes.
            const std::size_t at = out.size();
            out.resize(at + item.length);
            for (std::size_t i = at; i < at + item.length; ++i) out[i] = out[i - item.distance];
        }
        ++o.items;
        switch (item.kind) {
        case ItemKind::Literal: ++o.counts.literals; break;
        case ItemKind::Run: ++o.counts.runs; break;
        case ItemKind::Short: ++o.counts.shorts; break;
        case ItemKind::Near: ++o.counts.nears; break;
        case ItemKind::Far: ++o.counts.fars; break;
        }
        if (out.size() - written >= kWindowFlushThreshold) write(kWindowFlushSize);
    }
    if (out.size() > written) write(out.size() - written);
    o.consumed = std::int64_t(reader.Position());
    o.endsOnFullGroup = o.items > 0 && reader.GroupFull();
    o.unusedFlagBits = reader.UnusedFlagBits();
    return o;
}

}  // namespace testing_support
