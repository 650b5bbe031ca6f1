// The match finder of the best level: every repeat there is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "payload/pack/Repeats.h"

namespace payload {

// Every repeat there is: at each position the longest within each reach of
// distances (32, 1024, 16384), which is all an optimal parse needs, since an
// item's size depends on its kind and length alone.
//
// Binary search trees of the last 16384 positions' suffixes under each
// three-byte hash, ordered by their first 4096 bytes, the newest position at
// the root, walked to the end. For every length L, the nearest earlier
// position whose suffix shares L bytes with the new one lies on the walk:
// any node that parts the two in the tree is newer and lies, in suffix
// order, between them, so it shares L bytes too and is nearer. Suffixes
// equal for 4096 bytes keep only the newest, which serves every length an
// item can carry at least as near. That gives short matches of 3 and 4
// bytes too; for one of 2, the last position of each two-byte value is the
// nearest.
//
// Runs of one byte value would make the trees deep (each run's positions
// form a chain), so a position followed by more than kRunTail bytes of its
// own value stays out of the trees; the runs themselves are kept in a list.
// That loses nothing. Two positions that start with z and z' bytes of the
// same value share min(z, z') bytes when z != z', and when z = z' they share
// z bytes plus whatever follows both runs. Inside a run, p - 1 shares z bytes,
// nearest of all. Otherwise, for z <= kRunTail, the nearest position sharing
// L bytes starts with L or z bytes of the value and is in a tree. For z >
// kRunTail, a repeat longer than kRunTail starts z bytes before the end of
// an earlier run of at least z bytes, or at the first position in reach of
// a shorter one: both come from the list; shorter lengths are served by the
// trees as before.
class CompleteFinder {
public:
    CompleteFinder(std::span<const std::uint8_t> data, int, int)
        : data_(data.data()), size_(data.size()), head_(std::size_t(1) << kHashBits, -1),
          children_(2 * kCycle, -1), lastPair_(std::size_t(1) << 16, -1)
    {
    }

    Candidates Find(std::size_t pos, std::size_t end)
    {
        Candidates c;
        const int limit = int(std::min<std::size_t>(kItemOutputMax, end - pos));
        const std::size_t run = RunAt(pos);
        // Inside a run, the byte before shares the run: the nearest repeat of that length.
        if (pos > runStart_ && run >= std::size_t(kFarLengthMin))
            Take(c, 1, int(std::min<std::size_t>(run, std::size_t(limit))));
        if (run <= kRunTail) {
            Walk<true>(pos, limit, &c);
        } else {
            if (pos == runStart_) Walk<false>(pos, limit, &c);
            FromRuns(pos, run, limit, c);
        }
        FindPair(pos, limit, &c);
        return c;
    }

    void Insert(std::size_t pos)
    {
        if (RunAt(pos) <= kRunTail) Walk<true>(pos, 0, nullptr);
        FindPair(pos, 0, nullptr);
    }

private:
    static constexpr int kHashBits = 16;
    static constexpr std::size_t kCycle = 2 * kFarDistanceMax;  // node slots, more than the window
    static constexpr std::size_t kCycleMask = kCycle - 1;
    // Positions with at most this many bytes of their own value ahead stay in
    // the trees; at least kNearLengthMax, so that near matches come from them.
    static constexpr std::size_t kRunTail = 18;

    struct Run {
        std::size_t start, end;
    };

    // How many bytes from `pos` on equal data_[pos]. Positions come in
    // increasing order; a long run is listed once it has been passed.
    std::size_t RunAt(std::size_t pos)
    {
        if (pos >= runEnd_) {
            if (runEnd_ - runStart_ > kRunTail) runs_[data_[runStart_]].push_back({runStart_, runEnd_});
            runStart_ = pos;
            runEnd_ = pos + 1;
            const std::uint8_t b = data_[pos];
            while (runEnd_ < size_ && data_[runEnd_] == b) ++runEnd_;
        }
        return runEnd_ - pos;
    }

    // The repeats that earlier long runs of the same value give a position
    // with `run` (more than kRunTail) bytes of its value ahead.
    void FromRuns(std::size_t pos, std::size_t run, int limit, Candidates& c)
    {
        std::vector<Run>& list = runs_[data_[pos]];
        const std::size_t after = pos + run;  // where this run ends
        if (behindFor_ != runStart_) {
            // Once per run: drop the runs out of reach, and compare what
            // follows each listed run with what follows this one.
            behindFor_ = runStart_;
            std::size_t stale = 0;
            while (stale < list.size() && list[stale].end + kFarDistanceMax < pos) ++stale;
            list.erase(list.begin(), list.begin() + std::ptrdiff_t(stale));
            behind_.clear();
            longer_.clear();
            const int most = int(std::min<std::size_t>(kItemOutputMax, size_ - after));
            for (const Run& r : list) {
                behind_.push_back(CommonLength(data_ + after, data_ + r.end, most));
                if (behind_.back() > 0) longer_.push_back(behind_.size() - 1);
            }
        }
        const std::size_t reach = pos - std::min<std::size_t>(pos, kFarDistanceMax);  // the oldest position in reach
        auto consider = [&](std::size_t i) {
            const Run& r = list[i];
            const std::size_t from = std::max(r.start, reach);
            if (from >= r.end) return;
            if (r.end - from >= run) {
                // Starts `run` bytes before the end of r: the bytes behind both runs decide.
                const int length = int(std::min<std::size_t>(run + std::size_t(behind_[i]), std::size_t(limit)));
                Take(c, after - r.end, length);
            } else {
                // Shorter within reach: all of it from its first position in reach.
                Take(c, pos - from, int(std::min<std::size_t>(r.end - from, std::size_t(limit))));
            }
        };
        // Past the start of a run, p - 1 already shares the whole run: only
        // runs followed by the same bytes can do better.
        if (pos == runStart_) {
            for (std::size_t i = 0; i < list.size(); ++i) consider(i);
        } else {
            for (const std::size_t i : longer_) consider(i);
        }
    }

