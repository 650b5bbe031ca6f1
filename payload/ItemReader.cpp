// ItemReader: one item at a time, bounds checked.
#include "ItemReader.h"

#include "PayloadFormat.h"

namespace payload {

bool ItemReader::Next(Item& item)
{
    const std::size_t size = stream_.size();
    // pos_ never exceeds size + 1, so the sums below cannot wrap.
    auto take = [&](std::size_t count) {
        if (pos_ + count > size) {
            pos_ = size + 1;  // spent
            return false;
        }
        return true;
    };
    if (bit_ == 8) {
        flags_ = pos_ < size ? stream_[pos_] : 0;
        ++pos_;
        bit_ = 0;
    }
    const bool coded = (flags_ & (0x80u >> bit_)) != 0;
    if (!take(1)) return false;  // the literal byte or the tag
    const unsigned tag = stream_[pos_++];
    if (!coded) {
        item = {1, 0, ItemKind::Literal};
    } else if (tag < 0x80 && (tag & 3) == 3) {
        const unsigned length = (tag >> 2) + kLiteralRunMin;
        if (!take(length)) return false;  // run cut by the stream's end
        pos_ += length;
        item = {std::uint16_t(length), 0, ItemKind::Run};
    } else if (tag < 0x80) {
        item = {std::uint16_t((tag & 3) + kShortLengthMin), std::uint16_t((tag >> 2) + 1), ItemKind::Short};
    } else if (tag < 0xC0) {
        if (!take(1)) return false;  // near match cut by the stream's end
        const unsigned b = stream_[pos_++];
        item = {std::uint16_t((b & 0x0F) + kNearLengthMin), std::uint16_t(((tag & 0x3F) << 4) + (b >> 4) + 1),
                ItemKind::Near};
    } else {
        if (!take(2)) return false;  // far match cut by the stream's end
        const unsigned b = stream_[pos_], c = stream_[pos_ + 1];
        pos_ += 2;
        const unsigned length = c == 0xFF ? kFarLength4096 : c == 0xFE ? kFarLength1024 : c + kFarLengthMin;
        item = {std::uint16_t(length), std::uint16_t(((tag & 0x3F) << 8) + b + 1), ItemKind::Far};
    }
    ++bit_;
    end_ = pos_;
    return true;
}

}  // namespace payload
