// ybflip PAYLOAD OUT: copies a payload with one literal byte inverted, for
// the fault tests. The stream stays well formed and unpacks to the same
// length; only that byte of the output, and whatever repeats it later,
// differs, so only a check of the unpacked bytes can notice.
//
// The byte chosen is the first literal (a literal item, or the first byte of
// a literal run) that lands at or after three quarters of the unpacked
// length. A failure prints one line, "ybflip: fault", on stderr and exits
// with 1.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ItemReader.h"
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
    std::uint8_t head[kHeaderSize];
    std::copy_n(file.data(), kHeaderSize, head);
    const PayloadHeader header = ParseHeader(head);
    const std::size_t end = kHeaderSize + std::size_t(header.packedLength);
    const std::uint64_t unpacked = header.unpackedLength;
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
    return RunTool(kTool, argc, argv, [&](const std::vector<std::string>& args) {
        if (args.size() != 3) Fail(Say(Text::ToolUsage, {"ybflip PAYLOAD OUT"}));
        Bytes file = ReadWholeFile(args[1]);
        const std::size_t at = FindLiteral(file);
        if (at == 0 || at >= file.size()) Fail(std::string(args[1]) + ": " + Say(Text::NoLateLiteral));
        file[at] = static_cast<std::uint8_t>(~file[at]);
        WriteFileAtomically(args[2], file);
        return 0;
    });
}
