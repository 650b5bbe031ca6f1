// The fewest bytes that any payload of some data can take: a reference parse
// against which the packer is measured. It shares only the packer's byte
// comparison (CommonLength), none of its search or parse, and is slow on
// purpose where that keeps it simple.
//
// Why a parse by bits gives the true minimum: a payload is 16 header bytes,
// the items' own bytes B and one flag byte for each group of eight items,
// ceil(N / 8) for N items (the last group is started by its first item and
// the stream ends on its last one). Since B is whole, the stream takes
// B + ceil(N / 8) = ceil((8 B + N) / 8) bytes: a rising function of the bit
// count 8 B + N, in which every item costs its own bytes times eight plus one
// bit. A parse with the fewest bits therefore has the fewest bytes.
//
// Which items exist at a position depends only on the longest repeat within
// each reach of distances (1..32, 1..1024, 1..16384): a repeat of length L at
// distance d is also one of every shorter length at d, and an item's size
// depends on its kind alone, never on its distance.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace minimum {

// The longest repeats at one position, each capped at the longest length
// its kind of item can carry: distances 1..32 up to 4 bytes (short
// matches), 1..1024 up to 18 (near), 1..16384 up to 4096 (far). A repeat
// may overlap the position itself. 0 where there is none of at least 2
// (short) or 3 (near, far) bytes.
struct Repeats {
    std::uint8_t shortLength = 0;
    std::uint8_t nearLength = 0;
    std::uint16_t farLength = 0;
    bool operator==(const Repeats&) const = default;
};

// The repeats at `pos`, by comparing it with every distance: slow, for
// checking the other way.
Repeats RepeatsByScan(std::span<const std::uint8_t> data, std::size_t pos);

// The same from the suffixes sorted by their first 4096 bytes: within a set
// of positions, the longest common prefix with a suffix is met at its
// nearest neighbours in sorted order. A few seconds per megabyte.
std::vector<Repeats> RepeatsBySorting(std::span<const std::uint8_t> data);

// The payload size (header included) of the cheapest parse that the
// repeats allow, by a dynamic programme over positions with every item
// that can start at each.
std::uint64_t CheapestPayloadSize(std::span<const Repeats> repeats);

// The fewest bytes any payload of `data` can take.
std::uint64_t MinimumPayloadSize(std::span<const std::uint8_t> data);

}  // namespace minimum
