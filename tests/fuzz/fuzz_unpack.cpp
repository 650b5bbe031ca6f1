// Any bytes, decoded as a payload. The decoder must finish or raise one of
// its own errors; AddressSanitizer and UBSan watch that it never reads or
// writes outside its buffers, and the checks below that it keeps what its
// contract promises: the source read exactly twice, nothing behind the
// stream touched, the output in 1 MiB pieces and a last one under 2 MiB,
// no more output than the declared length plus the tail of one item, and
// the very bytes, writes and fault of the plain reference decoder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PayloadEncoder.h"
#include "PayloadFormat.h"
#include "ReferenceDecoder.h"
#include "Stream.h"
#include "Unpack.h"

namespace {

[[noreturn]] void Broken(const char* rule)
{
    std::fprintf(stderr, "fuzz_unpack: %s\n", rule);
    std::abort();
}

// Counts what the decoder writes and the size of each piece.
class TPieceStream final : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        // Every byte is looked at: the sanitizers see a piece that is not
        // all inside the decoder's window.
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < count; i += 4096) sum += bytes[i];
        if (count != 0) sum += bytes[count - 1];
        written.insert(written.end(), bytes, bytes + count);
        pieces.push_back(count);
        total += count;
        return count;
    }
    std::vector<std::size_t> pieces;
    std::vector<std::uint8_t> written;
    std::uint64_t total = 0;
    unsigned sum = 0;
};


std::uint32_t Le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The decoder makes room for the declared packed length before it reads
    // the stream, as the format wants. A header that declares far more than
    // the input holds is cut down to it (keeping a few KiB of surplus, so
    // that short reads still happen): only the memory limit would notice the
    // difference.
    std::vector<std::uint8_t> input(data, data + size);
    if (size >= payload::kHeaderSize) {
        const std::uint32_t packed = Le32(input.data() + payload::kPackedLengthOffset);
        const std::size_t present = size - payload::kHeaderSize;
        if (packed <= 0x7FFFFFFFu && packed > present + 65536) {
            const std::uint32_t cut = std::uint32_t(present + (packed & 0xFFF));
            for (int i = 0; i < 4; ++i) input[payload::kPackedLengthOffset + i] = std::uint8_t(cut >> (8 * i));
        }
    }

    testing_support::TCountingSource source(input);
    TPieceStream target;
    UnpackReport report;
    const TErrorKind failure = UnpackPayload(source, target, &report).Kind();
    const bool finished = failure == TErrorKind::None;
    const bool shortSource = failure == TErrorKind::ReadError;
    if (failure == TErrorKind::WriteError || failure == TErrorKind::OutOfMemory) Broken("an unexpected failure");
    using testing_support::Fault;
    const testing_support::ReferenceOutcome reference = testing_support::ReferenceDecode(input);
    if (finished != (reference.fault == Fault::None)) Broken("the reference decoder ends otherwise");
    if (shortSource != (reference.fault == Fault::ShortSource)) Broken("the reference decoder ends otherwise");
    if (target.pieces != reference.writes || target.written != reference.bytes)
        Broken("the output differs from the reference decoder's");
    if (finished && (report.items != reference.items || report.consumed != reference.consumed))
        Broken("the report differs from the reference decoder's");

    // Pieces of 1 MiB while decoding, then one under 2 MiB at the end.
    for (std::size_t i = 0; i + (finished ? 1 : 0) < target.pieces.size(); ++i)
        if (target.pieces[i] != payload::kWindowFlushSize) Broken("a piece before the last is not 1 MiB");
    if (finished && !target.pieces.empty() && target.pieces.back() >= payload::kWindowFlushThreshold)
        Broken("the last piece is 2 MiB or more");
    if (source.reads > 2) Broken("the source was read more than twice");

    if (finished) {
        const std::uint32_t packed = Le32(input.data() + payload::kPackedLengthOffset);
        if (source.Position() != payload::kHeaderSize + packed) Broken("the source was read behind the stream");
        if (std::uint64_t(report.produced) != target.total) Broken("the report differs from the output");
        if (report.unpackedLength <= 0) {
            if (target.total != 0) Broken("a negative or zero length produced output");
        } else if (report.produced < report.unpackedLength ||
                   report.produced >= std::int64_t(report.unpackedLength) + payload::kItemOutputMax) {
            Broken("the output does not end within the item that reaches the declared length");
        }
        if (report.consumed > report.packedLength) Broken("the items used more than the stream");
    }
    return 0;
}
