// A small updater-like PE32 image made byte by byte, for the tests of the
// PE resource writer and the seeds of its fuzz target: headers, .text, .rsrc
// with TFORM1 and MAINICON, and .reloc behind it, as the linker lays out the
// real stub. Every offset is written here by hand, apart from the code
// under test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pe_fixture {

using Bytes = std::vector<std::uint8_t>;

// Numeric resource types as they stand in the root directory; entries there are sorted by number,
// so 10 has to come before 14.
inline constexpr std::uint16_t kRcdata = 10;
inline constexpr std::uint16_t kGroupIcon = 14;

inline constexpr std::uint32_t kFileAlignment = 0x200;
// Sections start this far apart in memory but are padded only to 0x200 in the file, so an RVA and
// its file offset differ.
inline constexpr std::uint32_t kSectionAlignment = 0x1000;
inline constexpr std::size_t kPe = 0x40;                    // e_lfanew
// Skips the 4-byte signature and the 20-byte file header: 0x40 + 24 = 0x58.
inline constexpr std::size_t kOptional = kPe + 4 + 20;      // the optional header
// 0x58 + 224 = 0x138, which leaves room for five 40-byte section headers before the first
// section's data at 0x200, hence at most three followers.
inline constexpr std::size_t kTable = kOptional + 224;      // the section table
inline constexpr std::size_t kChecksum = kOptional + 64;

// Reads little-endian by going from the highest byte down: 50 45 00 00 gives 0x4550. `at` throws
// when the field runs past the end.
inline std::uint32_t Get(const Bytes& b, std::size_t at, int width = 4)
{
    std::uint32_t v = 0;
    for (int i = width; i-- > 0;) v = v << 8 | b.at(at + i);
    return v;
}

