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
#include <span>
#include <string>
#include <vector>

#include "ItemReader.h"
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

    ItemReader reader(std::span<const std::uint8_t>(file.data() + kHeaderSize, end - kHeaderSize));
    Item item;
    for (std::uint64_t produced = 0; produced < unpacked && reader.Next(item); produced += item.length) {
        const bool literal = item.kind == ItemKind::Literal || item.kind == ItemKind::Run;
        if (literal && produced >= from) return kHeaderSize + reader.Position() - item.length;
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
