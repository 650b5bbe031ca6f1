// The PE resource writer and the stub checks, on a small updater-like image
// made byte by byte (PeFixture.h). What the writer produces is read back by
// a reader of this file's own, so that a fault the writer and PeImage's
// parser share cannot hide.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "PeFixture.h"
#include "PeResources.h"
#include "SetupImage.h"
#include "ToolFailure.h"

namespace {

using namespace pe_fixture;

//--- The reader of the written image

struct Section {
    std::string name;
    // Declared in the order of the header's fields at offsets 8, 12, 16 and 20, because Sections
    // fills the struct by position.
    std::uint32_t virtualSize, va, rawSize, raw;
};

// Reads the section table straight from the header bytes, without PeImage, so the headers must
// still be intact when this is called.
std::vector<Section> Sections(const Bytes& image)
{
    const std::size_t pe = Get(image, 0x3C);
    // The table begins after the 4-byte signature, the 20-byte file header and the optional
    // header, whose size is the 16-bit field at pe + 20.
    const std::size_t table = pe + 24 + Get(image, pe + 20, 2);
    std::vector<Section> list;
    for (std::uint32_t i = 0; i < Get(image, pe + 6, 2); ++i) {
        const std::size_t h = table + 40 * i;
        std::string name(reinterpret_cast<const char*>(&image[h]), 8);
        // A name of exactly 8 characters has no terminator in the header, so without a zero byte
        // all 8 are kept; a shorter name is cut at its first zero.
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        list.push_back({name, Get(image, h + 8), Get(image, h + 12), Get(image, h + 16), Get(image, h + 20)});
    }
    return list;
}

// Maps an RVA to its place in the file. The bound is rawSize, not virtualSize, since only raw data
// has bytes in the file. An RVA outside every section records a failure and gives 0, so the caller
// reads on from the start of the file with the test already failed.
std::size_t FileOffset(const Bytes& image, std::uint32_t rva)
{
    for (const auto& s : Sections(image))
        if (rva >= s.va && rva < s.va + s.rawSize) return s.raw + (rva - s.va);
    ADD_FAILURE() << "RVA " << rva << " in no section";
    return 0;
}

struct Leaf {
    // For a type given by name this is the raw key: the high bit plus the offset of the string.
    std::uint32_t type;
    // Empty when the resource is identified by a number; the number itself is not kept.
    std::u16string name;
    std::uint32_t language;
    std::uint32_t rva;
    Bytes data;
};

// Walks the tree; each directory's entries must be in the loader's order:
// the named first (as many as its header says), by code units, then the
// numbers ascending.
void Walk(const Bytes& image, std::size_t base, std::uint32_t dir, int level, Leaf& path, std::vector<Leaf>& out)
{
    // A directory's 16-byte header holds the count of named entries at 12 and of numbered ones at
    // 14. Both dir and the offsets inside the entries count from base, the start of the tree, not
    // from the start of the file.
    const std::uint32_t named = Get(image, base + dir + 12, 2), numbered = Get(image, base + dir + 14, 2);
    EXPECT_EQ(Get(image, base + dir + 4), 0u) << "a time in the directory at " << dir;
    std::u16string lastName;
    std::uint32_t lastId = 0;
    for (std::uint32_t i = 0; i < named + numbered; ++i) {
        const std::size_t e = base + dir + 16 + 8 * i;
        const std::uint32_t key = Get(image, e), target = Get(image, e + 4);
        // The high bit of a key marks a name, so it must be set on exactly the first `named`
        // entries.
        EXPECT_EQ(i < named, (key & 0x80000000u) != 0) << "entry " << i << " of the directory at " << dir;
        std::u16string name;
        if (key & 0x80000000u) {
            const std::size_t at = base + (key & 0x7FFFFFFFu);
            for (std::uint32_t c = 0; c < Get(image, at, 2); ++c) name.push_back(char16_t(Get(image, at + 2 + 2 * c, 2)));
            // Strictly less, so a repeated name fails as well as a misplaced one. The first entry
            // has no predecessor to compare with.
            EXPECT_TRUE(i == 0 || lastName < name) << "named entries out of order at " << dir;
            lastName = name;
        } else {
            // At i == named the first number follows a name, or nothing, so lastId means nothing
            // yet.
            EXPECT_TRUE(i == named || lastId < key) << "numbered entries out of order at " << dir;
            lastId = key;
        }
        if (level == 0) path.type = key;
        // Assigned for a numbered entry too, where name is empty; otherwise the name of the
        // previous sibling would stay in path.
        if (level == 1) path.name = name;
        // Levels 0, 1 and 2 are type, name and language. The first two must lead to a further
        // directory, marked by the high bit of the target. A failed ASSERT leaves only this call;
        // the callers above go on with their next entries.
        if (level < 2) {
            ASSERT_NE(target & 0x80000000u, 0u);
            Walk(image, base, target & 0x7FFFFFFFu, level + 1, path, out);
            continue;
        }
        path.language = key;
        // The data entry is found by its offset in the tree, but the address it holds is an RVA,
        // which has to go through FileOffset. The size follows at + 4.
        path.rva = Get(image, base + target);
        const std::size_t from = FileOffset(image, path.rva);
        path.data.assign(image.begin() + std::ptrdiff_t(from),
                         image.begin() + std::ptrdiff_t(from + Get(image, base + target + 4)));
        // Stores a copy; path itself is reused for the next leaf, keeping the type and name set by
        // the levels above.
        out.push_back(path);
    }
}

std::vector<Leaf> ReadTree(const Bytes& image)
{
    // Data directory 2, the resource table: a PE32 optional header has its 8-byte directories from
    // offset 96 on.
    const std::uint32_t rva = Get(image, kOptional + 96 + 2 * 8);
    std::vector<Leaf> leaves;
    Leaf path;
    Walk(image, FileOffset(image, rva), 0, 0, path, leaves);
    return leaves;
}

// The checksum another way: every word summed in 64 bits, folded at the end.
std::uint32_t ChecksumOf(Bytes image)
{
    // Taken before the padding below, because the file's true length is added at the end: an odd
    // file gets a zero byte to fill its last word, but that byte must not count.
    const std::size_t length = image.size();
    // The stored checksum is left out of its own sum. The image is passed by value, so the
    // caller's copy keeps the field.
    Set(image, kChecksum, 0);
    if (length % 2) image.push_back(0);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < image.size(); i += 2) sum += Get(image, i, 2);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint32_t(sum + length);
}

