// The reference minimum against which the packer is measured: every parse of
// tiny inputs tried one by one, and the two ways of finding repeats against
// each other.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "MinimumSize.h"
#include "PayloadEncoder.h"
#include "PayloadFormat.h"
#include "Stream.h"
#include "Unpack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using minimum::Repeats;

Bytes FromText(const std::string& text) { return Bytes(text.begin(), text.end()); }

//--- Every parse, one by one

using payload::Item;
using Kind = payload::ItemKind;

// The whole payload for `items`, which produce `data`.
Bytes Encode(const Bytes& data, const std::vector<Item>& items)
{
    testing_support::PayloadEncoder encoder;
    std::size_t pos = 0;
    for (const Item& item : items) {
        encoder.Put(item, data.data() + pos);
        pos += item.length;
    }
    return encoder.Payload(std::uint32_t(data.size()));
}

// The nearest distance up to `reach` at which `length` bytes at `pos` repeat, or 0.
int Nearest(const Bytes& data, std::size_t pos, int length, int reach)
{
    for (int d = 1; d <= reach && std::size_t(d) <= pos; ++d) {
        int k = 0;
        while (k < length && data[pos + std::size_t(k)] == data[pos + std::size_t(k) - std::size_t(d)]) ++k;
        if (k == length) return d;
    }
    return 0;
}

// Tries every sequence of items that produces `data` and returns the size
// of the smallest payload, checked by decoding it.
std::size_t SmallestByTrying(const Bytes& data, std::size_t* parses)
{
    std::vector<Item> items;
    std::size_t best = SIZE_MAX;
    Bytes bestPayload;
    auto visit = [&](auto& self, std::size_t pos) -> void {
        const std::size_t left = data.size() - pos;
        if (left == 0) {
            ++*parses;
            Bytes payload = Encode(data, items);
            if (payload.size() < best) {
                best = payload.size();
                bestPayload = std::move(payload);
            }
            return;
        }
        auto with = [&](Kind kind, int length, int distance) {
            items.push_back({std::uint16_t(length), std::uint16_t(distance), kind});
            self(self, pos + std::size_t(length));
            items.pop_back();
        };
        with(Kind::Literal, 1, 0);
        for (int n = 9; n <= 40 && std::size_t(n) <= left; ++n) with(Kind::Run, n, 0);
        for (int length = 2; length <= 4096 && std::size_t(length) <= left; ++length) {
            if (length <= 4)
                if (int d = Nearest(data, pos, length, 32)) with(Kind::Short, length, d);
            if (length >= 3 && length <= 18)
                if (int d = Nearest(data, pos, length, 1024)) with(Kind::Near, length, d);
            if (length >= 3 && (length <= 256 || length == 1024 || length == 4096))
                if (int d = Nearest(data, pos, length, 16384)) with(Kind::Far, length, d);
        }
    };
    visit(visit, 0);
    TBytesReadStream source(bestPayload);
    TBytesWriteStream target;
    EXPECT_FALSE(UnpackPayload(source, target));
    EXPECT_EQ(target.Bytes(), data);
    return best;
}

TEST(MinimumSize, EqualsTheSmallestOfEveryParse)
{
    // Up to 16 bytes: more than one group of eight items, runs, and matches
    // of every kind that overlap themselves.
    std::vector<Bytes> inputs;
    for (const char* text : {"", "a", "aa", "abcabca", "aaaaaaaaaaaaaaa", "abababababababab", "abcdefghijkl",
                             "abcdefghiabcd", "aabaabaaabab", "xyzxyzqxyzxyzxy", "abcdefghijab", "abcdefghijklmnab"})
        inputs.push_back(FromText(text));
    std::mt19937 rng(5);
    for (int i = 0; i < 12; ++i) {
        Bytes data(7 + rng() % 8);
        for (auto& b : data) b = std::uint8_t('a' + rng() % (1 + i % 3));
        inputs.push_back(data);
    }
    for (const Bytes& data : inputs) {
        std::size_t parses = 0;
        const std::size_t tried = SmallestByTrying(data, &parses);
        EXPECT_EQ(minimum::MinimumPayloadSize(data), tried)
            << std::string(data.begin(), data.end()) << " (" << parses << " parses)";
    }
}

//--- Finding the repeats

Bytes Random(std::size_t size, std::uint32_t seed, int alphabet)
{
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = std::uint8_t(rng() % unsigned(alphabet));
    return out;
}

TEST(MinimumSize, SortedSuffixesFindWhatEveryDistanceFinds)
{
    struct Case {
        const char* name;
        Bytes data;
        std::size_t stride;  // positions checked: every stride-th, and those near the reaches
    };
    std::vector<Case> cases = {
        {"empty", {}, 1},
        {"one byte", {7}, 1},
        {"two letters", Random(6000, 1, 2), 1},
        {"four letters", Random(6000, 2, 4), 1},
        {"zeros past 4096", Bytes(4200, 0), 1},
        {"period 3 past 16384", {}, 7},
        {"bytes", Random(40000, 3, 256), 13},
    };
    for (std::size_t i = 0; i < 20000; ++i) cases[5].data.push_back(std::uint8_t("xyz"[i % 3]));
    // Blocks repeated at, around and past the reaches 32, 1024 and 16384,
    // and a repeat that runs to the end of the data.
    Bytes edges = Random(40, 4, 256);
    std::vector<std::size_t> marks;
    for (std::size_t gap : {28u, 32u, 33u, 1000u, 1024u, 1025u, 16000u, 16384u, 16385u}) {
        const Bytes filler = Random(gap - std::min<std::size_t>(gap, 40), std::uint32_t(gap), 256);
        const Bytes block(edges.end() - 40, edges.end());
        edges.insert(edges.end(), filler.begin(), filler.end());
        marks.push_back(edges.size());
        edges.insert(edges.end(), block.begin(), block.end());
    }
    const Bytes tail(edges.begin(), edges.begin() + 5000);
    marks.push_back(edges.size());
    edges.insert(edges.end(), tail.begin(), tail.end());
    cases.push_back({"reach edges", edges, 101});
    for (const auto& c : cases) {
        const std::vector<Repeats> sorted = minimum::RepeatsBySorting(c.data);
        ASSERT_EQ(sorted.size(), c.data.size()) << c.name;
        auto check = [&](std::size_t p) {
            const Repeats scanned = minimum::RepeatsByScan(c.data, p);
            EXPECT_EQ(scanned, sorted[p]) << c.name << " at " << p << ": short " << int(scanned.shortLength) << "/"
                                          << int(sorted[p].shortLength) << ", near " << int(scanned.nearLength)
                                          << "/" << int(sorted[p].nearLength) << ", far " << scanned.farLength
                                          << "/" << sorted[p].farLength;
        };
        for (std::size_t p = 0; p < c.data.size(); p += c.stride) check(p);
        if (c.name == std::string("reach edges"))
            for (std::size_t mark : marks)
                for (std::size_t p = mark - 3; p < std::min(mark + 45, c.data.size()); ++p) check(p);
        for (std::size_t p = c.data.size() - std::min<std::size_t>(c.data.size(), 20); p < c.data.size(); ++p) check(p);
        if (HasFailure()) return;
    }
}

TEST(MinimumSize, LongRepeatsUseTheLongFarLengths)
{
    // One literal, then 65535 = 15 * 4096 + 3 * 1024 + 3 * 256 + 255 bytes
    // in 22 far matches: 9 + 22 * 25 bits, 70 bytes.
    EXPECT_EQ(minimum::MinimumPayloadSize(Bytes(1u << 16, 0)), 16u + 70);
}

}  // namespace
