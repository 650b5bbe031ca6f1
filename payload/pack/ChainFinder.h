// The match finder of the greedy and lazy levels: hash chains.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "payload/pack/Repeats.h"
#include "payload/pack/ShortRepeats.h"

namespace payload {

// Hash chains over the last 16384 positions keyed by four bytes, walked
// nearest first for at most `depth` candidates. Fast when repeats are
// rare; in very repetitive data the chains grow long, and once a repeat of
// kGoodLength bytes is found only a sixteenth of the depth is left.
// Positions are visited in increasing order, each once, by Find (search,
// then insert) or Insert.
class ChainFinder {
public:
    ChainFinder(std::span<const std::uint8_t> data, int depth, int nice)
        : data_(data.data()), size_(data.size()), depth_(depth), nice_(nice), shorts_(data, depth),
          head_(std::size_t(1) << kHashBits, -1), prev_(kFarDistanceMax, -1)
    {
    }

    // Candidates for the repeats at `pos` that end no later than `end`.
    Candidates Find(std::size_t pos, std::size_t end)
    {
        Candidates c;
        const std::uint8_t* p = data_ + pos;
        const int limit = int(std::min<std::size_t>(kItemOutputMax, end - pos));
        if (limit >= 4) {
            // Nearest first: while the distance is within a class, the best so
            // far is also that class's best. The search stops at `nice` bytes;
            // only the repeat found is followed further.
            const int searchLimit = std::clamp(nice_, 4, limit);
            int best = 3;
            std::int64_t cand = head_[Hash(p)];
            const std::uint32_t first = Load32(p);
            for (int left = depth_; cand >= 0 && left > 0; --left) {
                const std::size_t d = pos - std::size_t(cand);
                if (d > std::size_t(kFarDistanceMax)) break;
                const std::uint8_t* q = data_ + cand;
                if (q[best] == p[best] && Load32(q) == first) {
                    int length = CommonLength(p, q, searchLimit);
                    if (length > best) {
                        best = length;
                        if (length == searchLimit) {
                            length += CommonLength(p + length, q + length, limit - length);
                            Take(c, d, length);
                            break;
                        }
                        Take(c, d, length);
                        if (length >= kGoodLength) left = std::min(left, depth_ / 16 + 1);
                    }
                }
                cand = prev_[std::size_t(cand) & kWindowMask];
            }
        }
        shorts_.Find(pos, limit, c);
        Insert(pos);
        return c;
    }

    void Insert(std::size_t pos)
    {
        shorts_.Insert(pos);
        if (size_ - pos >= 4) {
            const std::uint32_t h = Hash(data_ + pos);
            prev_[pos & kWindowMask] = head_[h];
            head_[h] = std::int32_t(pos);
        }
    }

private:
    static constexpr int kHashBits = 15;
    static constexpr int kGoodLength = 32;

    static std::uint32_t Hash(const std::uint8_t* p) { return HashBytes(Load32(p), kHashBits); }

    const std::uint8_t* data_;  // not owned
    std::size_t size_;
    int depth_;
    int nice_;
    ShortRepeats shorts_;
    std::vector<std::int32_t> head_;  // newest position of each four-byte hash, -1 for none
    std::vector<std::int32_t> prev_;  // older position of the same hash, by position mod 16384
};

}  // namespace payload