    // The nearest repeat of two bytes, for a short match of 2 where the
    // trees found none of 3 or 4 within distance 32. Every position passes here.
    void FindPair(std::size_t pos, int limit, Candidates* c)
    {
        if (size_ - pos < 2) return;
        const unsigned key = unsigned(data_[pos]) | unsigned(data_[pos + 1]) << 8;
        const std::int64_t last = lastPair_[key];
        lastPair_[key] = std::int32_t(pos);
        if (c && c->shortLength == 0 && limit >= kShortLengthMin && last >= 0 &&
            pos - std::size_t(last) <= std::size_t(kShortDistanceMax)) {
            c->shortLength = kShortLengthMin;
            c->shortDistance = int(pos - std::size_t(last));
        }
    }

    // Walks the tree of `pos` from its root and, with `c`, records every
    // repeat met on the way, capped at `limit` bytes. With `insert`, `pos`
    // becomes the new root and the walk splits the old tree beneath it.
    template <bool insert>
    void Walk(std::size_t pos, int limit, Candidates* c)
    {
        if (size_ - pos < std::size_t(kFarLengthMin)) return;
        const std::uint8_t* p = data_ + pos;
        const int treeLimit = int(std::min<std::size_t>(kItemOutputMax, size_ - pos));
        const std::uint32_t h = HashBytes(Load24(p), kHashBits);
        std::int64_t cand = head_[h];
        // side[1] is where the next node smaller than pos goes, side[0] the
        // next larger one; shared[k] is how much the nodes put there share with pos.
        std::int32_t none[2];
        std::int32_t* side[2] = {none + 1, none};
        if constexpr (insert) {
            head_[h] = std::int32_t(pos);
            side[1] = &children_[2 * (pos & kCycleMask)];
            side[0] = &children_[2 * (pos & kCycleMask) + 1];
        }
        int shared[2] = {0, 0};
        // The longest repeat of the last walk, one byte on, is known to share
        // one byte less: its comparison starts there.
        const std::int64_t known = hintPos_ == pos ? hintCand_ : -1;
        int bestLength = 0;
        std::int64_t best = -1;
        auto hint = [&] {
            hintPos_ = pos + 1;
            hintCand_ = best + 1;
            hintLength_ = bestLength - 1;
        };
        for (;;) {
            const std::size_t d = pos - std::size_t(cand);
            if (cand < 0 || d > std::size_t(kFarDistanceMax)) {
                *side[0] = *side[1] = -1;
                hint();
                return;
            }
            std::int32_t* pair = &children_[2 * (std::size_t(cand) & kCycleMask)];
            const std::uint8_t* q = data_ + cand;
            int length = std::min(shared[0], shared[1]);
            if (cand == known) length = std::max(length, std::min(hintLength_, treeLimit));
            length += CommonLength(p + length, q + length, treeLimit - length);
            if (length > bestLength) {
                bestLength = length;
                best = cand;
            }
            if (c && length >= kFarLengthMin) Take(*c, d, std::min(length, limit));
            if (length == treeLimit) {
                // Equal as far as the tree looks: the new node takes the old one's place.
                *side[1] = pair[0];
                *side[0] = pair[1];
                hint();
                return;
            }
            // A smaller node goes left of pos and the walk goes on to its
            // larger child; a larger one the other way round.
            const int k = q[length] < p[length];
            if constexpr (insert) {
                *side[k] = std::int32_t(cand);
                side[k] = &pair[k];
            }
            shared[k] = length;
            cand = pair[k];
        }
    }

    const std::uint8_t* data_;  // not owned
    std::size_t size_;
    std::vector<std::int32_t> head_;      // root of each three-byte hash's tree, -1 for none
    std::vector<std::int32_t> children_;  // smaller and larger child of each node, by position mod 32768
    std::vector<std::int32_t> lastPair_;  // the last position of each two-byte value, -1 for none
    std::size_t hintPos_ = SIZE_MAX;         // for this position's walk,
    std::int64_t hintCand_ = -1;             // this node is known to share
    int hintLength_ = 0;                     // at least this many bytes with it
    std::size_t runStart_ = 0, runEnd_ = 0;  // the run of one value that holds the last position seen
    std::vector<Run> runs_[256];             // earlier runs longer than kRunTail, by value, oldest first
    std::size_t behindFor_ = SIZE_MAX;       // the run behind_ was made for
    std::vector<int> behind_;                // for each listed run of its value, the bytes behind it that
                                             // equal those behind the current run
    std::vector<std::size_t> longer_;        // the listed runs where that is not nothing
};

}  // namespace payload
