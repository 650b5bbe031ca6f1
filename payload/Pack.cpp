#include "Pack.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "Exceptions.h"
#include "PayloadFormat.h"

using namespace payload;

namespace {

constexpr const char kTooLargeText[] = "入力が大きすぎます（2^31 バイト以上はパックできません）";
constexpr const char kBadLevelText[] = "パックレベルは 1 から 9 までです";

//--- Costs
// Every item costs its flag bit plus its bytes; nothing is entropy coded, so
// these are exact sizes in bits.
constexpr std::uint32_t kLiteralBits = 1 + 8;
constexpr std::uint32_t kShortBits = 1 + 8;
constexpr std::uint32_t kNearBits = 1 + 16;
constexpr std::uint32_t kFarBits = 1 + 24;
constexpr std::uint32_t RunBits(int length) { return 1 + 8 + 8 * std::uint32_t(length); }

constexpr int kWindowMask = kFarDistanceMax - 1;
static_assert((kFarDistanceMax & kWindowMask) == 0, "the window must be a power of two");

//--- Items

enum class Kind : std::uint8_t { Literal, Run, Short, Near, Far };

struct Item {
    std::uint16_t length = 0;    // output bytes, 1..4096
    std::uint16_t distance = 0;  // matches only
    Kind kind = Kind::Literal;
};

// The longest far-match length one item can carry out of a repeat of
// `available` bytes: 4096, 1024, or up to 256.
int UsableFarLength(int available)
{
    if (available >= kFarLength4096) return kFarLength4096;
    if (available >= kFarLength1024) return kFarLength1024;
    return std::min(available, kFarLengthMax);
}

// Writes items under their flag bytes. A flag byte is only started by the
// item that needs it, so a stream whose last group is full ends right after
// its last item.
class ItemWriter {
public:
    ItemWriter(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data)
        : out_(out), data_(data) {}

    // Writes `item`, which produces data_[pos, pos + item.length).
    void Put(const Item& item, std::size_t pos)
    {
        const bool coded = item.kind != Kind::Literal;
        if (count_ == kGroupItems) {
            flagAt_ = out_.size();
            out_.push_back(0);
            count_ = 0;
        }
        if (coded) out_[flagAt_] |= std::uint8_t(0x80u >> count_);
        ++count_;
        const unsigned d = item.distance - 1u;
        switch (item.kind) {
        case Kind::Literal:
            out_.push_back(data_[pos]);
            break;
        case Kind::Run:
            out_.push_back(std::uint8_t(((item.length - kLiteralRunMin) << 2) | 3));
            out_.insert(out_.end(), data_.begin() + pos, data_.begin() + pos + item.length);
            break;
        case Kind::Short:
            out_.push_back(std::uint8_t((d << 2) | unsigned(item.length - kShortLengthMin)));
            break;
        case Kind::Near:
            out_.push_back(std::uint8_t(0x80 | (d >> 4)));
            out_.push_back(std::uint8_t(((d & 0x0F) << 4) | unsigned(item.length - kNearLengthMin)));
            break;
        case Kind::Far: {
            out_.push_back(std::uint8_t(0xC0 | (d >> 8)));
            out_.push_back(std::uint8_t(d & 0xFF));
            const unsigned c = item.length == kFarLength4096   ? 0xFFu
                               : item.length == kFarLength1024 ? 0xFEu
                                                               : unsigned(item.length - kFarLengthMin);
            out_.push_back(std::uint8_t(c));
            break;
        }
        }
    }

