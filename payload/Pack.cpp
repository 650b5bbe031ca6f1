#include "Pack.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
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

// Hash chains over the last 16384 positions. Positions are visited in
// increasing order, each once, by Find (search and insert) or Insert.
class MatchFinder {
public:
    MatchFinder(std::span<const std::uint8_t> data, int depth, int nice)
        : data_(data.data()), size_(data.size()), depth_(depth), nice_(nice),
          head_(std::size_t(1) << kHashBits, -1), prev_(kFarDistanceMax, -1)
    {
    }

    // Candidates for the repeats at `pos` that end no later than `end`.
    Candidates Find(std::size_t pos, std::size_t end)
    {
        Candidates c;
        const std::uint8_t* p = data_ + pos;
        const int limit = int(std::min<std::size_t>(kItemOutputMax, end - pos));

        const int shortLimit = std::min(limit, kShortLengthMax);
        if (shortLimit >= kShortLengthMin) {
            const int reach = int(std::min<std::size_t>(kShortDistanceMax, pos));
            for (int d = 1; d <= reach; ++d) {
                if (p[-d] != p[0]) continue;
                const int length = CommonLength(p, p - d, shortLimit);
                if (length > c.shortLength) {
                    c.shortLength = length;
                    c.shortDistance = d;
                    if (length == shortLimit) break;
                }
            }
            if (c.shortLength < kShortLengthMin) c.shortLength = 0;
        }

        if (pos + 3 > size_) return c;
        const std::uint32_t h = Hash(p);
        if (limit >= 3) {
            int best = 2;
            std::int64_t cand = head_[h];
            for (int left = depth_; cand >= 0 && left > 0; --left) {
                const std::size_t d = pos - std::size_t(cand);
                if (d > std::size_t(kFarDistanceMax)) break;
                const std::uint8_t* q = data_ + cand;
                if (q[best] == p[best] && q[0] == p[0] && q[1] == p[1]) {
                    const int length = CommonLength(p, q, limit);
                    if (length > best) {
                        best = length;
                        c.farLength = length;
                        c.farDistance = int(d);
                        if (d <= std::size_t(kNearDistanceMax)) {
                            c.nearLength = std::min(length, kNearLengthMax);
                            c.nearDistance = int(d);
                        }
                        if (length >= nice_ || length == limit) break;
                    }
                }
                cand = prev_[std::size_t(cand) & kWindowMask];
            }
        }
        prev_[pos & kWindowMask] = head_[h];
        head_[h] = std::int32_t(pos);
        return c;
    }

    void Insert(std::size_t pos)
    {
        if (pos + 3 > size_) return;
        const std::uint32_t h = Hash(data_ + pos);
        prev_[pos & kWindowMask] = head_[h];
        head_[h] = std::int32_t(pos);
    }

private:
    static constexpr int kHashBits = 16;

