// The repeats of two and three bytes that the chain and tree finders,
// which key on four, do not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "payload/pack/Repeats.h"

namespace payload {

// The nearest earlier occurrence of the next three bytes (a chain walked to
// its first true match) and the newest of the next two: the repeats of
// length 2 and 3 that the finders of longer repeats do not hold.
class ShortRepeats {
public:
    ShortRepeats(std::span<const std::uint8_t> data, int depth)
        : data_(data.data()), size_(data.size()), depth_(depth), head3_(std::size_t(1) << kHash3Bits, -1),
          prev3_(kFarDistanceMax, -1), head2_(std::size_t(1) << kHash2Bits, -1)
    {
    }

    void Find(std::size_t pos, int limit, Candidates& c) const
    {
        const std::uint8_t* p = data_ + pos;
        if (limit >= 3 && c.nearLength < kNearLengthMax) {
            const std::uint32_t first = Load24(p);
            std::int64_t cand = head3_[HashBytes(first, kHash3Bits)];
            for (int left = depth_; cand >= 0 && left > 0; --left) {
                const std::size_t d = pos - std::size_t(cand);
                if (d > std::size_t(kFarDistanceMax)) break;
                if (Load24(data_ + cand) == first) {
                    Take(c, d, CommonLength(p, data_ + cand, std::min(limit, kNearLengthMax)));
                    break;
                }
                cand = prev3_[std::size_t(cand) & kWindowMask];
            }
        }
        if (limit >= 2 && c.shortLength < kShortLengthMax) {
            const std::int64_t cand = head2_[Hash2(p)];
            if (cand >= 0 && pos - std::size_t(cand) <= std::size_t(kShortDistanceMax))
                Take(c, pos - std::size_t(cand), CommonLength(p, data_ + cand, std::min(limit, kShortLengthMax)));
        }
    }

    void Insert(std::size_t pos)
    {
        const std::uint8_t* p = data_ + pos;
        const std::size_t left = size_ - pos;
        if (left >= 2) head2_[Hash2(p)] = std::int32_t(pos);
        if (left >= 3) {
            const std::uint32_t h = HashBytes(Load24(p), kHash3Bits);
            prev3_[pos & kWindowMask] = head3_[h];
            head3_[h] = std::int32_t(pos);
        }
    }

private:
    // Small tables stay in the cache; the window holds only 16384 positions.
    static constexpr int kHash3Bits = 14;
    static constexpr int kHash2Bits = 12;

    static std::uint32_t Hash2(const std::uint8_t* p)
    {
        return HashBytes(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8, kHash2Bits);
    }

    const std::uint8_t* data_;  // not owned
    std::size_t size_;
    int depth_;
    std::vector<std::int32_t> head3_;  // newest position of each three-byte hash, -1 for none
    std::vector<std::int32_t> prev3_;  // older position of the same hash, by position mod 16384
    std::vector<std::int32_t> head2_;  // newest position of each two-byte hash
};

}  // namespace payload
