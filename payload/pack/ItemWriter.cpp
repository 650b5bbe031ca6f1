// ItemWriter: items under their flag bytes.
#include "payload/pack/ItemWriter.h"

#include <algorithm>

namespace payload {

// Flag bits fill from the high end of a byte reserved ahead of its items. It is kept by index, so
// growth of out_ cannot leave it dangling.
void ItemWriter::Put(const Item& item, const std::uint8_t* bytes)
{
    // count_ starts full, so the first item opens a group before flagAt_ is used.
    if (count_ == kGroupItems) {
        flagAt_ = out_.size();
        out_.push_back(0);
        count_ = 0;
    }
    if (item.kind != ItemKind::Literal) out_[flagAt_] |= std::uint8_t(0x80u >> count_);
    ++count_;
    // Wraps for literals and runs, whose distance is 0; their cases never read it.
    const unsigned d = item.distance - 1u;
    switch (item.kind) {
    case ItemKind::Literal:
        out_.push_back(bytes[0]);
        break;
    case ItemKind::Run:
        // A run of 40 gives (31 << 2) | 3 = 0x7F, so the top bit that marks matches by distance
        // stays clear.
        out_.push_back(std::uint8_t(((item.length - kLiteralRunMin) << 2) | 3));
        out_.insert(out_.end(), bytes, bytes + item.length);
        break;
    case ItemKind::Short:
        out_.push_back(std::uint8_t((d << 2) | unsigned(item.length - kShortLengthMin)));
        break;
    case ItemKind::Near:
        out_.push_back(std::uint8_t(0x80 | (d >> 4)));
        out_.push_back(std::uint8_t(((d & 0x0F) << 4) | unsigned(item.length - kNearLengthMin)));
        break;
    case ItemKind::Far: {
        out_.push_back(std::uint8_t(0xC0 | (d >> 8)));
        out_.push_back(std::uint8_t(d & 0xFF));
        // Ordinary lengths stop at 256, code 0xFD, which leaves the top two codes free.
        const unsigned c = item.length == kFarLength4096   ? 0xFFu
                           : item.length == kFarLength1024 ? 0xFEu
                                                           : unsigned(item.length - kFarLengthMin);
        out_.push_back(std::uint8_t(c));
        break;
    }
    }
}

void ItemWriter::PutLiterals(const std::uint8_t* bytes, std::size_t count)
{
    // A run of 9 costs 81 bits, the same as nine literals, so runs pay only from 10.
    while (count >= std::size_t(kLiteralRunMin) + 1) {
        const int length = int(std::min<std::size_t>(count, kLiteralRunMax));
        Put({std::uint16_t(length), 0, ItemKind::Run}, bytes);
        bytes += length;
        count -= std::size_t(length);
    }
    for (; count != 0; --count) Put({1, 0, ItemKind::Literal}, bytes++);
}

}  // namespace payload
