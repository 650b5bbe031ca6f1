// SHA-256 against the published test vectors, and the same digests when the
// message arrives in pieces (through the hashing stream, as the extraction
// feeds it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PrintError.h"
#include "Sha256.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string HexOf(const Bytes& message) { return ToHex(Sha256::Of(message)); }

TEST(Sha256, PublishedVectors)
{
    struct Case {
        Bytes message;
        const char* digest;
    } cases[] = {
        {BytesOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {BytesOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 448 bits: the padding still fits the same block.
        {BytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // 896 bits: two blocks.
        {BytesOf("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 'a' repeated either side of the padding's edges: 55 bytes leave just
        // room for the 1 bit and the length in one block, 56 need a second;
        // 63 and 64 are one byte short of a whole block and a whole block.
        {Bytes(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {Bytes(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {Bytes(57, 'a'), "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
        {Bytes(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {Bytes(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexOf(c.message), c.digest) << c.message.size() << " bytes";
}

// Messages of every length around the padding boundaries (55, 56, 63, 64
// bytes into a block), split at every point: the digest never depends on
// how the bytes were cut.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    Bytes message(200);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = std::uint8_t(i * 7 + 3);
    for (std::size_t length : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 200u}) {
        const Bytes whole(message.begin(), message.begin() + std::ptrdiff_t(length));
        const Sha256Digest expected = Sha256::Of(whole);
        for (std::size_t cut = 0; cut <= length; ++cut) {
            Sha256 sha;
            sha.Update(whole.data(), cut);
            sha.Update(whole.data() + cut, length - cut);
            ASSERT_EQ(sha.Finish(), expected) << length << " bytes cut at " << cut;
        }
        Sha256 byteByByte;
        for (const std::uint8_t b : whole) byteByByte.Update(&b, 1);
        EXPECT_EQ(byteByByte.Finish(), expected) << length << " bytes one at a time";
    }
}

// A target that takes at most `room` bytes, like a disk that fills up.
class TLimitedStream final : public TStream {
public:
    explicit TLimitedStream(std::size_t room) : room_(room) {}
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t count) override
    {
        const std::size_t n = count < room_ ? count : room_;
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), b, b + n);
        room_ -= n;
        return n;
    }
    Bytes bytes_;

private:
    std::size_t room_;
};

TEST(Sha256WriteStream, HashesExactlyWhatTheTargetAccepted)
{
    const Bytes message = BytesOf("The quick brown fox jumps over the lazy dog");

    TBytesWriteStream all;
    TSha256WriteStream through(all);
    EXPECT_FALSE(through.WriteBuffer(message.data(), 10));
    EXPECT_FALSE(through.WriteBuffer(message.data() + 10, message.size() - 10));
    EXPECT_EQ(all.Bytes(), message);
    EXPECT_EQ(ToHex(through.Finish()), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");

    // A short write is the write error, and only the accepted bytes are hashed.
    TLimitedStream limited(7);
    TSha256WriteStream partial(limited);
    EXPECT_EQ(partial.WriteBuffer(message.data(), message.size()).Kind(), TErrorKind::WriteError);
    EXPECT_EQ(partial.Finish(), Sha256::Of(limited.bytes_));
    EXPECT_EQ(limited.bytes_.size(), 7u);
}

}  // namespace
