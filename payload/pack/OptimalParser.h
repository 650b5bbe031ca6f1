// The parse of the optimal levels: the cheapest sequence of items for the
// repeats a finder reports at every position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

#include "payload/pack/ItemWriter.h"
#include "payload/pack/Pack.h"
#include "payload/pack/PackProgress.h"
#include "payload/pack/Repeats.h"

namespace payload {

// A queue of at most N - 1 values in a fixed array, N a power of two.
template <class T, std::size_t N>
class Ring {
public:
    static_assert((N & (N - 1)) == 0, "the ring's size must be a power of two");
    bool Empty() const { return head_ == tail_; }
    const T& Front() const { return items_[head_ & (N - 1)]; }
    const T& Back() const { return items_[(tail_ - 1) & (N - 1)]; }
    void PushBack(const T& value) { items_[tail_++ & (N - 1)] = value; }
    void PopFront() { ++head_; }
    void PopBack() { --tail_; }

private:
    T items_[N];
    std::size_t head_ = 0, tail_ = 0;  // counts that only grow; their difference is the size
};

// The cheapest sequence of items by bit cost, which is also the fewest
// bytes: the stream takes B + ceil(N / 8) bytes for N items of B bytes in
// all, that is ceil((8 B + N) / 8), so fewer bits never mean more bytes.
// With every repeat found (CompleteFinder) the parse is the smallest payload
// the format allows.
//
// cost[t] is the fewest bits that produce the first t bytes, found forward
// position by position. Costs depend only on an item's kind, so literals,
// short and near matches are pushed forward length by length, while literal
// runs and far matches, which reach many lengths at one price, are pulled:
// a run ending at t comes from the cheapest start 9..40 bytes back, a far
// match from the cheapest position whose repeat still covers t.
//
// The table covers the positions since the last point that every cheapest
// way still open passes through; the items up to there are written and
// their entries dropped every 256 KiB or so, which bounds the memory
// without cutting the parse into blocks.
//
// With `ride`, inside a repeat of niceLength bytes or more the finder is not
// asked again: each later position sees the same repeat, one byte shorter.
template <class Finder>
class OptimalParser {
public:
    // `settings` must already be in range (PackPayload clamps them).
    OptimalParser(std::span<const std::uint8_t> data, const PackOptions& settings, bool ride, ItemWriter& writer)
        : data_(data), n_(data.size()), nice_(settings.niceLength), ride_(ride), writer_(writer),
          finder_(MakeFinder(data, settings)), progress_(settings, n_)
    {
    }

    // Parses the whole input and writes its items; once per parser.
    void Run()
    {
        for (std::size_t t = 0;; ++t) {
            progress_.At(t);
            if (base_ + steps_.size() <= std::min(n_, t + kReach)) MakeRoom(t);
            // here[k] is the entry of position t + k.
            std::uint64_t* const here = steps_.data() + (t - base_);
            if (t >= std::size_t(kLiteralRunMin)) PullRun(t, here);
            PullFar(t, here);
            if (t == n_) break;
            const std::uint64_t cost = BitsOf(here[0]);
            Relax(here, 1, Way(cost + kLiteralBits, 1, ItemKind::Literal));
            const Candidates c = Search(t);
            found_[t - base_] = {std::uint16_t(c.shortDistance), std::uint16_t(c.nearDistance),
                                 std::uint16_t(c.farDistance)};
            PushMatches(t, here, cost, c);
        }
        Commit(n_);
    }

private:
    static constexpr std::size_t kCommitEvery = std::size_t(1) << 18;
    static constexpr std::size_t kReach = kItemOutputMax;  // the longest item
    static constexpr std::size_t kRideTail = 16;           // the last bytes of a repeat are searched afresh
    static constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();

    // A finder that takes the whole settings (the threaded one) gets them.
    static Finder MakeFinder(std::span<const std::uint8_t> data, const PackOptions& settings)
    {
        if constexpr (std::is_constructible_v<Finder, std::span<const std::uint8_t>, const PackOptions&>)
            return Finder(data, settings);
        else
            return Finder(data, settings.searchDepth, settings.niceLength);
    }

    // Each position's entry holds the fewest bits to it and the last item of
    // that way there, as bits << 16 | length << 3 | kind, so that the cheaper
    // of two ways is the smaller number. The item's distance is the one
    // found at its start, kept beside.
    static constexpr std::uint64_t Way(std::uint64_t bits, std::size_t length, ItemKind kind)
    {
        return bits << 16 | std::uint64_t(length) << 3 | std::uint64_t(kind);
    }
    static constexpr std::uint64_t BitsOf(std::uint64_t entry) { return entry >> 16; }
    static constexpr std::size_t LengthOf(std::uint64_t entry) { return std::size_t(entry >> 3 & 0x1FFF); }
    static void Relax(std::uint64_t* here, std::size_t k, std::uint64_t entry) { here[k] = std::min(here[k], entry); }