std::vector<PayloadResource> Payloads()
{
    // Listed out of sorted order, so the writer has to sort them itself.
    std::vector<PayloadResource> payloads;
    for (const char* name : {"SCR2", "EXE", "CFG"}) {
        PayloadResource p{name, Text(std::string("payload ") + name + std::string(std::string(name).size() * 3, '.')),
                          {}};
        // Not the real digest of the data but 32 equal bytes, 'S', 'E' or 'C', which shows if two
        // payloads' digests were swapped.
        p.digest.fill(std::uint8_t(name[0]));
        payloads.push_back(p);
    }
    return payloads;
}

const std::vector<std::string> kPayloadNames = {"SCR2", "EXE", "CFG"};

// Keeps one char per code unit, which is enough for the ASCII names used here.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

//--- Round trip

TEST(PeResources, SetupCarriesTheStubsResourcesAndThePayloadsInTheLoadersOrder)
{
    const Bytes stub = MakeImage({});
    const Bytes setup = MakeSetup(OpenStub(stub, kPayloadNames), Payloads());

    // ReadTree also checks each directory's order and zero time on the way, so those rules are
    // tested here without further lines.
    const std::vector<Leaf> leaves = ReadTree(setup);
    std::vector<std::string> names;
    for (const Leaf& leaf : leaves) {
        names.push_back(std::to_string(leaf.type) + "/" + Narrow(leaf.name));
        EXPECT_EQ(leaf.language, kLanguageNeutral) << Narrow(leaf.name);
        EXPECT_EQ(leaf.rva % 8, 0u) << Narrow(leaf.name) << "'s data is not 8-aligned";
    }
    // "EXE" before "EXE.SHA256": a shorter name first when the longer begins with it.
    EXPECT_EQ(names, (std::vector<std::string>{"10/CFG", "10/CFG.SHA256", "10/EXE", "10/EXE.SHA256", "10/SCR2",
                                               "10/SCR2.SHA256", "10/TFORM1", "14/MAINICON"}));
    // The default fixture is the one the stub was made from, so its resources are the expected
    // data of the two that were carried over.
    const Fixture f;
    for (const Leaf& leaf : leaves) {
        const std::string name = Narrow(leaf.name);
        // Stays empty for a name that matches nothing below, so an unexpected leaf that has data
        // fails the comparison.
        Bytes expected;
        if (name == "TFORM1") expected = f.resources[0].data;
        if (name == "MAINICON") expected = f.resources[1].data;
        for (const auto& p : Payloads()) {
            if (name == p.name) expected = p.packed;
            if (name == p.name + ".SHA256") expected = Bytes(p.digest.begin(), p.digest.end());
        }
        EXPECT_EQ(leaf.data, expected) << name;
    }
    // Read again by the parser itself, the same resources come out, and
    // writing once more gives the same bytes.
    PeImage again(setup);
    EXPECT_EQ(again.Resources().size(), leaves.size());
    EXPECT_EQ(again.Write(), setup);
}