    static std::uint32_t Hash(const std::uint8_t* p)
    {
        const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    const std::uint8_t* data_;  // not owned
    std::size_t size_;
    int depth_;
    int nice_;
    std::vector<std::int32_t> head_;  // newest position of each hash, -1 for none
    std::vector<std::int32_t> prev_;  // older position of the same hash, by position mod 16384
};

//--- Parsers

enum class Parser { Greedy, Lazy, Optimal };

struct LevelSettings {
    Parser parser;
    int depth;  // hash-chain candidates looked at per position
    int nice;   // a repeat this long is taken without looking further
};

constexpr LevelSettings kLevels[kPackLevelMax] = {
    {Parser::Greedy, 4, 32},     {Parser::Greedy, 8, 64},     {Parser::Greedy, 16, 128},
    {Parser::Lazy, 16, 128},     {Parser::Lazy, 32, 256},     {Parser::Optimal, 16, 128},
    {Parser::Optimal, 64, 256},  {Parser::Optimal, 256, 256}, {Parser::Optimal, 4096, 256},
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
void ParseGreedy(std::span<const std::uint8_t> data, const LevelSettings& settings, bool lazy,
                 ItemWriter& writer)
{
    MatchFinder finder(data, settings.depth, settings.nice);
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
        if (item.kind != Kind::Literal && lazy && pos + 1 < n && item.length < settings.nice) {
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
// dynamic programming over the positions of one block at a time. Blocks
// bound the memory; the history reaches across them.
void ParseOptimal(std::span<const std::uint8_t> data, const LevelSettings& settings,
                  ItemWriter& writer)
{
    constexpr std::size_t kBlock = std::size_t(1) << 20;
    constexpr std::uint32_t kUnreached = std::numeric_limits<std::uint32_t>::max();

    MatchFinder finder(data, settings.depth, settings.nice);
    const std::size_t n = data.size();
    std::vector<std::uint32_t> cost;
    std::vector<Item> via;  // the last item of the cheapest way to each position
    std::vector<Item> path;
    std::deque<std::size_t> runFrom;  // literal-run origins, cheapest first

    for (std::size_t start = 0; start < n; start += kBlock) {
        const std::size_t end = std::min(n, start + kBlock);
        const std::size_t m = end - start;
        cost.assign(m + 1, kUnreached);
        via.assign(m + 1, Item{});
        cost[0] = 0;
        runFrom.clear();
        // A run ending at j starts at i in [j - 40, j - 9]; its cost is
        // cost[i] + 9 + 8 (j - i), so the best origin minimises cost[i] - 8 i.
        auto runKey = [&](std::size_t i) { return std::int64_t(cost[i]) - 8 * std::int64_t(i); };
        std::size_t skipUntil = 0;

        auto relax = [&](std::size_t to, std::uint32_t bits, const Item& item) {
            if (bits < cost[to]) {
                cost[to] = bits;
                via[to] = item;
            }
        };

        for (std::size_t j = 0; j <= m; ++j) {
            if (j >= std::size_t(kLiteralRunMin)) {
                const std::size_t i = j - kLiteralRunMin;
                if (cost[i] != kUnreached) {
                    while (!runFrom.empty() && runKey(runFrom.back()) >= runKey(i)) runFrom.pop_back();
                    runFrom.push_back(i);
                }
                while (!runFrom.empty() && runFrom.front() + kLiteralRunMax < j) runFrom.pop_front();
                if (!runFrom.empty()) {
                    const std::size_t i0 = runFrom.front();
                    const int length = int(j - i0);
                    relax(j, cost[i0] + RunBits(length), {std::uint16_t(length), 0, Kind::Run});
                }
            }
            if (j == m) break;
            const std::size_t pos = start + j;
            if (j < skipUntil || cost[j] == kUnreached) {
                finder.Insert(pos);
                continue;
            }
            const std::uint32_t base = cost[j];
            relax(j + 1, base + kLiteralBits, {1, 0, Kind::Literal});

            const Candidates c = finder.Find(pos, end);
            if (c.farLength >= settings.nice) {
                const int length = UsableFarLength(c.farLength);
                relax(j + std::size_t(length), base + kFarBits,
                      {std::uint16_t(length), std::uint16_t(c.farDistance), Kind::Far});
                skipUntil = j + std::size_t(length);
                continue;
            }
            for (int length = kShortLengthMin; length <= c.shortLength; ++length)
                relax(j + std::size_t(length), base + kShortBits,
                      {std::uint16_t(length), std::uint16_t(c.shortDistance), Kind::Short});
            for (int length = std::max(kNearLengthMin, c.shortLength + 1); length <= c.nearLength; ++length)
                relax(j + std::size_t(length), base + kNearBits,
                      {std::uint16_t(length), std::uint16_t(c.nearDistance), Kind::Near});
            if (c.farLength >= kFarLengthMin) {
                const int top = std::min(c.farLength, kFarLengthMax);
                const int from = std::max({kFarLengthMin, c.shortLength + 1, c.nearLength + 1});
                const Item far{0, std::uint16_t(c.farDistance), Kind::Far};
                for (int length = from; length <= top; ++length)
                    relax(j + std::size_t(length), base + kFarBits,
                          {std::uint16_t(length), far.distance, Kind::Far});
                if (c.farLength >= kFarLength1024)
                    relax(j + kFarLength1024, base + kFarBits,
                          {std::uint16_t(kFarLength1024), far.distance, Kind::Far});
                if (c.farLength >= kFarLength4096)
                    relax(j + kFarLength4096, base + kFarBits,
                          {std::uint16_t(kFarLength4096), far.distance, Kind::Far});
            }
        }

        path.clear();
        for (std::size_t j = m; j > 0; j -= via[j].length) path.push_back(via[j]);
        std::size_t pos = start;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            writer.Put(*it, pos);
            pos += it->length;
        }
    }
}

}  // namespace

std::vector<std::uint8_t> PackPayload(std::span<const std::uint8_t> data, int level)
{
    if (level < kPackLevelMin || level > kPackLevelMax) throw Exception(kBadLevelText);
    if (data.size() >= kPackInputLimit) throw Exception(kTooLargeText);

    std::vector<std::uint8_t> out(kHeaderSize);
    out.reserve(kHeaderSize + data.size() + data.size() / 32 + 16);
    ItemWriter writer(out, data);
    const LevelSettings& settings = kLevels[level - 1];
    switch (settings.parser) {
    case Parser::Greedy: ParseGreedy(data, settings, false, writer); break;
    case Parser::Lazy: ParseGreedy(data, settings, true, writer); break;
    case Parser::Optimal: ParseOptimal(data, settings, writer); break;
    }

    const std::size_t packed = out.size() - kHeaderSize;
    if (packed >= kPackInputLimit) throw Exception(kTooLargeText);
    std::uint8_t header[kHeaderSize];
    WriteHeader(MakeHeader(std::uint32_t(packed), std::uint32_t(data.size())), header);
    std::memcpy(out.data(), header, kHeaderSize);
    return out;
}