    struct Distances {
        std::uint16_t shortDistance, nearDistance, farDistance;
    };
    // A far match from `from` that reaches every end in [from + 3, until].
    struct FarReach {
        std::uint64_t bits;
        std::size_t from, until;
    };

    // Room in the table for every item that can start at t; about every
    // 256 KiB, first writes what every cheapest way shares.
    void MakeRoom(std::size_t t)
    {
        if (t - base_ >= kCommitEvery + kReach) {
            const std::size_t meet = MeetingPoint(t);
            if (meet > base_) Commit(meet);
        }
        const std::size_t want = std::min(n_ + 1 - base_, t - base_ + kReach + kCommitEvery);
        if (steps_.empty()) {
            steps_.assign(want, kUnreached);
            steps_[0] = 0;
        } else {
            steps_.resize(std::max(want, steps_.size()), kUnreached);
        }
        found_.resize(steps_.size());
    }

    // Writes the cheapest way from base_ to `to` and drops its entries.
    void Commit(std::size_t to)
    {
        path_.clear();
        for (std::size_t t = to; t > base_; t -= LengthOf(steps_[t - base_])) path_.push_back(t);
        for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
            const std::uint64_t entry = steps_[*it - base_];
            const std::size_t length = LengthOf(entry), from = *it - length;
            const Distances& d = found_[from - base_];
            const auto kind = ItemKind(entry & 7);
            const std::uint16_t distance = kind == ItemKind::Short  ? d.shortDistance
                                           : kind == ItemKind::Near ? d.nearDistance
                                           : kind == ItemKind::Far  ? d.farDistance
                                                                    : 0;
            writer_.Put({std::uint16_t(length), distance, kind}, data_.data() + from);
        }
        steps_.erase(steps_.begin(), steps_.begin() + std::ptrdiff_t(to - base_));
        found_.erase(found_.begin(), found_.begin() + std::ptrdiff_t(to - base_));
        base_ = to;
    }

    // The last position that the cheapest ways to all of [t - kReach, t)
    // pass through; from there on, items start at those positions or later.
    // Walks back from all of them at once, counting the ways still apart.
    std::size_t MeetingPoint(std::size_t t)
    {
        marks_.assign(t - base_, 0);
        std::size_t apart = kReach;
        std::fill(marks_.end() - std::ptrdiff_t(kReach), marks_.end(), 1);
        for (std::size_t x = t - 1;; --x) {
            if (!marks_[x - base_]) continue;
            if (apart == 1) return x;
            --apart;
            const std::size_t from = x - LengthOf(steps_[x - base_]);
            if (!marks_[from - base_]) {
                marks_[from - base_] = 1;
                ++apart;
            }
        }
    }

    // A literal run ending at t: from i it costs cost[i] + 9 + 8 (t - i), so
    // the best start minimises cost[i] - 8 i. The starts 9..40 bytes back are
    // kept in order of that key, cheapest first.
    void PullRun(std::size_t t, std::uint64_t* here)
    {
        auto key = [&](std::size_t i) {
            return std::int64_t(BitsOf(steps_[i - base_])) - 8 * std::int64_t(i);
        };
        const std::size_t i = t - kLiteralRunMin;
        const std::int64_t newKey = key(i);
        while (!runFrom_.Empty() && key(runFrom_.Back()) >= newKey) runFrom_.PopBack();
        runFrom_.PushBack(i);
        if (runFrom_.Front() + std::size_t(kLiteralRunMax) < t) runFrom_.PopFront();
        const std::size_t start = runFrom_.Front();
        Relax(here, 0, Way(BitsOf(steps_[start - base_]) + RunBits(int(t - start)), t - start, ItemKind::Run));
    }

    // The cheapest far match that ends at t. A repeat found at `from` serves
    // the ends from + 3 on; until then it waits.
    void PullFar(std::size_t t, std::uint64_t* here)
    {
        while (!farWaiting_.Empty() && farWaiting_.Front().from + std::size_t(kFarLengthMin) <= t) {
            AddFar(farWaiting_.Front());
            farWaiting_.PopFront();
        }
        while (farHead_ < far_.size() && far_[farHead_].until < t) ++farHead_;
        if (farHead_ > 256 && 2 * farHead_ > far_.size()) {
            far_.erase(far_.begin(), far_.begin() + std::ptrdiff_t(farHead_));
            farHead_ = 0;
        }
        if (farHead_ < far_.size())
            Relax(here, 0, Way(far_[farHead_].bits, t - far_[farHead_].from, ItemKind::Far));
    }

