// ItemReader: one item at a time, bounds checked.
#include "payload/ItemReader.h"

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
    } else {
        const std::size_t extra = CodedItemExtraBytes(tag);
        if (!take(extra)) return false;  // the item cut by the stream's end
        item = DecodeCodedItem(tag, stream_.data() + pos_);
        pos_ += extra;
    }
    ++bit_;
    end_ = pos_;
    return true;
}

}  // namespace payload
