/*
 * Works out how small a payload of given bytes can get, in two stages. First each position gets
 * its repeat lengths, by scanning every distance or by looking up neighbours in a suffix order;
 * both ways feed Take, which files one match under the reaches it fits. The sorted way slides two
 * sets of slots along the data, so a position is looked up before it is inserted and finds earlier
 * ones alone. Then a forward pass over the positions prices the items those lengths allow and
 * turns the lowest bit count into bytes.
 */
#include "MinimumSize.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "PayloadFormat.h"
#include "Repeats.h"

using namespace payload;

namespace minimum {
namespace {

constexpr std::size_t kSortedPrefix = kItemOutputMax;  // 4096: no item carries more

// Records a repeat of `length` bytes (already capped by the data's end) at
// distance `d` in the reaches it belongs to.
void Take(Repeats& r, std::size_t d, std::size_t length)
{
    // The reaches nest, so one match may raise all three lengths: 10 bytes at distance 20 give
    // short 4, near 10 and far 10. A length of 0 raises none, which lets callers pass distance 0
    // for "nothing found".
    if (d <= std::size_t(kShortDistanceMax) && length >= std::size_t(kShortLengthMin))
        r.shortLength = std::max(r.shortLength, std::uint8_t(std::min<std::size_t>(length, kShortLengthMax)));
    if (d <= std::size_t(kNearDistanceMax) && length >= std::size_t(kNearLengthMin))
        r.nearLength = std::max(r.nearLength, std::uint8_t(std::min<std::size_t>(length, kNearLengthMax)));
    if (length >= std::size_t(kFarLengthMin))
        r.farLength = std::max(r.farLength, std::uint16_t(std::min<std::size_t>(length, kItemOutputMax)));
}

// Suffix order by the first kSortedPrefix bytes (a suffix that ends sorts
// before its extensions), by prefix doubling with counting sorts. Returns
// the positions in that order.
std::vector<std::int32_t> SortSuffixes(std::span<const std::uint8_t> data)
{
    const std::size_t n = data.size();
    // Positions are held as 32-bit signed numbers, so the data must stay below 2^31 bytes.
    std::vector<std::int32_t> sa(n), next(n), rank(n), fresh(n);
    std::vector<std::int32_t> count(std::max<std::size_t>(n, 256) + 1);
    // Counting one entry higher makes the sums below give each value's first slot: for "aab", 'a'
    // starts at 0 and 'b' at 2.
    for (std::size_t i = 0; i < n; ++i) ++count[data[i] + 1u];
    for (std::size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
    for (std::size_t i = 0; i < n; ++i) sa[std::size_t(count[data[i]]++)] = std::int32_t(i);
    for (std::size_t i = 0; i < n; ++i) rank[i] = data[i];
    std::size_t classes = 256;
    for (std::size_t h = 1; h < kSortedPrefix && classes < n; h *= 2) {
        // Order by the second half (a missing one first), then stably by the first.
        std::size_t k = 0;
        // The last h positions have no second half, so they lead; with n = 300 and h = 4 these are
        // 296 to 299.
        for (std::size_t i = n - std::min(h, n); i < n; ++i) next[k++] = std::int32_t(i);
        // sa is already ordered by h bytes, so stepping each entry back by h lists the remaining
        // positions in order of their second halves without another sort.
        for (std::size_t j = 0; j < n; ++j)
            if (std::size_t(sa[j]) >= h) next[k++] = std::int32_t(std::size_t(sa[j]) - h);
        std::fill(count.begin(), count.begin() + long(classes) + 1, 0);
        for (std::size_t i = 0; i < n; ++i) ++count[std::size_t(rank[i]) + 1];
        for (std::size_t c = 1; c <= classes; ++c) count[c] += count[c - 1];
        // Walking next from front to back keeps the second-half order among equal first halves;
        // any other direction would lose it.
        for (std::size_t j = 0; j < n; ++j) sa[std::size_t(count[std::size_t(rank[std::size_t(next[j])])]++)] = next[j];
        // -1 is below every rank, in line with the missing halves having been placed first.
        auto second = [&](std::size_t i) { return i + h < n ? rank[i + h] : -1; };
        fresh[std::size_t(sa[0])] = 0;
        for (std::size_t j = 1; j < n; ++j) {
            const std::size_t a = std::size_t(sa[j - 1]), b = std::size_t(sa[j]);
            // A new class starts where either half differs. The old ranks are still being read
            // here, hence the separate array and the swap afterwards.
            fresh[b] = fresh[a] + (rank[a] != rank[b] || second(a) != second(b));
        }
        rank.swap(fresh);
        // Ranks now run from 0 without gaps, so the last one plus one is the number of classes.
        classes = std::size_t(rank[std::size_t(sa[n - 1])]) + 1;
    }
    return sa;
}

// A set of slots 0..n-1 with the nearest member below or above a slot:
// bit words, and above them words that tell which words below are not empty.
class SlotSet {
public:
    explicit SlotSet(std::size_t n)
    {
        // Each level has one bit per word of the level below, up to a single word: 16384 slots
        // take 256, 4 and 1 words.
        std::size_t words = n;
        do {
            words = (words + 63) / 64;
            levels_.emplace_back(words, 0);
        } while (words > 1);
    }

    void Insert(std::size_t slot)
    {
        for (auto& level : levels_) {
            const bool wasEmpty = level[slot / 64] == 0;
            level[slot / 64] |= std::uint64_t(1) << (slot % 64);
            // A word that already had a member has its bit set in the level above, so nothing
            // higher changes.
            if (!wasEmpty) return;
            slot /= 64;
        }
    }

    void Erase(std::size_t slot)
    {
        for (auto& level : levels_) {
            level[slot / 64] &= ~(std::uint64_t(1) << (slot % 64));
            // The bit above may go only when the whole word has become empty.
            if (level[slot / 64] != 0) return;
            slot /= 64;
        }
    }

    // The largest member below `slot`, or -1.
    std::int64_t Below(std::size_t slot) const { return Below(0, slot); }
    // The smallest member above `slot`, or -1.
    std::int64_t Above(std::size_t slot) const { return Above(0, slot); }

private:
    std::int64_t Below(std::size_t level, std::size_t slot) const
    {
        const auto& words = levels_[level];
        const std::size_t w = slot / 64;
        // The mask leaves out the slot itself; for the first slot of a word it is 0 and the search
        // moves up a level.
        const std::uint64_t below = words[w] & ((std::uint64_t(1) << (slot % 64)) - 1);
        if (below != 0) return std::int64_t(w * 64 + 63 - std::size_t(std::countl_zero(below)));
        if (level + 1 == levels_.size()) return -1;
        // Finds the closest non-empty word before this one, whose highest bit is the answer. With
        // members 5 and 130, Below(130) finds nothing in word 2, gets word 0 from the level above
        // and returns 5.
        const std::int64_t wb = Below(level + 1, w);
        if (wb < 0) return -1;
        return wb * 64 + 63 - std::countl_zero(words[std::size_t(wb)]);
    }

    std::int64_t Above(std::size_t level, std::size_t slot) const
    {
        const auto& words = levels_[level];
        const std::size_t w = slot / 64;
        // Shifting 2 rather than 1 covers the last bit of a word: for bit 63 the shift gives 0,
        // the subtraction all ones, and the mask is empty. Shifting 1 by 64 would be undefined.
        const std::uint64_t above = words[w] & ~((std::uint64_t(2) << (slot % 64)) - 1);
        if (above != 0) return std::int64_t(w * 64 + std::size_t(std::countr_zero(above)));
        if (level + 1 == levels_.size()) return -1;
        const std::int64_t wa = Above(level + 1, w);
        if (wa < 0) return -1;
        return wa * 64 + std::countr_zero(words[std::size_t(wa)]);
    }

    std::vector<std::vector<std::uint64_t>> levels_;
};

}  // namespace

Repeats RepeatsByScan(std::span<const std::uint8_t> data, std::size_t pos)
{
    // `pos` must lie inside the data, or this subtraction wraps around.
    const std::size_t limit = std::min<std::size_t>(kItemOutputMax, data.size() - pos);
    Repeats r;
    for (std::size_t d = 1; d <= std::min<std::size_t>(pos, kFarDistanceMax); ++d) {
        Take(r, d, std::size_t(CommonLength(&data[pos], &data[pos - d], int(limit))));
        // Nothing farther can do better once every reach still open is full.
        const bool shortFull = d >= std::size_t(kShortDistanceMax) || limit < std::size_t(kShortLengthMin) ||
                               r.shortLength == std::min<std::size_t>(limit, kShortLengthMax);
        // Full means the cap or the bytes left, whichever is smaller: with 10 bytes left, a near
        // length of 10 cannot grow.
        const bool nearFull = d >= std::size_t(kNearDistanceMax) || limit < std::size_t(kNearLengthMin) ||
                              r.nearLength == std::min<std::size_t>(limit, kNearLengthMax);
        // With fewer bytes left than a far match needs, farLength stays 0 and the loop runs
        // through all distances.
        if (shortFull && nearFull && r.farLength == limit) break;
    }
    return r;
}

std::vector<Repeats> RepeatsBySorting(std::span<const std::uint8_t> data)
{
    const std::size_t n = data.size();
    std::vector<Repeats> out(n);
    if (n == 0) return out;
    const std::vector<std::int32_t> sa = SortSuffixes(data);
    std::vector<std::int32_t> slotOf(n);
    // The inverse of sa: from a position to its slot in the order.
    for (std::size_t j = 0; j < n; ++j) slotOf[std::size_t(sa[j])] = std::int32_t(j);

    // The positions of the last 16384 and of the last 1024 bytes, by slot.
    SlotSet far(n), near(n);
    auto nearest = [&](const SlotSet& set, std::size_t p, std::size_t cap) {
        std::size_t best = 0, bestDistance = 0;
        const std::size_t slot = std::size_t(slotOf[p]);
        for (const std::int64_t s : {set.Below(slot), set.Above(slot)}) {
            if (s < 0) continue;
            const std::size_t q = std::size_t(sa[std::size_t(s)]);
            const std::size_t length = std::size_t(CommonLength(&data[p], &data[q], int(cap)));
            // Being strict, this leaves length and distance at 0 when no byte matches, which Take
            // ignores.
            if (length > best) {
                best = length;
                bestDistance = p - q;
            }
        }
        return std::pair{best, bestDistance};
    };
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t limit = std::min<std::size_t>(kItemOutputMax, n - p);
        const auto [farLength, farDistance] = nearest(far, p, limit);
        Take(out[p], farDistance, farLength);
        // The far winner may lie more than 1024 back and so say nothing about near matches; the
        // narrower set is therefore asked separately.
        const auto [nearLength, nearDistance] = nearest(near, p, std::min<std::size_t>(limit, kNearLengthMax));
        Take(out[p], nearDistance, nearLength);
        // So few distances are compared directly, without a third set.
        for (std::size_t d = 1; d <= std::min<std::size_t>(p, kShortDistanceMax); ++d)
            Take(out[p], d, std::size_t(CommonLength(&data[p], &data[p - d], int(std::min<std::size_t>(limit, kShortLengthMax)))));

        // Inserted after the lookups, so that p does not find itself and p - q stays positive.
        far.Insert(std::size_t(slotOf[p]));
        near.Insert(std::size_t(slotOf[p]));
        // Drops what would be out of reach for the next position: after p = 16384, position 0
        // goes, being 16385 away from the next.
        if (p >= std::size_t(kFarDistanceMax)) far.Erase(std::size_t(slotOf[p - kFarDistanceMax]));
        if (p >= std::size_t(kNearDistanceMax)) near.Erase(std::size_t(slotOf[p - kNearDistanceMax]));
    }
    return out;
}

std::uint64_t CheapestPayloadSize(std::span<const Repeats> repeats)
{
    // bits[t]: the fewest bits (eight per byte, one per item) that produce
    // the first t bytes.
    const std::size_t n = repeats.size();
    constexpr std::uint64_t kUnreached = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> bits(n + 1, kUnreached);
    bits[0] = 0;
    auto relax = [&](std::size_t to, std::uint64_t cost) {
        // Items that would run past the end are dropped here, so the loops below need no check of
        // their own.
        if (to <= n && cost < bits[to]) bits[to] = cost;
    };
    for (std::size_t t = 0; t < n; ++t) {
        // Final by now, since every item leads forward, and reached, since literals alone lead to
        // each position; adding to it cannot overflow.
        const std::uint64_t base = bits[t];
        const Repeats& r = repeats[t];
        relax(t + 1, base + 1 + 8);  // literal
        // A run pays one extra byte but a single flag bit: 9 bytes cost 81 bits, the same as nine
        // literals, and 40 cost 329 against 360.
        for (std::size_t length = kLiteralRunMin; length <= std::size_t(kLiteralRunMax); ++length)
            relax(t + length, base + 1 + 8 + 8 * length);
        for (std::size_t length = kShortLengthMin; length <= r.shortLength; ++length) relax(t + length, base + 1 + 8);
        for (std::size_t length = kNearLengthMin; length <= r.nearLength; ++length) relax(t + length, base + 1 + 16);
        const std::size_t far = r.farLength;
        for (std::size_t length = kFarLengthMin; length <= std::min<std::size_t>(far, kFarLengthMax); ++length)
            relax(t + length, base + 1 + 24);
        // Beyond the contiguous lengths only these two exist, so a repeat of 3000 bytes can be
        // used at 1024 but not whole.
        if (far >= std::size_t(kFarLength1024)) relax(t + kFarLength1024, base + 1 + 24);
        if (far >= std::size_t(kFarLength4096)) relax(t + kFarLength4096, base + 1 + 24);
    }
    // Rounding up pays for a started flag byte: nine literals are 81 bits, hence 11 bytes, nine of
    // data and two of flags. Empty data leaves the header alone.
    return kHeaderSize + (bits[n] + 7) / 8;
}

std::uint64_t MinimumPayloadSize(std::span<const std::uint8_t> data)
{
    const std::vector<Repeats> repeats = RepeatsBySorting(data);
    return CheapestPayloadSize(repeats);
}

}  // namespace minimum