    // Keeps `r` among the far reaches that can still be the cheapest: by
    // `until` rising and then by bits rising (one that costs no less than
    // another and reaches no farther is dropped), from farHead_ on. The
    // cheapest that reaches t is the first whose `until` is not behind t.
    void AddFar(const FarReach& r)
    {
        std::size_t k = far_.size();
        while (k > farHead_ && far_[k - 1].until >= r.until) --k;
        if (k < far_.size() && far_[k].bits <= r.bits) return;
        std::size_t j = k;
        while (j > farHead_ && far_[j - 1].bits >= r.bits) --j;
        if (j == k) {
            far_.insert(far_.begin() + std::ptrdiff_t(k), r);
        } else {
            far_[j] = r;
            far_.erase(far_.begin() + std::ptrdiff_t(j + 1), far_.begin() + std::ptrdiff_t(k));
        }
    }

    // The repeats at t: from the finder, or inside a long repeat being
    // ridden, that repeat one byte shorter.
    Candidates Search(std::size_t t)
    {
        Candidates c;
        if (ride_ && t + kRideTail < rideEnd_) {
            finder_.Insert(t);
            const std::size_t d = std::size_t(rideDistance_);
            const int left = int(std::min<std::size_t>(rideEnd_ - t, kItemOutputMax));
            c.farLength = left;
            c.farDistance = rideDistance_;
            if (d <= std::size_t(kNearDistanceMax)) {
                c.nearLength = std::min(left, kNearLengthMax);
                c.nearDistance = rideDistance_;
            }
            if (d <= std::size_t(kShortDistanceMax)) {
                c.shortLength = std::min(left, kShortLengthMax);
                c.shortDistance = rideDistance_;
            }
            return c;
        }
        c = finder_.Find(t, n_);
        if (ride_ && c.farLength >= nice_) {
            // Follow the repeat to its true end, past what one item can carry.
            const std::size_t d = std::size_t(c.farDistance);
            const std::size_t end = t + std::size_t(c.farLength);
            rideEnd_ = end + std::size_t(CommonLength(data_.data() + end, data_.data() + end - d, int(n_ - end)));
            rideDistance_ = c.farDistance;
        }
        return c;
    }

    // Pushes the matches found at t forward: every length of the short and
    // near ones, the far lengths 1024 and 4096, and the far reach up to 256
    // for PullFar.
    void PushMatches(std::size_t t, std::uint64_t* here, std::uint64_t cost, const Candidates& c)
    {
        const std::uint64_t shortWay = Way(cost + kShortBits, 0, ItemKind::Short);
        for (int length = kShortLengthMin; length <= c.shortLength; ++length)
            Relax(here, std::size_t(length), shortWay | std::uint64_t(length) << 3);
        const std::uint64_t nearWay = Way(cost + kNearBits, 0, ItemKind::Near);
        for (int length = std::max(kNearLengthMin, c.shortLength + 1); length <= c.nearLength; ++length)
            Relax(here, std::size_t(length), nearWay | std::uint64_t(length) << 3);
        if (c.farLength >= kFarLengthMin) {
            farWaiting_.PushBack({cost + kFarBits, t, t + std::size_t(std::min(c.farLength, kFarLengthMax))});
            if (c.farLength >= kFarLength1024)
                Relax(here, kFarLength1024, Way(cost + kFarBits, kFarLength1024, ItemKind::Far));
            if (c.farLength >= kFarLength4096)
                Relax(here, kFarLength4096, Way(cost + kFarBits, kFarLength4096, ItemKind::Far));
        }
    }

    std::span<const std::uint8_t> data_;  // not owned
    std::size_t n_;
    int nice_;
    bool ride_;
    ItemWriter& writer_;  // not owned
    Finder finder_;
    PackProgress progress_;

    std::vector<std::uint64_t> steps_;  // entries of positions base_, base_ + 1, ... up to base_ + steps_.size()
    std::vector<Distances> found_;      // the distances found at base_, base_ + 1, ...
    std::size_t base_ = 0;
    std::vector<std::size_t> path_;    // Commit's positions, kept for their memory
    std::vector<std::uint8_t> marks_;  // MeetingPoint's marks, likewise

    Ring<std::size_t, 64> runFrom_;  // literal-run starts, cheapest first: at most 32
    Ring<FarReach, 4> farWaiting_;   // far reaches not yet 3 bytes old: at most 3
    std::vector<FarReach> far_;      // the far reaches that can still be the cheapest, from farHead_ on
    std::size_t farHead_ = 0;
    std::size_t rideEnd_ = 0;  // the current repeat is followed up to here
    int rideDistance_ = 0;
};

}  // namespace payload