// Writes the low byte first and drops whatever lies above `width` bytes. It never grows `b`: a
// field past the end throws.
inline void Set(Bytes& b, std::size_t at, std::uint32_t v, int width = 4)
{
    for (int i = 0; i < width; ++i) b.at(at + i) = std::uint8_t(v >> (8 * i));
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct FixtureResource {
    std::uint16_t type;
    std::string name;
    Bytes data;
};

// A resource section at `va` holding `resources` (numbered types, named
// entries, language 0), which must come in directory order.
inline Bytes ResourceSection(std::uint32_t va, const std::vector<FixtureResource>& resources)
{
    // Each type once, in order of first appearance; the index here also selects the type's
    // directory in `typeDir`.
    std::vector<std::uint16_t> types;
    for (const auto& r : resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
    // Working space for the whole tree, strings and data, which must fit in it; the cut to the
    // real size comes last.
    Bytes s(0x1000, 0);
    // A directory is a 16-byte header plus 8 bytes per entry. With the two default types the type
    // directories start at 32 and 56, and the name directories at 80.
    std::uint32_t at = 16 + 8 * std::uint32_t(types.size());
    Set(s, 14, std::uint32_t(types.size()), 2);
    std::vector<std::uint32_t> typeDir;
    for (std::size_t t = 0; t < types.size(); ++t) {
        typeDir.push_back(at);
        const auto n = std::count_if(resources.begin(), resources.end(), [&](auto& r) { return r.type == types[t]; });
        Set(s, 16 + 8 * t, types[t]);
        // The high bit says that the offset leads to another directory, not to a data entry.
        Set(s, 20 + 8 * t, at | 0x80000000u);
        Set(s, at + 12, std::uint32_t(n), 2);
        at += 16 + 8 * std::uint32_t(n);
    }
    const std::uint32_t nameDirs = at;
    const std::uint32_t dataEntries = nameDirs + 24 * std::uint32_t(resources.size());
    std::uint32_t strings = dataEntries + 16 * std::uint32_t(resources.size());
    // Data begins behind all the strings, so their total length is needed before the first
    // resource is placed.
    std::uint32_t data = strings;
    for (const auto& r : resources) data += 2 + 2 * std::uint32_t(r.name.size());
    std::vector<int> used(types.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const auto& r = resources[i];
        const std::size_t t = std::size_t(std::find(types.begin(), types.end(), r.type) - types.begin());
        // `used` counts the entries already filled per type, so resources of one type take
        // successive slots in the order given.
        const std::uint32_t entry = typeDir[t] + 16 + 8 * std::uint32_t(used[t]++);
        const std::uint32_t nameDir = nameDirs + 24 * std::uint32_t(i);
        Set(s, entry, strings | 0x80000000u);
        Set(s, entry + 4, nameDir | 0x80000000u);
        Set(s, strings, std::uint32_t(r.name.size()), 2);
        // Names are stored as 16-bit units behind a length, without a terminator. The cast keeps a
        // negative char from spreading ones into the high byte.
        for (std::size_t c = 0; c < r.name.size(); ++c) Set(s, strings + 2 + 2 * c, std::uint8_t(r.name[c]), 2);
        strings += 2 + 2 * std::uint32_t(r.name.size());
        Set(s, nameDir + 14, 1, 2);
        Set(s, nameDir + 16, 0);  // language neutral
        // No high bit here: this is the leaf, pointing at the 16-byte data entry.
        Set(s, nameDir + 20, dataEntries + 16 * std::uint32_t(i));
        data = (data + 7) / 8 * 8;
        // The one field that holds an RVA; the other offsets in the tree count from the section's
        // start.
        Set(s, dataEntries + 16 * i, va + data);
        Set(s, dataEntries + 16 * i + 4, std::uint32_t(r.data.size()));
        std::copy(r.data.begin(), r.data.end(), s.begin() + data);
        data += std::uint32_t(r.data.size());
    }
    // Rounds up to whole file blocks: the default resources end at 260, giving 0x200.
    s.resize((data + kFileAlignment - 1) / kFileAlignment * kFileAlignment);
    return s;
}

struct Fixture {
    std::vector<FixtureResource> resources = {
        {kRcdata, "TFORM1", Text("object Form1: TForm1\r\n  Caption = 'Setup'\r\nend\r\n")},
        {kGroupIcon, "MAINICON", Text("group icon directory")},
    };
    // What follows .rsrc, in order.
    std::vector<std::string> followers = {".reloc"};
};

// The stub-like image: .text, .rsrc, then `followers` (a .reloc holds one
// block for the page of .text).
inline Bytes MakeImage(const Fixture& f)
{
    Bytes image(0x200, 0);
    image[0] = 'M';
    image[1] = 'Z';
    Set(image, 0x3C, kPe);
    Set(image, kPe, 0x4550);
    Set(image, kPe + 4, 0x14C, 2);
    const std::size_t sections = 2 + f.followers.size();
    Set(image, kPe + 6, std::uint32_t(sections), 2);
    Set(image, kPe + 20, 224, 2);
    Set(image, kPe + 22, 0x0102, 2);
    Set(image, kOptional, 0x10B, 2);
    Set(image, kOptional + 32, kSectionAlignment);
    Set(image, kOptional + 36, kFileAlignment);
    Set(image, kOptional + 60, 0x200);  // SizeOfHeaders
    // Sixteen 8-byte data directories from offset 96 end at 224, the optional header size declared
    // above.
    Set(image, kOptional + 92, 16);

    struct Section {
        std::string name;
        Bytes raw;
        std::uint32_t flags;
    };
    // The address given to ResourceSection must equal the one the loop below assigns to the second
    // section, 0x2000.
    std::vector<Section> list = {{".text", Bytes(0x200, 0xC3), 0x60000020},
                                 {".rsrc", ResourceSection(0x2000, f.resources), 0x40000040}};
    for (const auto& name : f.followers) {
        Bytes raw(0x200, 0);
        if (name == ".reloc") {
            Set(raw, 0, 0x1000);
            // 8 bytes of block header and two 2-byte entries; each entry has its type in the top 4
            // bits and its offset in the page below, here 0x010 and 0x020.
            Set(raw, 4, 12);
            Set(raw, 8, 0x3010, 2);
            Set(raw, 10, 0x3020, 2);
        }
        list.push_back({name, raw, 0x42000040});
    }
    std::uint32_t initialized = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::size_t h = kTable + 40 * i;
        // One page per section, so no section's raw data may exceed 0x1000 bytes.
        const std::uint32_t va = 0x1000 * std::uint32_t(i + 1);
        std::copy(list[i].name.begin(), list[i].name.end(), image.begin() + std::ptrdiff_t(h));
        Set(image, h + 8, std::uint32_t(list[i].raw.size()));
        Set(image, h + 12, va);
        Set(image, h + 16, std::uint32_t(list[i].raw.size()));
        // The image's current end is this section's file offset, so it must be read before the raw
        // bytes are appended.
        Set(image, h + 20, std::uint32_t(image.size()));
        Set(image, h + 36, list[i].flags);
        if (list[i].flags & 0x40) initialized += std::uint32_t(list[i].raw.size());
        if (list[i].name == ".rsrc") {
            Set(image, kOptional + 96 + 2 * 8, va);
            Set(image, kOptional + 96 + 2 * 8 + 4, std::uint32_t(list[i].raw.size()));
        }
        if (list[i].name == ".reloc") {
            Set(image, kOptional + 96 + 5 * 8, va);
            Set(image, kOptional + 96 + 5 * 8 + 4, 12);
        }
        image.insert(image.end(), list[i].raw.begin(), list[i].raw.end());
    }
    Set(image, kOptional + 8, initialized);
    // One page for the headers and one per section: 0x4000 for the default three.
    Set(image, kOptional + 56, 0x1000 * std::uint32_t(list.size() + 1));
    return image;
}

}  // namespace pe_fixture