TEST(PeResources, ResourcesBecomeTheLastSectionWithTheHeadersToMatch)
{
    for (const bool reloc : {true, false}) {
        SCOPED_TRACE(reloc ? ".reloc behind .rsrc" : ".rsrc last already");
        Fixture f;
        // Without followers .rsrc is already the last section and nothing has to move; the default
        // fixture has .reloc behind it.
        if (!reloc) f.followers.clear();
        const Bytes stub = MakeImage(f);
        const Bytes setup = MakeSetup(OpenStub(stub, kPayloadNames), Payloads());
        const std::vector<Section> before = Sections(stub), after = Sections(setup);
        ASSERT_EQ(after.size(), before.size());
        const Section& rsrc = after.back();
        EXPECT_EQ(rsrc.name, ".rsrc");
        EXPECT_EQ(Get(setup, kOptional + 96 + 2 * 8), rsrc.va);
        EXPECT_EQ(Get(setup, kOptional + 96 + 2 * 8 + 4), rsrc.virtualSize);
        EXPECT_EQ(rsrc.va % kSectionAlignment, 0u);
        EXPECT_EQ(rsrc.rawSize % kFileAlignment, 0u);
        // Together with the next check this says the raw size is the virtual size rounded up to
        // the file alignment, with less than one full unit of padding.
        EXPECT_GE(rsrc.rawSize, rsrc.virtualSize);
        EXPECT_LT(rsrc.rawSize - rsrc.virtualSize, kFileAlignment);
        EXPECT_EQ(setup.size(), rsrc.raw + rsrc.rawSize) << "the file ends with the resources";
        // SizeOfImage is the end of the last section in memory, rounded up to the section
        // alignment.
        EXPECT_EQ(Get(setup, kOptional + 56), (rsrc.va + rsrc.virtualSize + kSectionAlignment - 1) /
                                                  kSectionAlignment * kSectionAlignment)
            << "SizeOfImage";
        const Section& oldRsrc = before[1];
        // Only the resources changed size, so the total must differ by exactly the old raw size
        // taken off and the new one added.
        EXPECT_EQ(Get(setup, kOptional + 8), Get(stub, kOptional + 8) - oldRsrc.rawSize + rsrc.rawSize)
            << "SizeOfInitializedData";
        EXPECT_EQ(Get(setup, kChecksum), ChecksumOf(setup));
        // What came before the resources stays as it was, byte for byte.
        EXPECT_TRUE(std::equal(stub.begin() + 0x200, stub.begin() + oldRsrc.raw, setup.begin() + 0x200));
        if (reloc) {
            // The relocations move into the resources' old place, unchanged.
            const Section& moved = after[1];
            EXPECT_EQ(moved.name, ".reloc");
            EXPECT_EQ(moved.va, oldRsrc.va);
            EXPECT_EQ(moved.raw, oldRsrc.raw);
            // Data directory 5, the relocation table, must follow the section to its new address,
            // or the loader would look for relocations where they no longer are.
            EXPECT_EQ(Get(setup, kOptional + 96 + 5 * 8), moved.va);
            EXPECT_TRUE(std::equal(setup.begin() + moved.raw, setup.begin() + moved.raw + moved.rawSize,
                                   stub.begin() + before[2].raw));
            EXPECT_GT(rsrc.va, moved.va);
        }
    }
}

TEST(PeResources, NamesSortByCodeUnitsNamedBeforeNumbers)
{
    // '_' (0x5F) sorts after 'Z' (0x5A) but before 'a': a comparison that
    // ignored case would put "A_" first.
    const Bytes stub = MakeImage({});
    PeImage image(stub);
    // Added out of order, so the expected order can come only from sorting.
    for (const char* name : {"A_", "AZ", "Ab", "A"})
        image.Add({ResourceKey::Id(kResourceRcdata), ResourceKey::Name(name), kLanguageNeutral, 0, Text(name)});
    image.Add({ResourceKey::Id(kResourceRcdata), ResourceKey::Id(7), kLanguageNeutral, 0, Text("7")});
    image.Add({ResourceKey::Id(kResourceRcdata), ResourceKey::Id(2), kLanguageNeutral, 0, Text("2")});
    // Added last, yet a named type must come first in the root. Its printed key depends on where
    // its string lies, so that entry is erased before the comparison; were another type first, the
    // erase would take the wrong entry and the lists would differ.
    image.Add({ResourceKey::Name("NAMED"), ResourceKey::Id(1), kLanguageNeutral, 0, Text("n")});
    std::vector<std::string> order;
    for (const Leaf& leaf : ReadTree(image.Write()))
        order.push_back(std::to_string(leaf.type) + "/" + (leaf.name.empty() ? "#" : Narrow(leaf.name)));
    // A named type is 0x80000000 | its string's offset in this reader.
    order.erase(order.begin());
    // Both numbered entries show as "#"; that 2 comes before 7 is checked by Walk, not by this
    // list.
    EXPECT_EQ(order, (std::vector<std::string>{"10/A", "10/AZ", "10/A_", "10/Ab", "10/TFORM1", "10/#", "10/#",
                                               "14/MAINICON"}));
}

