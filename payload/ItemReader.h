// One item of a packed stream at a time, every byte it needs checked against
// the stream's end: for the tools and tests that walk a stream item by item.
// The decoder keeps its own loop, which is written for speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "payload/PayloadFormat.h"

namespace payload {

// The kinds of item, as PayloadFormat.h spells their bytes.
enum class ItemKind : std::uint8_t { Literal, Run, Short, Near, Far };

struct Item {
    std::uint16_t length = 0;    // output bytes, 1..4096
    std::uint16_t distance = 0;  // how far back a match copies from; 0 for literals and runs
    ItemKind kind = ItemKind::Literal;
};

//--- Coded items: the tag byte and the bytes behind it

// How many bytes follow tag `tag` in its item: a literal run's bytes, a
// near match's one, a far match's two; none for a short match.
inline std::size_t CodedItemExtraBytes(unsigned tag)
{
    if (tag < 0x80) return (tag & 3) == 3 ? (tag >> 2) + kLiteralRunMin : 0;
    return tag < 0xC0 ? 1 : 2;
}

// The coded item of tag `tag`, whose CodedItemExtraBytes(tag) bytes start
// at `rest`. The decoder's group loop reads the same fields at speed.
inline Item DecodeCodedItem(unsigned tag, const std::uint8_t* rest)
{
    if (tag < 0x80) {
        if ((tag & 3) == 3) return {std::uint16_t((tag >> 2) + kLiteralRunMin), 0, ItemKind::Run};
        return {std::uint16_t((tag & 3) + kShortLengthMin), std::uint16_t((tag >> 2) + 1), ItemKind::Short};
    }
    const unsigned b = rest[0];
    if (tag < 0xC0)
        return {std::uint16_t((b & 0x0F) + kNearLengthMin), std::uint16_t(((tag & 0x3F) << 4) + (b >> 4) + 1),
                ItemKind::Near};
    const unsigned c = rest[1];
    const unsigned length = c == 0xFF ? kFarLength4096 : c == 0xFE ? kFarLength1024 : c + kFarLengthMin;
    return {std::uint16_t(length), std::uint16_t(((tag & 0x3F) << 8) + b + 1), ItemKind::Far};
}

//--- ItemReader

// Reads the items of an item stream (the bytes after the header) in order.
// A group's flag byte is fetched when its first item is read; a flag byte
// past the end of the stream counts as 0, as the decoder's zeroed spare bytes
// do, so the item it governs overruns.
class ItemReader {
public:
    // The stream must outlive the reader.
    explicit ItemReader(std::span<const std::uint8_t> stream) : stream_(stream) {}

    // Reads the next item into `item` and returns true; returns false when
    // the item, or the flag byte it needs, lies beyond the stream's end (the
    // reader is then spent). A literal's or a run's bytes are the `length`
    // bytes before Position(). Never reads outside the stream.
    bool Next(Item& item);

    // The stream offset just past the last item read (0 before the first).
    std::size_t Position() const { return end_; }
    // The flag bits of the current group that follow the last item read, in
    // the low bits; 0 when the group is full or nothing was read.
    unsigned UnusedFlagBits() const { return flags_ & (0xFFu >> bit_); }
    // Whether the last item read completed a group of eight.
    bool GroupFull() const { return bit_ == 8; }

private:
    std::span<const std::uint8_t> stream_;  // not owned
    std::size_t pos_ = 0;                   // the next byte to read
    std::size_t end_ = 0;                   // past the last item read
    unsigned flags_ = 0;                    // the current group's flag byte
    int bit_ = 8;                           // items of the current group read so far
};

}  // namespace payload