    // Writes `count` bytes from `pos` as plainly coded literals: runs of 40
    // while they last, one run for a rest of 10 or more, single bytes below.
    void PutLiterals(std::size_t pos, std::size_t count)
    {
        while (count >= std::size_t(kLiteralRunMin) + 1) {
            const int length = int(std::min<std::size_t>(count, kLiteralRunMax));
            Put({std::uint16_t(length), 0, Kind::Run}, pos);
            pos += std::size_t(length);
            count -= std::size_t(length);
        }
        for (; count != 0; --count) Put({1, 0, Kind::Literal}, pos++);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::span<const std::uint8_t> data_;  // not owned
    std::size_t flagAt_ = 0;
    int count_ = kGroupItems;
};

//--- Match finder

// The longest repeat of each distance class at one position. A shorter
// prefix of a repeat is a repeat too, so these three describe every match
// an item can carry there.
struct Candidates {
    int shortLength = 0, shortDistance = 0;  // distance 1..32, length capped at 4
    int nearLength = 0, nearDistance = 0;    // distance 1..1024, capped at 18
    int farLength = 0, farDistance = 0;      // distance 1..16384, capped at 4096
};

inline int CommonLength(const std::uint8_t* a, const std::uint8_t* b, int limit)
{
    int length = 0;
    while (length + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + length, 8);
        std::memcpy(&y, b + length, 8);
        if (x != y) return length + std::countr_zero(x ^ y) / 8;
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

inline std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::uint32_t Load24(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
}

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

inline std::uint32_t HashBytes(std::uint32_t v, int bits) { return (v * 2654435761u) >> (32 - bits); }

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

//--- Parsers

using Parser = PackOptions::Parser;

// Greedy and lazy levels search hash chains; the optimal levels search
// binary trees, which find the longest repeats at a steady cost, -6 to -8
// within limits, -9 all of them. On 32-bit Windows programs of 3 MB, -1
// and -2 take about a tenth of a second, the lazy levels a fifth, the
// optimal ones from two thirds of a second (-6) to about one (-8, -9).
constexpr auto kChain = PackOptions::Finder::Chain;
constexpr auto kTree = PackOptions::Finder::Tree;
constexpr auto kComplete = PackOptions::Finder::Complete;
constexpr PackOptions kLevels[kPackLevelMax] = {
    {Parser::Greedy, 4, 32, kChain},    {Parser::Greedy, 16, 64, kChain},   {Parser::Lazy, 16, 128, kChain},
    {Parser::Lazy, 64, 128, kChain},    {Parser::Lazy, 256, 256, kChain},   {Parser::Optimal, 8, 32, kTree},
    {Parser::Optimal, 32, 128, kTree},  {Parser::Optimal, 128, 256, kTree}, {Parser::Optimal, 1, kItemOutputMax, kComplete},
};

// The item that saves the most bits over plain literals at one position, or
// a literal when no match saves anything. Its gain is returned in `gain`.
Item BestItem(const Candidates& c, int& gain)
{
    Item best{1, 0, Kind::Literal};
    gain = 0;
    auto consider = [&](int length, int distance, Kind kind, std::uint32_t bits) {
        const int g = int(kLiteralBits) * length - int(bits);
        if (length > 0 && g > gain) {
            gain = g;
            best = {std::uint16_t(length), std::uint16_t(distance), kind};
        }
    };
    consider(c.shortLength, c.shortDistance, Kind::Short, kShortBits);
    if (c.nearLength >= kNearLengthMin) consider(c.nearLength, c.nearDistance, Kind::Near, kNearBits);
    if (c.farLength >= kFarLengthMin)
        consider(UsableFarLength(c.farLength), c.farDistance, Kind::Far, kFarBits);
    return best;
}

// Greedy (and with `lazy`, one step of lookahead): takes the best item at
// each position; literals between items go out as runs.
template <class Finder>
void ParseGreedy(std::span<const std::uint8_t> data, const PackOptions& settings, bool lazy,
                 ItemWriter& writer)
{
    Finder finder(data, settings.searchDepth, settings.niceLength);
    const std::size_t n = data.size();
    std::size_t pos = 0;
    std::size_t literalsFrom = 0;
    bool haveNext = false;
    Candidates next;
    while (pos < n) {
        const Candidates here = haveNext ? next : finder.Find(pos, n);
        haveNext = false;
        int gain;
        Item item = BestItem(here, gain);
        if (item.kind != Kind::Literal && lazy && pos + 1 < n && item.length < settings.niceLength) {
            next = finder.Find(pos + 1, n);
            haveNext = true;
            int nextGain;
            BestItem(next, nextGain);
            if (nextGain > gain) item = {1, 0, Kind::Literal};
        }
        if (item.kind == Kind::Literal) {
            ++pos;
            continue;
        }
        writer.PutLiterals(literalsFrom, pos - literalsFrom);
        writer.Put(item, pos);
        for (std::size_t k = haveNext ? 2 : 1; k < item.length; ++k) finder.Insert(pos + k);
        haveNext = false;
        pos += item.length;
        literalsFrom = pos;
    }
    writer.PutLiterals(literalsFrom, pos - literalsFrom);
}

// Optimal parse: the cheapest sequence of items by bit cost, which is also
// the fewest bytes: the stream takes B + ceil(N / 8) bytes for N items of B
// bytes in all, that is ceil((8 B + N) / 8), so fewer bits never mean more
// bytes. With every repeat found (CompleteFinder) the parse is the smallest
// payload the format allows.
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
// their entries dropped about once a mebibyte, which bounds the memory
// without cutting the parse into blocks.
//
// With `ride`, inside a repeat of niceLength bytes or more the finder is not
// asked again: each later position sees the same repeat, one byte shorter.
template <class Finder>
void ParseOptimal(std::span<const std::uint8_t> data, const PackOptions& settings, bool ride, ItemWriter& writer)
{
    constexpr std::size_t kCommitEvery = std::size_t(1) << 20;
    constexpr std::size_t kReach = kItemOutputMax;  // the longest item
    constexpr std::size_t kRideTail = 16;           // the last bytes of a repeat are searched afresh
    constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();

    // Each position's entry holds the fewest bits to it and the last item of
    // that way there, as bits << 16 | length << 3 | kind, so that the cheaper
    // of two ways is the smaller number. The item's distance is the one
    // found at its start, kept beside.
    auto way = [](std::uint64_t bits, std::size_t length, Kind kind) {
        return bits << 16 | std::uint64_t(length) << 3 | std::uint64_t(kind);
    };
    auto bitsOf = [](std::uint64_t entry) { return entry >> 16; };
    auto lengthOf = [](std::uint64_t entry) { return std::size_t(entry >> 3 & 0x1FFF); };
    struct Distances {
        std::uint16_t shortDistance, nearDistance, farDistance;
    };
    // A far match from `from` that reaches every end in [from + 3, until].
    struct FarReach {
        std::uint64_t bits;
        std::size_t from, until;
    };

    Finder finder(data, settings.searchDepth, settings.niceLength);
    const std::size_t n = data.size();
    std::vector<std::uint64_t> steps;  // positions base, base + 1, ... up to (not with) base + steps.size()
    std::vector<Distances> found;      // the distances found at base, base + 1, ...
    std::size_t base = 0;

    // Writes the cheapest way from base to `to` and drops its entries.
    std::vector<std::size_t> path;
    auto commit = [&](std::size_t to) {
        path.clear();
        for (std::size_t t = to; t > base; t -= lengthOf(steps[t - base])) path.push_back(t);
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            const std::uint64_t entry = steps[*it - base];
            const std::size_t length = lengthOf(entry), from = *it - length;
            const Distances& d = found[from - base];
            const auto kind = Kind(entry & 7);
            const std::uint16_t distance = kind == Kind::Short  ? d.shortDistance
                                           : kind == Kind::Near ? d.nearDistance
                                           : kind == Kind::Far  ? d.farDistance
                                                                : 0;
            writer.Put({std::uint16_t(length), distance, kind}, from);
        }
        steps.erase(steps.begin(), steps.begin() + std::ptrdiff_t(to - base));
        found.erase(found.begin(), found.begin() + std::ptrdiff_t(to - base));
        base = to;
    };
    // The last position that the cheapest ways to all of [t - kReach, t)
    // pass through; from there on, items start at those positions or later.
    // Walks back from all of them at once, counting the ways still apart.
    std::vector<std::uint8_t> marks;
    auto meetingPoint = [&](std::size_t t) {
        marks.assign(t - base, 0);
        std::size_t apart = kReach;
        std::fill(marks.end() - std::ptrdiff_t(kReach), marks.end(), 1);
        for (std::size_t x = t - 1;; --x) {
            if (!marks[x - base]) continue;
            if (apart == 1) return x;
            --apart;
            const std::size_t from = x - lengthOf(steps[x - base]);
            if (!marks[from - base]) {
                marks[from - base] = 1;
                ++apart;
            }
        }
    };

    // Literal-run starts, cheapest first; a ring of at most 32 entries.
    std::size_t runFrom[64];
    std::size_t runHead = 0, runTail = 0;
    // Far reaches not yet 3 bytes old; a ring of at most 3 entries.
    FarReach farWaiting[4];
    std::size_t waitHead = 0, waitTail = 0;
    // The far reaches that can still be the cheapest: by `until` rising and
    // then by bits rising (one that costs no less than another and reaches
    // no farther is dropped), from farHead on. The cheapest that reaches t
    // is the first whose `until` is not behind t.
    std::vector<FarReach> far;
    std::size_t farHead = 0;
    auto addFar = [&](const FarReach& r) {
        std::size_t k = far.size();
        while (k > farHead && far[k - 1].until >= r.until) --k;
        if (k < far.size() && far[k].bits <= r.bits) return;
        std::size_t j = k;
        while (j > farHead && far[j - 1].bits >= r.bits) --j;
        if (j == k) {
            far.insert(far.begin() + std::ptrdiff_t(k), r);
        } else {
            far[j] = r;
            far.erase(far.begin() + std::ptrdiff_t(j + 1), far.begin() + std::ptrdiff_t(k));
        }
    };
    std::size_t rideEnd = 0;  // the current repeat is followed up to here
    int rideDistance = 0;

    for (std::size_t t = 0;; ++t) {
        // Room for every item that can start at t.
        if (base + steps.size() <= std::min(n, t + kReach)) {
            if (t - base >= kCommitEvery + kReach) {
                const std::size_t meet = meetingPoint(t);
                if (meet > base) commit(meet);
            }
            const std::size_t want = std::min(n + 1 - base, t - base + kReach + kCommitEvery);
            if (steps.empty()) {
                steps.assign(want, kUnreached);
                steps[0] = 0;
            } else {
                steps.resize(std::max(want, steps.size()), kUnreached);
            }
            found.resize(steps.size());
        }
        // here[k] is the entry of position t + k.
        std::uint64_t* const here = steps.data() + (t - base);
        auto relax = [here](std::size_t k, std::uint64_t entry) { here[k] = std::min(here[k], entry); };

        if (t >= std::size_t(kLiteralRunMin)) {
            // A run ending at t starting at i costs cost[i] + 9 + 8 (t - i):
            // the best start minimises cost[i] - 8 i.
            auto runKey = [&](std::size_t i) {
                return std::int64_t(bitsOf(here[std::ptrdiff_t(i) - std::ptrdiff_t(t)])) - 8 * std::int64_t(i);
            };
            const std::size_t i = t - kLiteralRunMin;
            const std::int64_t key = runKey(i);
            while (runTail != runHead && runKey(runFrom[(runTail - 1) & 63]) >= key) --runTail;
            runFrom[runTail++ & 63] = i;
            if (runFrom[runHead & 63] + std::size_t(kLiteralRunMax) < t) ++runHead;
            const std::size_t i0 = runFrom[runHead & 63];
            const std::uint64_t from = here[std::ptrdiff_t(i0) - std::ptrdiff_t(t)];
            relax(0, way(bitsOf(from) + RunBits(int(t - i0)), t - i0, Kind::Run));
        }
        while (waitHead != waitTail && farWaiting[waitHead & 3].from + std::size_t(kFarLengthMin) <= t)
            addFar(farWaiting[waitHead++ & 3]);
        while (farHead < far.size() && far[farHead].until < t) ++farHead;
        if (farHead > 256 && 2 * farHead > far.size()) {
            far.erase(far.begin(), far.begin() + std::ptrdiff_t(farHead));
            farHead = 0;
        }
        if (farHead < far.size()) relax(0, way(far[farHead].bits, t - far[farHead].from, Kind::Far));
        if (t == n) break;

        const std::uint64_t cost = bitsOf(here[0]);
        relax(1, way(cost + kLiteralBits, 1, Kind::Literal));

        Candidates c;
        if (ride && t + kRideTail < rideEnd) {
            finder.Insert(t);
            const std::size_t d = std::size_t(rideDistance);
            const int left = int(std::min<std::size_t>(rideEnd - t, kItemOutputMax));
            c.farLength = left;
            c.farDistance = rideDistance;
            if (d <= std::size_t(kNearDistanceMax)) {
                c.nearLength = std::min(left, kNearLengthMax);
                c.nearDistance = rideDistance;
            }
            if (d <= std::size_t(kShortDistanceMax)) {
                c.shortLength = std::min(left, kShortLengthMax);
                c.shortDistance = rideDistance;
            }
        } else {
            c = finder.Find(t, n);
            if (ride && c.farLength >= settings.niceLength) {
                // Follow the repeat to its true end, past what one item can carry.
                const std::size_t d = std::size_t(c.farDistance);
                rideEnd = t + std::size_t(c.farLength) +
                          std::size_t(CommonLength(data.data() + t + c.farLength, data.data() + t + c.farLength - d,
                                                   int(n - t - std::size_t(c.farLength))));
                rideDistance = c.farDistance;
            }
        }
        found[t - base] = {std::uint16_t(c.shortDistance), std::uint16_t(c.nearDistance),
                           std::uint16_t(c.farDistance)};

        const std::uint64_t shortWay = way(cost + kShortBits, 0, Kind::Short);
        for (int length = kShortLengthMin; length <= c.shortLength; ++length)
            relax(std::size_t(length), shortWay | std::uint64_t(length) << 3);
        const std::uint64_t nearWay = way(cost + kNearBits, 0, Kind::Near);
        for (int length = std::max(kNearLengthMin, c.shortLength + 1); length <= c.nearLength; ++length)
            relax(std::size_t(length), nearWay | std::uint64_t(length) << 3);
        if (c.farLength >= kFarLengthMin) {
            farWaiting[waitTail++ & 3] = {cost + kFarBits, t, t + std::size_t(std::min(c.farLength, kFarLengthMax))};
            if (c.farLength >= kFarLength1024) relax(kFarLength1024, way(cost + kFarBits, kFarLength1024, Kind::Far));
            if (c.farLength >= kFarLength4096) relax(kFarLength4096, way(cost + kFarBits, kFarLength4096, Kind::Far));
        }
    }
    commit(n);
}

}  // namespace

PackOptions PackLevelOptions(int level)
{
    if (level < kPackLevelMin || level > kPackLevelMax) throw Exception(kBadLevelText);
    return kLevels[level - 1];
}

std::vector<std::uint8_t> PackPayload(std::span<const std::uint8_t> data, int level)
{
    return PackPayload(data, PackLevelOptions(level));
}

std::vector<std::uint8_t> PackPayload(std::span<const std::uint8_t> data, const PackOptions& options)
{
    if (data.size() >= kPackInputLimit) throw Exception(kTooLargeText);
    PackOptions settings = options;
    settings.searchDepth = std::max(settings.searchDepth, 1);
    settings.niceLength = std::clamp(settings.niceLength, kFarLengthMin, kItemOutputMax);

    std::vector<std::uint8_t> out(kHeaderSize);
    out.reserve(kHeaderSize + data.size() + data.size() / 32 + 16);
    ItemWriter writer(out, data);
    const bool tree = settings.finder == kTree;
    const bool complete = settings.finder == kComplete;
    switch (settings.parser) {
    case Parser::Greedy:
    case Parser::Lazy:
        if (complete) ParseGreedy<CompleteFinder>(data, settings, settings.parser == Parser::Lazy, writer);
        else if (tree) ParseGreedy<TreeFinder>(data, settings, settings.parser == Parser::Lazy, writer);
        else ParseGreedy<ChainFinder>(data, settings, settings.parser == Parser::Lazy, writer);
        break;
    case Parser::Optimal:
        if (complete) ParseOptimal<CompleteFinder>(data, settings, false, writer);
        else if (tree) ParseOptimal<TreeFinder>(data, settings, true, writer);
        else ParseOptimal<ChainFinder>(data, settings, true, writer);
        break;
    }

    const std::size_t packed = out.size() - kHeaderSize;
    if (packed >= kPackInputLimit) throw Exception(kTooLargeText);
    std::uint8_t header[kHeaderSize];
    WriteHeader(MakeHeader(std::uint32_t(packed), std::uint32_t(data.size())), header);
    std::memcpy(out.data(), header, kHeaderSize);
    return out;
}
