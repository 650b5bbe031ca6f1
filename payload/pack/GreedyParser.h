// The parse of the fast levels: the best item at each position, with one
// byte of lookahead for the lazy ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "payload/pack/ItemWriter.h"
#include "payload/pack/Pack.h"
#include "payload/pack/PackProgress.h"
#include "payload/pack/Repeats.h"

namespace payload {

// The item that saves the most bits over plain literals at one position, or
// a literal when no match saves anything. Its gain is returned in `gain`.
inline Item BestItem(const Candidates& c, int& gain)
{
    Item best{1, 0, ItemKind::Literal};
    gain = 0;
    auto consider = [&](int length, int distance, ItemKind kind, std::uint32_t bits) {
        const int g = int(kLiteralBits) * length - int(bits);
        if (length > 0 && g > gain) {
            gain = g;
            best = {std::uint16_t(length), std::uint16_t(distance), kind};
        }
    };
    consider(c.shortLength, c.shortDistance, ItemKind::Short, kShortBits);
    if (c.nearLength >= kNearLengthMin) consider(c.nearLength, c.nearDistance, ItemKind::Near, kNearBits);
    if (c.farLength >= kFarLengthMin)
        consider(UsableFarLength(c.farLength), c.farDistance, ItemKind::Far, kFarBits);
    return best;
}

// Greedy (and with `lazy`, one step of lookahead): takes the best item at
// each position; literals between items go out as runs.
template <class Finder>
void ParseGreedy(std::span<const std::uint8_t> data, const PackOptions& settings, bool lazy, ItemWriter& writer)
{
    Finder finder(data, settings.searchDepth, settings.niceLength);
    const std::size_t n = data.size();
    std::size_t pos = 0;
    std::size_t literalsFrom = 0;
    bool haveNext = false;
    Candidates next;
    PackProgress progress(settings, n);
    while (pos < n) {
        progress.At(pos);
        const Candidates here = haveNext ? next : finder.Find(pos, n);
        haveNext = false;
        int gain;
        Item item = BestItem(here, gain);
        if (item.kind != ItemKind::Literal && lazy && pos + 1 < n && item.length < settings.niceLength) {
            next = finder.Find(pos + 1, n);
            haveNext = true;
            int nextGain;
            BestItem(next, nextGain);
            if (nextGain > gain) item = {1, 0, ItemKind::Literal};
        }
        if (item.kind == ItemKind::Literal) {
            ++pos;
            continue;
        }
        writer.PutLiterals(data.data() + literalsFrom, pos - literalsFrom);
        writer.Put(item, data.data() + pos);
        for (std::size_t k = haveNext ? 2 : 1; k < item.length; ++k) finder.Insert(pos + k);
        haveNext = false;
        pos += item.length;
        literalsFrom = pos;
    }
    writer.PutLiterals(data.data() + literalsFrom, pos - literalsFrom);
}

}  // namespace payload