TEST(PeResources, ChecksumFoldsTheCarriesAndSkipsItsOwnField)
{
    // Words 0x0201 + 0x0403 + 0xFFFF + 0x0005 (the four bytes at 4 skipped):
    // 0x10603 folds to 0x0604, plus 5 and the length 11.
    const Bytes image = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xCC, 0xDD, 0xFF, 0xFF, 0x05};
    EXPECT_EQ(PeChecksum(image, 4), 0x0614u);
    // No bytes at all: the sum and the length are both 0, though the field's offset then lies
    // outside the image.
    EXPECT_EQ(PeChecksum({}, 0), 0u);
}

//--- Refusals

struct Refusal {
    const char* name;
    // Damages a freshly made image in place; it does nothing in the rows where the fixture itself
    // is what must be refused.
    void (*spoil)(Bytes& image);
    const char* message;  // a part of the Exception's text
    Fixture fixture = {};
};

// Takes .rsrc as the second section, as the fixture lays it out. The rows below call it while the
// headers are still whole, before Set changes anything.
std::size_t RsrcRaw(const Bytes& image) { return Sections(image)[1].raw; }

// The offsets from RsrcRaw fit a tree of two types with one name and one language each: the root
// at 0, type directories at 32 and 56, name directories at 80 and 104, data entries at 128 and
// 144, strings from 160. So + 20 is the root's first target, where 0x80000000 points back to the
// root; 80 + 20 makes a language entry lead to yet another directory; and 162 + 10 is the sixth
// character of TFORM1. The huge counts are two 16-bit fields of 65535, together 131070.
const Refusal kRefusals[] = {
    {"not MZ", [](Bytes& b) { b[0] = 'Z'; }, "no MZ header"},
    {"e_lfanew past the end", [](Bytes& b) { Set(b, 0x3C, 0x7FFFFFF0); }, "PE signature at 0x7ffffff0 past the end"},
    {"no PE signature", [](Bytes& b) { b[kPe] = 'X'; }, "no PE signature"},
    {"64-bit machine", [](Bytes& b) { Set(b, kPe + 4, 0x8664, 2); }, "Machine 0x8664"},
    {"PE32+", [](Bytes& b) { Set(b, kOptional, 0x20B, 2); }, "Magic 0x20b"},
    {"no sections", [](Bytes& b) { Set(b, kPe + 6, 0, 2); }, "NumberOfSections 0"},
    {"65535 sections", [](Bytes& b) { Set(b, kPe + 6, 0xFFFF, 2); }, "NumberOfSections 65535"},
    {"few data directories", [](Bytes& b) { Set(b, kOptional + 92, 3); }, "NumberOfRvaAndSizes 3"},
    {"section table past the headers", [](Bytes& b) { Set(b, kPe + 20, 0x1F0, 2); }, "section table"},
    {"file alignment", [](Bytes& b) { Set(b, kOptional + 36, 0x300); }, "FileAlignment 0x300"},
    {"section data past the end", [](Bytes& b) { Set(b, kTable + 40 + 16, 0x10000000); }, "outside the file"},
    {"sections out of order", [](Bytes& b) { Set(b, kTable + 40 + 12, 0x1000); }, "out of order"},
    {"no resource directory", [](Bytes& b) { Set(b, kOptional + 96 + 16, 0); }, "no resource directory"},
    {"huge entry counts", [](Bytes& b) { Set(b, RsrcRaw(b) + 12, 0xFFFFFFFF); }, "with 131070 entries"},
    {"a cycle", [](Bytes& b) { Set(b, RsrcRaw(b) + 20, 0x80000000u); }, "resource directory at 0x0 reached twice"},
    {"a directory outside .rsrc", [](Bytes& b) { Set(b, RsrcRaw(b) + 20, 0x80100000u); }, "outside .rsrc"},
    {"a tree too deep", [](Bytes& b) { Set(b, RsrcRaw(b) + 80 + 20, 0x80000000u | 104); }, "deeper than"},
    {"data outside every section", [](Bytes& b) { Set(b, RsrcRaw(b) + 128, 0x00900000); }, "in no section's data"},
    {"a name too long", [](Bytes& b) { Set(b, RsrcRaw(b) + 160, 0xFFFF, 2); }, "of 65535 characters"},
    {"signed", [](Bytes& b) { Set(b, kOptional + 96 + 4 * 8 + 4, 0x800); }, "sign after ybsetup"},
    {"not the updater", [](Bytes& b) { Set(b, RsrcRaw(b) + 162 + 10, 'X', 2); }, "it has no TFORM1 resource"},
    {"the layout but no icon", [](Bytes&) {}, "it has no MAINICON resource",
     Fixture{{{kResourceRcdata, "TFORM1", Text("layout")}}}},
    {"bytes after the last section", [](Bytes& b) { b.resize(b.size() + 3); }, "3 bytes follow its last section"},
    {"carries a payload already", [](Bytes&) {}, "already carries the payload EXE.SHA256",
     Fixture{{{kResourceRcdata, "EXE.SHA256", Bytes(32)},
              {kResourceRcdata, "TFORM1", Text("layout")},
              {kResourceGroupIcon, "MAINICON", Text("icon")}}}},
    {"a section after .rsrc", [](Bytes&) {}, "its section .data follows .rsrc", Fixture{.followers = {".data"}}},
    {"a section after .reloc", [](Bytes&) {}, "its section .reloc follows .rsrc",
     Fixture{.followers = {".reloc", ".tail"}}},
    // The relocations may patch only what stays in place: a block for the
    // page at .rsrc's own address would patch the moved resources.
    {"a relocation block for .rsrc's page", [](Bytes& b) { Set(b, Sections(b)[2].raw, 0x2000); },
     "a relocation block at 0x2000 lies behind .rsrc"},
};

