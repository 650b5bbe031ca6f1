// The match finder of the optimal levels below the best: binary trees
// walked within limits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "payload/pack/Repeats.h"
#include "payload/pack/ShortRepeats.h"

namespace payload {

// A binary search tree of the last 16384 positions' suffixes under each
// four-byte hash, the newest position at the root (as in LZMA's bt4). The
// walk from the root meets the longest repeats whatever the data, so its
// cost stays low where hash chains grow long. At most `depth` nodes are
// visited; a repeat of `nice` bytes ends the walk, and the node it met is
// replaced by the new position. Every position must pass through Find or
// Insert, in increasing order.
class TreeFinder {
public:
    TreeFinder(std::span<const std::uint8_t> data, int depth, int nice)
        : data_(data.data()), size_(data.size()), depth_(depth), nice_(nice), shorts_(data, 16),
          head_(std::size_t(1) << kHashBits, -1), children_(2 * kCycle, -1)
    {
    }

    Candidates Find(std::size_t pos, std::size_t end)
    {
        Candidates c;
        const int limit = int(std::min<std::size_t>(kItemOutputMax, end - pos));
        Walk(pos, limit, &c);
        if (c.farLength >= nice_ && c.farLength < limit) {
            // The walk stops at `nice`; the repeat may go on.
            const std::size_t d = std::size_t(c.farDistance);
            const int more = CommonLength(data_ + pos + c.farLength, data_ + pos + c.farLength - d,
                                          limit - c.farLength);
            Take(c, d, c.farLength + more);
        }
        shorts_.Find(pos, limit, c);
        shorts_.Insert(pos);
        return c;
    }

    void Insert(std::size_t pos)
    {
        Walk(pos, 0, nullptr);
        shorts_.Insert(pos);
    }

private:
    static constexpr int kHashBits = 15;
    static constexpr std::size_t kCycle = 2 * kFarDistanceMax;  // node slots, more than the window
    static constexpr std::size_t kCycleMask = kCycle - 1;

    static std::uint32_t Hash(const std::uint8_t* p) { return HashBytes(Load32(p), kHashBits); }

    // Inserts `pos` as the new root of its tree and, with `c`, reports the
    // repeats met on the way, capped at `limit` bytes.
    void Walk(std::size_t pos, int limit, Candidates* c)
    {
        if (size_ - pos < 4) return;
        const std::uint8_t* p = data_ + pos;
        // The tree orders suffixes by their first `treeLimit` bytes, the same
        // for every walk except near the end of the data.
        const int treeLimit = int(std::min<std::size_t>(std::size_t(nice_), size_ - pos));
        const std::uint32_t h = Hash(p);
        std::int64_t cand = head_[h];
        head_[h] = std::int32_t(pos);
        std::int32_t* smaller = &children_[2 * (pos & kCycleMask)];     // where the next smaller node goes
        std::int32_t* larger = &children_[2 * (pos & kCycleMask) + 1];  // ... and the next larger
        int smallerLength = 0, largerLength = 0;
        for (int left = depth_;; --left) {
            const std::size_t d = pos - std::size_t(cand);
            if (cand < 0 || left == 0 || d > std::size_t(kFarDistanceMax)) {
                *smaller = *larger = -1;
                return;
            }
            std::int32_t* pair = &children_[2 * (std::size_t(cand) & kCycleMask)];
            const std::uint8_t* q = data_ + cand;
            int length = std::min(smallerLength, largerLength);
            length += CommonLength(p + length, q + length, treeLimit - length);
            if (c) Take(*c, d, std::min(length, limit));
            if (length == treeLimit) {
                // Equal as far as the tree looks: the new node takes the old one's place.
                *smaller = pair[0];
                *larger = pair[1];
                return;
            }
            if (q[length] < p[length]) {
                *smaller = std::int32_t(cand);
                smaller = &pair[1];
                cand = *smaller;
                smallerLength = length;
            } else {
                *larger = std::int32_t(cand);
                larger = &pair[0];
                cand = *larger;
                largerLength = length;
            }
        }
    }

    const std::uint8_t* data_;  // not owned
    std::size_t size_;
    int depth_;
    int nice_;
    ShortRepeats shorts_;
    std::vector<std::int32_t> head_;      // root of each four-byte hash's tree, -1 for none
    std::vector<std::int32_t> children_;  // smaller and larger child of each node, by position mod 32768
};

}  // namespace payload
