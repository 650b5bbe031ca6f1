/*
 * Builds a whole PNG file in memory, then writes it out in one go. WritePng puts a filter byte
 * before each pixel row, Zlib wraps the rows in stored blocks with a checksum, and PutChunk frames
 * the result with its length and CRC. PNG's own numbers and the Adler-32 go high byte first, but
 * the block lengths inside the deflate data go low byte first.
 */
#include "Png.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <fstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Starts at `from` so that PutChunk can checksum just the tail of the file built so far.
std::uint32_t Crc32(const Bytes& bytes, std::size_t from)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t Adler32(const Bytes& bytes)
{
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : bytes) {
        // Reducing at each step keeps both sums below 65521, so each fits its 16-bit half: the
        // single byte 97 gives a = b = 98, or 0x00620062.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void PutBig32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// Length, type, data and the CRC over type and data.
void PutChunk(Bytes& out, const char (&type)[5], const Bytes& data)
{
    PutBig32(out, std::uint32_t(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, Crc32(out, typeAt));
}

// A zlib stream of stored deflate blocks (at most 65,535 bytes each).
Bytes Zlib(const Bytes& raw)
{
    Bytes out{0x78, 0x01};
    std::size_t at = 0;
    // Runs at least once, so empty data still gets a final block. 70,000 bytes give one block of
    // 65,535 and a last one of 4,465.
    do {
        const std::size_t length = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(std::uint8_t(length));
        out.push_back(std::uint8_t(length >> 8));
        out.push_back(std::uint8_t(~length));
        out.push_back(std::uint8_t(~length >> 8));
        out.insert(out.end(), raw.begin() + std::ptrdiff_t(at), raw.begin() + std::ptrdiff_t(at + length));
        at += length;
    } while (at < raw.size());
    PutBig32(out, Adler32(raw));
    return out;
}

}  // namespace

bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb)
{
    const std::size_t stride = std::size_t(width) * 3;
    // A negative width wraps the stride, but the sign tests come first and return before it is
    // compared.
    if (width <= 0 || height <= 0 || rgb.size() != stride * std::size_t(height)) return false;

    Bytes header;
    PutBig32(header, std::uint32_t(width));
    PutBig32(header, std::uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace

    Bytes raw;
    raw.reserve((stride + 1) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter type None
        const auto row = rgb.begin() + std::ptrdiff_t(stride * std::size_t(y));
        raw.insert(raw.end(), row, row + std::ptrdiff_t(stride));
    }

    Bytes file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", Zlib(raw));
    PutChunk(file, "IEND", {});

    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // Flushing here brings out a late write error; a failed open also gives false.
    return bool(out.flush());
}