TEST(PeResources, MalformedOrForeignStubsAreRefusedWithAReason)
{
    for (const Refusal& r : kRefusals) {
        Bytes image = MakeImage(r.fixture);
        r.spoil(image);
        try {
            // Opening and writing share one try, so a row passes whichever of the two refuses.
            MakeSetup(OpenStub(image, kPayloadNames), Payloads());
            ADD_FAILURE() << r.name << ": accepted";
        } catch (const Exception& e) {
            // The reason is compared too: a stub refused by some other check than the one its row
            // aims at counts as a failure.
            EXPECT_NE(e.Message().find(r.message), std::string::npos) << r.name << ": " << e.Message();
        }
    }
}

TEST(PeResources, EveryCutOfTheStubIsRefused)
{
    const Bytes stub = MakeImage({});
    // Runs from the empty file to one byte short of the whole; even a cut that takes only the last
    // byte must be refused.
    for (std::size_t length = 0; length < stub.size(); ++length) {
        // A copy of exactly the cut length, so a read beyond it leaves the buffer instead of
        // finding the rest of the stub.
        const Bytes cut(stub.begin(), stub.begin() + std::ptrdiff_t(length));
        EXPECT_THROW(OpenStub(cut, kPayloadNames), Exception) << "cut at " << length;
    }
}

// Random bytes of the headers and the resource tree changed: each stub is
// either refused with an Exception or written; never a crash, never an
// endless walk (the sanitizer build runs this too).
TEST(PeResources, DamagedStubsAreRefusedOrWrittenNeverACrash)
{
    const Bytes stub = MakeImage({});
    // Found once in the undamaged stub, since the section table of a damaged image may point
    // anywhere.
    const std::size_t rsrc = RsrcRaw(stub);
    // A fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(20261219);
    for (int round = 0; round < 3000; ++round) {
        Bytes image = stub;
        for (int n = 1 + int(random() % 4); n > 0; --n) {
            // About half the changes fall in the first 0x200 bytes, where the headers are, the
            // others in the first 260 bytes of the resources. With one to four changes a round,
            // two may hit the same byte.
            const std::size_t at = random() % 2 ? random() % 0x200 : rsrc + random() % 260;
            image[at] = std::uint8_t(random());
        }
        try {
            // Nothing is asserted about the result: a round fails only by a crash, a hang or
            // something thrown that is not an Exception.
            MakeSetup(OpenStub(image, kPayloadNames), Payloads());
        } catch (const Exception&) {
        }
    }
}

}  // namespace
