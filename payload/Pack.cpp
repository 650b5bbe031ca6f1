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

//--- Parsers

using Parser = PackOptions::Parser;

// Greedy and lazy levels search hash chains; the optimal levels search
// binary trees, which find the longest repeats at a steady cost. On 32-bit
// Windows programs of 3 MB, -1 and -2 take about a tenth of a second, the
// lazy levels a fifth, the optimal ones from two thirds of a second (-6) to
// about one and a half (-9).
constexpr auto kChain = PackOptions::Finder::Chain;
constexpr auto kTree = PackOptions::Finder::Tree;
constexpr PackOptions kLevels[kPackLevelMax] = {
    {Parser::Greedy, 4, 32, kChain},    {Parser::Greedy, 16, 64, kChain},   {Parser::Lazy, 16, 128, kChain},
    {Parser::Lazy, 64, 128, kChain},    {Parser::Lazy, 256, 256, kChain},   {Parser::Optimal, 8, 32, kTree},
    {Parser::Optimal, 32, 128, kTree},  {Parser::Optimal, 128, 256, kTree}, {Parser::Optimal, 256, 1024, kTree},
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

// Optimal parse: the cheapest sequence of items by exact bit cost, found by
// dynamic programming over the positions of one block at a time (blocks
// bound the memory; the history reaches across them).
//
// cost[t] is the fewest bits that produce the block's first t bytes. Costs
// depend only on an item's kind, so literals, short and near matches are
// pushed forward length by length, while literal runs and far matches,
// which reach many lengths at one price, are pulled: a run ending at t
// comes from the cheapest start 9..40 bytes back, a far match from the
// cheapest position whose repeat still covers t.
//
// Inside a repeat of niceLength bytes or more the finder is not asked
// again: each later position sees the same repeat, one byte shorter.
template <class Finder>
void ParseOptimal(std::span<const std::uint8_t> data, const PackOptions& settings, ItemWriter& writer)
{
    constexpr std::size_t kBlock = std::size_t(1) << 20;
    constexpr std::size_t kRideTail = 16;  // the last bytes of a repeat are searched afresh
    constexpr std::uint32_t kUnreached = std::numeric_limits<std::uint32_t>::max();

    // A far match from `from` that reaches every end in [from + 3, until].
    struct FarReach {
        std::uint32_t bits, from, until;
        std::uint16_t distance;
        bool operator>(const FarReach& other) const { return bits > other.bits; }
    };

    Finder finder(data, settings.searchDepth, settings.niceLength);
    const std::size_t n = data.size();
    // The fewest bits to each position, and the last item of that way there.
    struct Step {
        std::uint32_t cost;
        Item via;
    };
    std::vector<Step> steps;
    std::vector<Item> path;
    // Literal-run starts, cheapest first; a ring of at most 32 entries.
    std::uint32_t runFrom[64];
    std::size_t runHead = 0, runTail = 0;
    // Far reaches not yet 3 bytes old; a ring of at most 3 entries.
    FarReach farWaiting[4];
    std::size_t waitHead = 0, waitTail = 0;
    std::vector<FarReach> farHeap;      // a min-heap on bits; stale entries leave when on top

    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t end = std::min(n, start + kBlock);
        const std::size_t m = end - start;
        steps.assign(m + 1, Step{kUnreached, Item{}});
        steps[0].cost = 0;
        runHead = runTail = waitHead = waitTail = 0;
        farHeap.clear();
        std::size_t rideEnd = 0;  // absolute; the current repeat is followed up to here
        int rideDistance = 0;

        auto relax = [&](std::size_t to, std::uint32_t bits, const Item& item) {
            if (bits < steps[to].cost) {
                steps[to].cost = bits;
                steps[to].via = item;
            }
        };
        // A run ending at t starting at i costs cost[i] + 9 + 8 (t - i): the
        // best start minimises cost[i] - 8 i.
        auto runKey = [&](std::size_t i) { return std::int64_t(steps[i].cost) - 8 * std::int64_t(i); };

        for (std::size_t t = 0; t <= m; ++t) {
            if (t >= std::size_t(kLiteralRunMin)) {
                const std::uint32_t i = std::uint32_t(t - kLiteralRunMin);
                const std::int64_t key = runKey(i);
                while (runTail != runHead && runKey(runFrom[(runTail - 1) & 63]) >= key) --runTail;
                runFrom[runTail++ & 63] = i;
                if (runFrom[runHead & 63] + std::size_t(kLiteralRunMax) < t) ++runHead;
                const std::uint32_t i0 = runFrom[runHead & 63];
                const int length = int(t - i0);
                relax(t, steps[i0].cost + RunBits(length), {std::uint16_t(length), 0, Kind::Run});
            }
            while (!farHeap.empty() && farHeap.front().until < t) {
                std::pop_heap(farHeap.begin(), farHeap.end(), std::greater<>());
                farHeap.pop_back();
            }
            while (waitHead != waitTail && farWaiting[waitHead & 3].from + std::size_t(kFarLengthMin) <= t) {
                const FarReach& r = farWaiting[waitHead++ & 3];
                // One that costs no less and reaches no farther than the best adds nothing.
                if (!farHeap.empty() && farHeap.front().bits <= r.bits && farHeap.front().until >= r.until) continue;
                farHeap.push_back(r);
                std::push_heap(farHeap.begin(), farHeap.end(), std::greater<>());
            }
            while (!farHeap.empty() && farHeap.front().until < t) {
                std::pop_heap(farHeap.begin(), farHeap.end(), std::greater<>());
                farHeap.pop_back();
            }
            if (!farHeap.empty()) {
                const FarReach& r = farHeap.front();
                relax(t, r.bits, {std::uint16_t(t - r.from), r.distance, Kind::Far});
            }
            if (t == m) break;

            const std::size_t pos = start + t;
            const std::uint32_t base = steps[t].cost;
            relax(t + 1, base + kLiteralBits, {1, 0, Kind::Literal});

            Candidates c;
            if (pos + kRideTail < rideEnd) {
                finder.Insert(pos);
                const std::size_t d = std::size_t(rideDistance);
                const int left = int(std::min<std::size_t>(rideEnd - pos, kItemOutputMax));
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
                c = finder.Find(pos, end);
                if (c.farLength >= settings.niceLength) {
                    // Follow the repeat to its true end, past what one item can carry.
                    const std::size_t d = std::size_t(c.farDistance);
                    rideEnd = pos + std::size_t(c.farLength) +
                              std::size_t(CommonLength(data.data() + pos + c.farLength,
                                                       data.data() + pos + c.farLength - d,
                                                       int(end - pos - std::size_t(c.farLength))));
                    rideDistance = c.farDistance;
                }
            }

            for (int length = kShortLengthMin; length <= c.shortLength; ++length)
                relax(t + std::size_t(length), base + kShortBits,
                      {std::uint16_t(length), std::uint16_t(c.shortDistance), Kind::Short});
            for (int length = std::max(kNearLengthMin, c.shortLength + 1); length <= c.nearLength; ++length)
                relax(t + std::size_t(length), base + kNearBits,
                      {std::uint16_t(length), std::uint16_t(c.nearDistance), Kind::Near});
            if (c.farLength >= kFarLengthMin) {
                const auto distance = std::uint16_t(c.farDistance);
                farWaiting[waitTail++ & 3] = {base + kFarBits, std::uint32_t(t),
                                              std::uint32_t(t + std::size_t(std::min(c.farLength, kFarLengthMax))),
                                              distance};
                if (c.farLength >= kFarLength1024)
                    relax(t + kFarLength1024, base + kFarBits, {std::uint16_t(kFarLength1024), distance, Kind::Far});
                if (c.farLength >= kFarLength4096)
                    relax(t + kFarLength4096, base + kFarBits, {std::uint16_t(kFarLength4096), distance, Kind::Far});
            }
        }

        path.clear();
        for (std::size_t t = m; t > 0; t -= steps[t].via.length) path.push_back(steps[t].via);
        std::size_t pos = start;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            writer.Put(*it, pos);
            pos += it->length;
        }
    }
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
    switch (settings.parser) {
    case Parser::Greedy:
    case Parser::Lazy:
        if (tree) ParseGreedy<TreeFinder>(data, settings, settings.parser == Parser::Lazy, writer);
        else ParseGreedy<ChainFinder>(data, settings, settings.parser == Parser::Lazy, writer);
        break;
    case Parser::Optimal:
        if (tree) ParseOptimal<TreeFinder>(data, settings, writer);
        else ParseOptimal<ChainFinder>(data, settings, writer);
        break;
    }

    const std::size_t packed = out.size() - kHeaderSize;
    if (packed >= kPackInputLimit) throw Exception(kTooLargeText);
    std::uint8_t header[kHeaderSize];
    WriteHeader(MakeHeader(std::uint32_t(packed), std::uint32_t(data.size())), header);
    std::memcpy(out.data(), header, kHeaderSize);
    return out;
}
