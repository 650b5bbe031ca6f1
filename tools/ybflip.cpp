// ybflip PAYLOAD OUT: copies a payload with one literal byte inverted, for
// the fault tests. The stream stays well formed and unpacks to the same
// length; only that byte of the output, and whatever repeats it later,
// differs, so only a check of the unpacked bytes can notice.
//
// The byte chosen is the first literal (a literal item, or the first byte of
// a literal run) that lands at or after three quarters of the unpacked
// length. A failure prints one line, "ybflip: fault", on stderr and exits
// with 1.
#include <cstdint>
#include <string>
#include <string_view>

#include "PayloadFormat.h"
#include "ToolSupport.h"
#include "ToolTexts.h"

namespace {

constexpr std::string_view kTool = "ybflip";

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
    return RunTool(kTool, [&] {
        if (argc != 3) Fail(Say(Text::ToolUsage, {"ybflip PAYLOAD OUT"}));
        Bytes file = ReadWholeFile(argv[1]);
        const std::size_t at = FindLiteral(file);
        if (at == 0 || at >= file.size()) Fail(std::string(argv[1]) + ": " + Say(Text::NoLateLiteral));
        file[at] = static_cast<std::uint8_t>(~file[at]);
        WriteFileAtomically(argv[2], file);
        return 0;
    });
}
