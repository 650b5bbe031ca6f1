// ybicon: makes the application icon from its pixel art.
//
//   ybicon ART.txt OUT.ico
//
// ART.txt holds a palette and a picture of 32 x 32 characters:
//
//   # comment
//   palette
//   K 202020        one character, then its colour as RRGGBB (hex)
//   ...
//   pixels
//   ....KKKK....    32 rows of 32 characters; "." is transparent
//
// OUT.ico gets one 32 x 32 image of 8 bits a pixel: a BITMAPINFOHEADER, a
// palette of 256 entries (index 0 black, for the transparent pixels; the
// art's colours from index 1 on, the rest black), the colour bitmap and the
// transparency mask, both bottom-up. The file is written under a temporary
// name and renamed when complete. A fault prints one line,
// "ybicon: FILE:LINE: fault", on stderr and exits with code 1.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "ToolSupport.h"
#include "ToolTexts.h"

namespace {

constexpr std::string_view kTool = "ybicon";
constexpr int kSize = 32;
constexpr int kPaletteEntries = 256;
constexpr char kTransparent = '.';

struct Art {
    std::vector<std::uint32_t> colours;   // 0xRRGGBB, palette index - 1
    std::map<char, std::uint8_t> index;   // character -> palette index
    std::vector<std::string> rows;
};

[[noreturn]] void Fail(const std::string& where, const std::string& fault) { ::Fail(where + ": " + fault); }

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

Art ReadArt(const std::string& path)
{
    const Bytes bytes = ReadWholeFile(path);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    enum class Section { None, Palette, Pixels } section = Section::None;
    Art art;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = path + ":" + std::to_string(number);
        const std::string text = Trim(line);
        if (section != Section::Pixels && (text.empty() || text[0] == '#')) continue;
        if (text == "palette") {
            section = Section::Palette;
        } else if (text == "pixels") {
            section = Section::Pixels;
        } else if (section == Section::Palette) {
            std::istringstream fields(text);
            std::string key, hex, rest;
            fields >> key >> hex >> rest;
            if (key.size() != 1 || key[0] == kTransparent || hex.size() != 6 || !rest.empty() ||
                hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                Fail(where, Say(Text::ArtPaletteLine));
            }
            if (art.index.count(key[0])) Fail(where, Say(Text::ArtColourTwice, {key}));
            if (art.colours.size() == kPaletteEntries - 1) Fail(where, Say(Text::ArtTooManyColours));
            art.colours.push_back(static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16)));
            art.index[key[0]] = static_cast<std::uint8_t>(art.colours.size());
        } else if (section == Section::Pixels) {
            if (text.empty() && art.rows.size() == kSize) continue;
            if (line.size() != kSize) {
                Fail(where, Say(Text::ArtRowWidth, {std::to_string(line.size()), std::to_string(kSize)}));
            }
            for (const char c : line) {
                if (c != kTransparent && !art.index.count(c))
                    Fail(where, Say(Text::ArtUnknownColour, {std::string_view(&c, 1)}));
            }
            if (art.rows.size() == kSize) Fail(where, Say(Text::ArtTooManyRows, {std::to_string(kSize)}));
            art.rows.push_back(line);
        } else {
            Fail(where, Say(Text::ArtSection));
        }
    }
    if (art.rows.size() != kSize)
        Fail(path, Say(Text::ArtRowCount, {std::to_string(art.rows.size()), std::to_string(kSize)}));
    return art;
}

std::vector<std::uint8_t> MakeIcon(const Art& art)
{
    constexpr std::uint32_t kHeaderSize = 40;
    constexpr std::uint32_t kColourBytes = kSize * kSize;          // rows of 32 bytes: already 4-aligned
    constexpr std::uint32_t kMaskBytes = kSize * 4;                // rows of 32 bits
    constexpr std::uint32_t kImageSize = kHeaderSize + kPaletteEntries * 4 + kColourBytes + kMaskBytes;
    constexpr std::uint32_t kImageOffset = 6 + 16;

    std::vector<std::uint8_t> out;
    // ICONDIR and its one ICONDIRENTRY.
    Put16(out, 0);
    Put16(out, 1);  // icon
    Put16(out, 1);  // one image
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(0);  // 256 colours
    out.push_back(0);
    Put16(out, 1);  // planes
    Put16(out, 8);  // bits a pixel
    Put32(out, kImageSize);
    Put32(out, kImageOffset);

    // BITMAPINFOHEADER: the height counts the colour bitmap and the mask.
    Put32(out, kHeaderSize);
    Put32(out, kSize);
    Put32(out, kSize * 2);
    Put16(out, 1);
    Put16(out, 8);
    Put32(out, 0);  // BI_RGB
    Put32(out, kColourBytes + kMaskBytes);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, kPaletteEntries);
    Put32(out, 0);

    // RGBQUADs: blue, green, red, 0.
    Put32(out, 0);
    for (int i = 1; i < kPaletteEntries; ++i) {
        const std::size_t at = static_cast<std::size_t>(i - 1);
        Put32(out, at < art.colours.size() ? art.colours[at] : 0);
    }

    for (int y = kSize - 1; y >= 0; --y) {
        for (const char c : art.rows[static_cast<std::size_t>(y)]) {
            out.push_back(c == kTransparent ? 0 : art.index.at(c));
        }
    }
    for (int y = kSize - 1; y >= 0; --y) {
        std::uint32_t bits = 0;  // most significant bit: leftmost pixel
        for (int x = 0; x < kSize; ++x) {
            if (art.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == kTransparent) {
                bits |= 0x80000000u >> x;
            }
        }
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    return RunTool(kTool, argc, argv, [&](const std::vector<std::string>& args) {
        if (args.size() != 3) Fail(Say(Text::ToolUsage, {"ybicon ART.txt OUT.ico"}));
        WriteFileAtomically(args[2], MakeIcon(ReadArt(args[1])));
        return 0;
    });
}
