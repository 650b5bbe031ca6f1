// What the match finders report, and the byte comparisons and hashes they
// share. Results never depend on the host's byte order.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "payload/PayloadFormat.h"

namespace payload {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "CommonLength reads words in one of the two byte orders");

// Positions in the window of 16384, by position mod 16384.
inline constexpr int kWindowMask = kFarDistanceMax - 1;
static_assert((kFarDistanceMax & kWindowMask) == 0, "the window must be a power of two");

// The longest repeat of each distance class at one position. A shorter
// prefix of a repeat is a repeat too, so these three describe every match
// an item can carry there.
struct Candidates {
    int shortLength = 0, shortDistance = 0;  // distance 1..32, length capped at 4
    int nearLength = 0, nearDistance = 0;    // distance 1..1024, capped at 18
    int farLength = 0, farDistance = 0;      // distance 1..16384, capped at 4096
};

// How many of the first `limit` bytes at `a` and `b` are equal, compared
// eight at a time.
inline int CommonLength(const std::uint8_t* a, const std::uint8_t* b, int limit)
{
    int length = 0;
    while (length + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) {
            // The first byte in memory is the word's lowest on a little-endian
            // host, its highest on a big-endian one.
            const int bits = std::endian::native == std::endian::little ? std::countr_zero(x ^ y)
                                                                        : std::countl_zero(x ^ y);
            return length + bits / 8;
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// Four and three bytes as a little-endian number, for hashing: the same
// hashes, and so the same payloads, on every host.
inline std::uint32_t Load32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

inline std::uint32_t Load24(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

inline std::uint32_t HashBytes(std::uint32_t v, int bits) { return (v * 2654435761u) >> (32 - bits); }

// Records a repeat of `length` bytes at distance `d` in the classes it fits.
inline void Take(Candidates& c, std::size_t d, int length)
{
    if (length > c.farLength && length >= kFarLengthMin) {
        c.farLength = length;
        c.farDistance = int(d);
    }
    if (d <= std::size_t(kNearDistanceMax) && std::min(length, kNearLengthMax) > c.nearLength &&
        length >= kNearLengthMin) {
        c.nearLength = std::min(length, kNearLengthMax);
        c.nearDistance = int(d);
    }
    if (d <= std::size_t(kShortDistanceMax) && std::min(length, kShortLengthMax) > c.shortLength &&
        length >= kShortLengthMin) {
        c.shortLength = std::min(length, kShortLengthMax);
        c.shortDistance = int(d);
    }
}

// The longest far-match length one item can carry out of a repeat of
// `available` bytes: 4096, 1024, or up to 256.
inline int UsableFarLength(int available)
{
    if (available >= kFarLength4096) return kFarLength4096;
    if (available >= kFarLength1024) return kFarLength1024;
    return std::min(available, kFarLengthMax);
}

}  // namespace payload
