// The packer's output side: items written under their flag bytes, and what
// each kind of item costs in the stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "payload/ItemReader.h"
#include "payload/PayloadFormat.h"

namespace payload {

// Every item costs its flag bit plus its bytes; nothing is entropy coded, so
// these are exact sizes in bits.
inline constexpr std::uint32_t kLiteralBits = 1 + 8;
inline constexpr std::uint32_t kShortBits = 1 + 8;
inline constexpr std::uint32_t kNearBits = 1 + 16;
inline constexpr std::uint32_t kFarBits = 1 + 24;
constexpr std::uint32_t RunBits(int length) { return 1 + 8 + 8 * std::uint32_t(length); }

// Appends items to a byte vector it does not own. A flag byte is only
// started by the item that needs it, so a stream whose last group is full
// ends right after its last item.
class ItemWriter {
public:
    explicit ItemWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    // Writes `item`, whose output bytes start at `bytes` (read for a literal
    // and a run only). The item must be one the format can carry: lengths
    // and distances within its kind's range.
    void Put(const Item& item, const std::uint8_t* bytes);

    // Writes the `count` bytes at `bytes` as plainly coded literals: runs of
    // 40 while they last, one run for a rest of 10 or more, single bytes below.
    void PutLiterals(const std::uint8_t* bytes, std::size_t count);

private:
    std::vector<std::uint8_t>& out_;  // not owned
    std::size_t flagAt_ = 0;          // the current group's flag byte in out_
    int count_ = kGroupItems;         // items in the current group
};

}  // namespace payload
