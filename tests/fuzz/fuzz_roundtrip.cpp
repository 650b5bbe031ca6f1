// Any bytes, packed and unpacked again: aborts when the result differs from
// the input in any byte, or the payload breaks a promise of the packer (its
// header, a stream exactly as long as its items, items ending exactly on
// the length). The unpacked bytes also pass through the hashing stream of
// the extraction, whose digest must be the input's.
//
// Input: a selector byte, then the data.
//   bits 0-3  level 1..9 (values past 9 wrap), or with bit 4 set: options
//             of its own (parser, finder, search depth, nice length) from
//             the next three bytes
//   bit 6     the data is a small program that builds repetitive data,
//             of up to 32 KiB, with copies up to 4.7 KiB long from anywhere back,
//             so that the packer meets its limits (16,384 back, 4,096 long)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "Pack.h"
#include "Packed.h"
#include "PayloadFormat.h"
#include "Sha256.h"
#include "Stream.h"
#include "Unpack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBuiltMax = 32 * 1024;  // twice the farthest distance an item reaches

[[noreturn]] void Broken(const char* rule)
{
    std::fprintf(stderr, "fuzz_roundtrip: %s\n", rule);
    std::abort();
}

// Ops: 0x00-0x7F: (op + 1) literal bytes follow; 0x80-0xFF: a copy of
// (op & 0x7F) * 37 + the next byte bytes from (the two bytes after it) + 1
// back, wrapped to what is there.
Bytes Build(std::span<const std::uint8_t> program)
{
    Bytes out;
    std::size_t i = 0;
    while (i < program.size() && out.size() < kBuiltMax) {
        const unsigned op = program[i++];
        if (op < 0x80) {
            for (unsigned n = 0; n <= op && i < program.size(); ++n) out.push_back(program[i++]);
        } else if (!out.empty() && i + 3 <= program.size()) {
            const std::size_t length = (op & 0x7F) * 37u + program[i];
            const std::size_t distance = ((std::size_t(program[i + 1]) << 8 | program[i + 2]) % out.size()) + 1;
            i += 3;
            for (std::size_t n = 0; n < length && out.size() < kBuiltMax; ++n)
                out.push_back(out[out.size() - distance]);
        } else {
            break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const unsigned selector = data[0];
    std::span<const std::uint8_t> rest(data + 1, size - 1);

    PackOptions options = testsupport::LevelOptions(int(selector & 15) % kPackLevelMax + 1);
    if (selector & 0x10) {
        if (rest.size() < 3) return 0;
        options.parser = PackOptions::Parser(rest[0] % 3);
        options.finder = (rest[0] & 4) ? PackOptions::Finder::Tree : PackOptions::Finder::Chain;
        options.searchDepth = rest[1] % 80;  // 0 counts as 1
        options.niceLength = 3 + rest[2] * 16;
        rest = rest.subspan(3);
    }
    const Bytes input = (selector & 0x40) ? Build(rest) : Bytes(rest.begin(), rest.end());

    const Bytes packed = testsupport::Packed(input, options);
    if (packed.size() < payload::kHeaderSize) Broken("no header");
    std::uint8_t headerBytes[payload::kHeaderSize];
    std::copy(packed.begin(), packed.begin() + payload::kHeaderSize, headerBytes);
    const payload::PayloadHeader header = payload::ParseHeader(headerBytes);
    if (header.magic[0] != payload::kMagic0 || header.magic[1] != payload::kMagic1 ||
        header.format[0] != payload::kFormatByte1 || header.format[1] != payload::kFormatByte2 ||
        header.reserved != 0)
        Broken("the header is not the shipped one");
    if (header.packedLength != packed.size() - payload::kHeaderSize || header.unpackedLength != input.size())
        Broken("the header's lengths are wrong");

    TBytesReadStream source(packed);
    TBytesWriteStream unpacked;
    TSha256WriteStream hashed(unpacked);
    UnpackReport report;
    if (const TError error = UnpackPayload(source, hashed, &report)) {
        std::fprintf(stderr, "fuzz_roundtrip: the decoder refused the packer's output (kind %d)\n", int(error.Kind()));
        std::abort();
    }
    if (unpacked.Bytes() != input) Broken("the unpacked bytes differ from the input");
    if (!report.ProducedExactly()) Broken("the items do not end on the unpacked length");
    if (!report.ConsumedExactly()) Broken("the stream is not exactly as long as its items");
    if (hashed.Finish() != Sha256::Of(input)) Broken("the digest of the unpacked bytes is wrong");
    return 0;
}
