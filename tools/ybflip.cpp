// ybflip PAYLOAD OUT: copies a payload with one literal byte inverted, for
// the fault tests. The stream stays well formed and unpacks to the same
// length; only that byte of the output, and whatever repeats it later,
// differs, so only a check of the unpacked bytes can notice.
//
// The byte chosen is the first literal (a literal item, or the first byte of
// a literal run) that lands at or after three quarters of the unpacked
// length. A failure prints one line on stderr and exits with 1.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PayloadFormat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// The file offset of the literal byte to invert, or 0 when there is none.
std::size_t FindLiteral(const Bytes& file)
{
    using namespace payload;
    if (file.size() < kHeaderSize) return 0;
    const std::size_t end = kHeaderSize + Le32(file.data() + kPackedLengthOffset);
    const std::uint64_t unpacked = Le32(file.data() + kUnpackedLengthOffset);
    if (end > file.size() || unpacked > 0x7FFFFFFFu) return 0;
    const std::uint64_t from = unpacked - unpacked / 4;

    std::size_t pos = kHeaderSize;
    std::uint64_t produced = 0;
    while (produced < unpacked && pos < end) {
        unsigned flags = file[pos++];
        for (int bit = 0; bit < kGroupItems && produced < unpacked && pos < end; ++bit, flags <<= 1) {
            if ((flags & 0x80) == 0) {
                if (produced >= from) return pos;
                ++pos;
                ++produced;
                continue;
            }
            const unsigned tag = file[pos];
            if ((tag & 0x80) == 0 && (tag & 3) == 3) {
                if (produced >= from) return pos + 1;
                const std::size_t length = (tag >> 2) + kLiteralRunMin;
                pos += 1 + length;
                produced += length;
            } else if ((tag & 0x80) == 0) {
                pos += 1;
                produced += (tag & 3) + kShortLengthMin;
            } else if ((tag & 0x40) == 0) {
                if (pos + 1 >= end) return 0;
                produced += (file[pos + 1] & 0x0F) + kNearLengthMin;
                pos += 2;
            } else {
                if (pos + 2 >= end) return 0;
                const unsigned c = file[pos + 2];
                produced += c == 0xFF ? kFarLength4096 : c == 0xFE ? kFarLength1024 : c + kFarLengthMin;
                pos += 3;
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "使い方: ybflip ペイロード 出力\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) {
        std::fprintf(stderr, "ybflip: %s: 読めません\n", argv[1]);
        return 1;
    }
    const std::size_t at = FindLiteral(file);
    if (at == 0 || at >= file.size()) {
        std::fprintf(stderr, "ybflip: %s: 後ろの 4 分の 1 に生のバイトがありません\n", argv[1]);
        return 1;
    }
    file[at] = static_cast<std::uint8_t>(~file[at]);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "ybflip: %s: 書き込みエラー\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
