// Reading a PE32 image's resource tree and writing the image again with a
// rebuilt resource section (PeResources.h).
#include "PeResources.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "ToolTexts.h"

namespace {

// Header offsets: from the file's start, the PE signature, the optional header.
constexpr std::size_t kNewHeaderField = 0x3C;
constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kOptionalSizeField = 16;  // in the file header
constexpr std::size_t kSectionCountField = 2;
constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::size_t kInitializedDataField = 8;
constexpr std::size_t kSectionAlignmentField = 32;
constexpr std::size_t kFileAlignmentField = 36;
constexpr std::size_t kSizeOfImageField = 56;
constexpr std::size_t kSizeOfHeadersField = 60;
constexpr std::size_t kChecksumField = 64;
constexpr std::size_t kDirectoryCountField = 92;
constexpr std::size_t kDirectoriesField = 96;
constexpr int kResourceDirectory = 2;
constexpr int kCertificateDirectory = 4;
constexpr int kRelocationDirectory = 5;
constexpr std::size_t kSectionHeaderSize = 40;
// The loader's own limit on the section count.
constexpr std::uint16_t kMostSections = 96;
constexpr std::uint32_t kInitializedData = 0x00000040;

// Resource tree records.
constexpr std::uint32_t kDirectoryHeaderSize = 16;
constexpr std::uint32_t kEntrySize = 8;
constexpr std::uint32_t kDataEntrySize = 16;
// Used in both halves of a tree entry: in the name field it marks the offset of a string instead
// of a number, in the target field the offset of a further directory instead of a data entry.
constexpr std::uint32_t kHighBit = 0x80000000u;
// Each resource's bytes start on this boundary.
constexpr std::uint32_t kDataAlignment = 8;

// Declared noreturn so that SectionOf can end in this call without returning a section.
[[noreturn]] void Broken(const std::string& detail) { Fail(Say(Text::PeBroken, {detail})); }

std::string Hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Rounds up to a multiple of `alignment`, which must not be zero: 0x1201 at 0x200 gives 0x1400,
// while 0x1400 stays as it is. The sum is made in 64 bits so that a value near 4 GB reaches the
// size check instead of wrapping to a small one.
std::uint32_t AlignUp(std::uint64_t value, std::uint32_t alignment)
{
    const std::uint64_t aligned = (value + alignment - 1) / alignment * alignment;
    if (aligned > 0xFFFFFFFFu) Fail(Say(Text::PeTooLarge));
    return std::uint32_t(aligned);
}

// Clearing the lowest set bit leaves nothing of a power of two: 0x1000 & 0xFFF is 0, but 0x1800 &
// 0x17FF is 0x1000. Zero would pass that test too, so it is ruled out first.
bool PowerOfTwo(std::uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Little-endian fields of a byte buffer, bounds-checked.
std::uint32_t Get(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width, const char* what)
{
    // The width is compared with what remains after `offset`, since offset + width could wrap for
    // an offset taken from the file.
    if (offset > bytes.size() || bytes.size() - offset < width)
        Broken(std::string(what) + " at " + Hex(offset) + " past the end of the file (" +
               std::to_string(bytes.size()) + " bytes)");
    std::uint32_t value = 0;
    // Goes from the highest byte down: 4C 01 gives 0x01, then 0x14C. The result holds 32 bits, so
    // `width` may be 4 at most.
    for (std::size_t i = width; i-- > 0;) value = value << 8 | bytes[offset + i];
    return value;
}

// Unlike Get this checks no bounds: the caller must have sized the buffer to cover the field
// already.
void Put(Bytes& bytes, std::size_t offset, std::uint32_t value, std::size_t width = 4)
{
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

}  // namespace

//--- Keys

ResourceKey ResourceKey::Id(std::uint16_t id)
{
    ResourceKey key;
    key.id = id;
    return key;
}

// The cast through an unsigned byte keeps a char of 0x80 or above from being sign-extended into a
// unit such as 0xFFE9. An empty text gives a key equal to Id(0), because an empty name is what
// marks a number.
ResourceKey ResourceKey::Name(std::string_view ascii)
{
    ResourceKey key;
    for (const char c : ascii) key.name.push_back(char16_t(std::uint8_t(c)));
    return key;
}

std::string ResourceKey::Text() const
{
    std::string text;
    if (!IsName()) return text.append("#").append(std::to_string(id));
    for (const char16_t unit : name) text += unit >= 0x20 && unit < 0x7F ? char(unit) : '?';
    return text;
}

bool operator==(const ResourceKey& a, const ResourceKey& b) { return a.name == b.name && a.id == b.id; }

// When just one key is named, the answer is whether that one is `a`. BuildResourceSection sorts
// its maps with this operator, so it also decides the order of the entries written.
bool operator<(const ResourceKey& a, const ResourceKey& b)
{
    if (a.IsName() != b.IsName()) return a.IsName();
    if (a.IsName()) return a.name < b.name;  // code unit by code unit
    return a.id < b.id;
}

//--- Reading

PeImage::PeImage(Bytes file) : file_(std::move(file))
{
    // Each check clears the way for the reads after it, and any failure raises, so no half-read
    // image is left to use. The directory count must be known before Directory is called, and the
    // section list complete before ReadResources looks addresses up in it.
    const std::span<const std::uint8_t> f(file_);
    if (f.size() < 2 || f[0] != 'M' || f[1] != 'Z') Broken("no MZ header");
    const std::uint32_t pe = Get(f, kNewHeaderField, 4, "e_lfanew");
    if (Get(f, pe, 4, "PE signature") != 0x00004550u) Broken("no PE signature at " + Hex(pe));
    const std::size_t header = std::size_t(pe) + 4;
    const std::uint32_t machine = Get(f, header, 2, "file header");
    if (machine != kMachineI386) Broken("Machine " + Hex(machine) + ", not i386");
    const std::uint32_t sections = Get(f, header + kSectionCountField, 2, "file header");
    if (sections == 0 || sections > kMostSections) Broken("NumberOfSections " + std::to_string(sections));
    const std::uint32_t optionalSize = Get(f, header + kOptionalSizeField, 2, "file header");
    optional_ = header + kFileHeaderSize;
    const std::uint32_t magic = Get(f, optional_, 2, "optional header");
    if (magic != kMagicPe32) Broken("optional header Magic " + Hex(magic) + ", not PE32");
    directories_ = Get(f, optional_ + kDirectoryCountField, 4, "optional header");
    // Directory is asked for indices up to the relocations' 5, so at least six entries are needed.
    // The optional header must also hold all it announces: 16 entries take 96 + 8 * 16 = 224
    // bytes.
    if (directories_ <= kRelocationDirectory || directories_ > 16 ||
        optionalSize < kDirectoriesField + 8 * directories_)
        Broken("NumberOfRvaAndSizes " + std::to_string(directories_) + " in an optional header of " +
               std::to_string(optionalSize) + " bytes");
    // The value is dropped: reading the last byte proves that the whole optional header lies in
    // the file.
    Get(f, optional_ + optionalSize - 1, 1, "optional header");
    sectionAlignment_ = Get(f, optional_ + kSectionAlignmentField, 4, "optional header");
    fileAlignment_ = Get(f, optional_ + kFileAlignmentField, 4, "optional header");
    // AlignUp divides by both alignments in Write, so neither may be zero.
    if (!PowerOfTwo(fileAlignment_) || fileAlignment_ < 512 || fileAlignment_ > 0x10000 ||
        !PowerOfTwo(sectionAlignment_) || sectionAlignment_ < fileAlignment_)
        Broken("FileAlignment " + Hex(fileAlignment_) + ", SectionAlignment " + Hex(sectionAlignment_));

    const std::size_t table = optional_ + optionalSize;
    const std::uint32_t headersSize = Get(f, optional_ + kSizeOfHeadersField, 4, "optional header");
    // With the table inside both the headers and the file, the section names below can be read
    // without Get, and Write can copy whole section headers.
    if (table + sections * kSectionHeaderSize > std::min<std::size_t>(headersSize, f.size()))
        Broken("a section table of " + std::to_string(sections) + " sections past SizeOfHeaders " +
               Hex(headersSize));
    std::uint64_t lastEnd = 0;
    for (std::uint32_t i = 0; i < sections; ++i) {
        Section s;
        s.header = table + i * kSectionHeaderSize;
        // A name of eight characters has no terminator in the file. The ninth byte of s.name stays
        // zero, so the text always ends.
        for (int c = 0; c < 8 && f[s.header + c] != 0; ++c) s.name[c] = char(f[s.header + c]);
        s.virtualSize = Get(f, s.header + 8, 4, "section header");
        s.virtualAddress = Get(f, s.header + 12, 4, "section header");
        s.rawSize = Get(f, s.header + 16, 4, "section header");
        s.rawPointer = Get(f, s.header + 20, 4, "section header");
        s.characteristics = Get(f, s.header + 36, 4, "section header");
        // A section without raw data is let through whatever its pointer says, as no bytes are
        // read from it.
        if (s.rawSize != 0 && (s.rawPointer < headersSize || std::uint64_t(s.rawPointer) + s.rawSize > f.size()))
            Broken("section " + std::string(s.name) + ": raw data " + Hex(s.rawPointer) + "+" + Hex(s.rawSize) +
                   " outside the file");
        // Sections must ascend without overlap. The larger of the two sizes counts, because
        // SectionOf accepts addresses up to the raw size: a section at 0x1000 with sizes 0x1800
        // and 0x1600 ends at 0x2800, so the next may start at 0x3000.
        if (s.virtualAddress < lastEnd || s.virtualAddress % sectionAlignment_ != 0)
            Broken("section " + std::string(s.name) + " at " + Hex(s.virtualAddress) + " out of order");
        lastEnd = std::uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.rawSize);
        sections_.push_back(s);
    }
    certificateSize_ = Directory(kCertificateDirectory, true);
    ReadResources();
}

// An entry is 8 bytes, the address and then the size: for index 2 they lie at 112 and 116 in the
// optional header. The constructor has made sure that the indices used here exist.
std::uint32_t PeImage::Directory(int index, bool size) const
{
    return Get(file_, optional_ + kDirectoriesField + 8 * std::size_t(index) + (size ? 4 : 0), 4, "data directory");
}

const PeImage::Section& PeImage::SectionOf(std::uint32_t rva, std::uint32_t size, const char* what) const
{
    // The range must fit the raw size, not the virtual size, since the caller goes on to read its
    // bytes from the file.
    for (const Section& s : sections_)
        if (rva >= s.virtualAddress && std::uint64_t(rva) + size <= std::uint64_t(s.virtualAddress) + s.rawSize)
            return s;
    Broken(std::string(what) + " at " + Hex(rva) + "+" + Hex(size) + " in no section's data");
}

void PeImage::ReadResources()
{
    const std::uint32_t rva = Directory(kResourceDirectory, false);
    const std::uint32_t size = Directory(kResourceDirectory, true);
    if (rva == 0 || size == 0) Broken("no resource directory");
    const Section& s = SectionOf(rva, kDirectoryHeaderSize, "the resource directory");
    // SectionOf returns an element of sections_, so its distance from the first one is its index.
    resourceSection_ = std::size_t(&s - sections_.data());
    // Offsets in the tree count from the root directory. With the root at the section's start they
    // are section offsets too, and rawPointer + offset finds any record in the file.
    if (rva != s.virtualAddress) Broken("the resource directory does not start its section " + std::string(s.name));
    // One flag per 8 bytes of the section: each directory is read once.
    std::vector<bool> seen(s.rawSize / kEntrySize + 1);
    Resource path;
    std::uint64_t dataBytes = 0;
    ReadDirectory(0, 0, path, seen, dataBytes);
}

ResourceKey PeImage::ReadKey(std::uint32_t field) const
{
    // A clear high bit means a number. Otherwise the remaining bits are the offset of a string, so
    // 0x80000120 points to 0x120.
    if ((field & kHighBit) == 0) {
        if (field > 0xFFFF) Broken("resource number " + Hex(field));
        return ResourceKey::Id(std::uint16_t(field));
    }
    const Section& s = sections_[resourceSection_];
    const std::uint32_t offset = field & ~kHighBit;
    const std::uint32_t length = Get(file_, std::size_t(s.rawPointer) + offset, 2, "resource name");
    // The length counts UTF-16 units after a 2-byte prefix: six units at 0x120 end at 0x12E. An
    // empty name is refused because its key would pass for number 0.
    if (length == 0 || offset + 2 + 2ull * length > s.rawSize)
        Broken("resource name at " + Hex(offset) + " of " + std::to_string(length) + " characters");
    ResourceKey key;
    for (std::uint32_t i = 0; i < length; ++i)
        key.name.push_back(char16_t(Get(file_, std::size_t(s.rawPointer) + offset + 2 + 2 * i, 2, "resource name")));
    return key;
}

void PeImage::ReadDirectory(std::uint32_t offset, int level, Resource& path, std::vector<bool>& seen,
                            std::uint64_t& dataBytes)
{
    const Section& s = sections_[resourceSection_];
    // This must come before the flags are touched, as it keeps the index within `seen`.
    if (offset % 4 != 0 || std::uint64_t(offset) + kDirectoryHeaderSize > s.rawSize)
        Broken("resource directory at " + Hex(offset) + " outside .rsrc");
    // Offsets 16 and 20 share flag 2, but two 16-byte headers there would overlap anyway. Refusing
    // a second visit also stops a cycle from recursing on and bounds the work by the section's
    // size.
    if (seen[offset / kEntrySize]) Broken("resource directory at " + Hex(offset) + " reached twice");
    seen[offset / kEntrySize] = true;
    const std::size_t at = std::size_t(s.rawPointer) + offset;
    // The named and numbered counts are simply added, since ReadKey tells the two kinds apart by
    // the field itself. Two 16-bit values cannot overflow the sum.
    const std::uint32_t count = Get(file_, at + 12, 2, "resource directory") + Get(file_, at + 14, 2, "resource directory");
    if (std::uint64_t(offset) + kDirectoryHeaderSize + std::uint64_t(count) * kEntrySize > s.rawSize)
        Broken("resource directory at " + Hex(offset) + " with " + std::to_string(count) + " entries");
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = at + kDirectoryHeaderSize + i * kEntrySize;
        const std::uint32_t nameField = Get(file_, entry, 4, "resource entry");
        const std::uint32_t target = Get(file_, entry + 4, 4, "resource entry");
        const bool subdirectory = (target & kHighBit) != 0;
        // Levels 0 and 1 are type and name and must lead further down; level 2 is the language and
        // must lead to data. Recursion therefore goes no deeper than three directories.
        if (level < 2) {
            if (!subdirectory) Broken("resource entry at " + Hex(entry - s.rawPointer) + " ends above the language");
            (level == 0 ? path.type : path.name) = ReadKey(nameField);
            ReadDirectory(target & ~kHighBit, level + 1, path, seen, dataBytes);
            continue;
        }
        if (subdirectory) Broken("resource tree deeper than type, name and language");
        const ResourceKey language = ReadKey(nameField);
        if (language.IsName()) Broken("resource language named " + language.Text());
        if (target % 4 != 0 || std::uint64_t(target) + kDataEntrySize > s.rawSize)
            Broken("resource data entry at " + Hex(target) + " outside .rsrc");
        // Data entries share the flags with the directories, so one cannot start where a directory
        // was already read either.
        if (seen[target / kEntrySize]) Broken("resource data entry at " + Hex(target) + " reached twice");
        seen[target / kEntrySize] = true;
        const std::size_t data = std::size_t(s.rawPointer) + target;
        const std::uint32_t rva = Get(file_, data, 4, "resource data entry");
        const std::uint32_t size = Get(file_, data + 4, 4, "resource data entry");
        // Resources never share bytes: more in all than the section holds
        // means a broken tree, not a large one.
        dataBytes += size;
        if (dataBytes > s.rawSize) Broken("resources of more bytes than .rsrc holds");
        const Section& holder = SectionOf(rva, size, "resource data");
        // A data entry holds an address in the image, not a tree offset, and its bytes may lie in
        // another section. Address 0x5100 in a section at 0x5000 with raw data at 0x2400 is read
        // from file offset 0x2500.
        const std::size_t from = std::size_t(holder.rawPointer) + (rva - holder.virtualAddress);
        path.language = language.id;
        path.codePage = Get(file_, data + 8, 4, "resource data entry");
        path.data.assign(file_.begin() + std::ptrdiff_t(from), file_.begin() + std::ptrdiff_t(from + size));
        // Stores a copy, because `path` still carries the type and name for the next entries.
        resources_.push_back(path);
    }
}

const Resource* PeImage::Find(const ResourceKey& type, const ResourceKey& name) const
{
    // The pointer returned goes into resources_, so a later Add can leave it dangling.
    for (const Resource& r : resources_)
        if (r.type == type && r.name == name) return &r;
    return nullptr;
}

void PeImage::Add(Resource resource)
{
    // The tree in BuildResourceSection has one place for each type, name and language; a second
    // resource with the same three would silently replace the first there.
    for (const Resource& r : resources_)
        if (r.type == resource.type && r.name == resource.name && r.language == resource.language)
            Fail(Say(Text::PeResourceTwice, {resource.name.Text()}));
    resources_.push_back(std::move(resource));
}

//--- Writing

Bytes PeImage::BuildResourceSection(std::uint32_t virtualAddress) const
{
    // The tree: type, then name, then language, each level in directory order.
    struct Less {
        bool operator()(const ResourceKey& a, const ResourceKey& b) const { return a < b; }
    };
    // The nested maps do the sorting, so resources may be added in any order. The leaves point
    // into resources_ and no data is copied yet.
    std::map<ResourceKey, std::map<ResourceKey, std::map<std::uint16_t, const Resource*>, Less>, Less> tree;
    for (const Resource& r : resources_) tree[r.type][r.name][r.language] = &r;

    // Every directory first (breadth first), then the data entries, the
    // names and, 8-aligned, the data.
    auto directorySize = [](std::size_t entries) { return kDirectoryHeaderSize + std::uint32_t(entries) * kEntrySize; };
    // Lays everything out before a byte is written, since entries hold offsets of records further
    // on. With one type, one six-letter name and one language, the directories start at 0, 24 and
    // 48, the data entry at 72, the string at 88, and the data at 104, rounded up from 102.
    std::uint64_t size = directorySize(tree.size());
    std::vector<std::uint32_t> typeDirs, nameDirs;
    for (const auto& [type, names] : tree) {
        typeDirs.push_back(std::uint32_t(size));
        size += directorySize(names.size());
    }
    std::size_t leaves = 0;
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names) {
            nameDirs.push_back(std::uint32_t(size));
            size += directorySize(languages.size());
            leaves += languages.size();
        }
    const std::uint64_t dataEntries = size;
    size += std::uint64_t(leaves) * kDataEntrySize;
    const std::uint64_t strings = size;
    // A name used under several types is counted, and later written, once for each use.
    for (const auto& [type, names] : tree) {
        if (type.IsName()) size += 2 + 2 * type.name.size();
        for (const auto& [name, languages] : names)
            if (name.IsName()) size += 2 + 2 * name.name.size();
    }
    std::vector<std::uint64_t> dataAt;
    for (const auto& [type, names] : tree)
        for (const auto& [name, languages] : names)
            for (const auto& [language, resource] : languages) {
                // The alignment is taken from the section's start; it holds for the loaded address
                // too, as sections start on a multiple of at least 512.
                size = (size + kDataAlignment - 1) / kDataAlignment * kDataAlignment;
                dataAt.push_back(size);
                size += resource->data.size();
            }
    // The 32-bit casts below rely on this bound.
    if (std::uint64_t(virtualAddress) + size > 0xFFFFFFFFu) Fail(Say(Text::PeTooLarge));
    // Filled with zeros, so padding and the header and data entry fields not set below need no
    // writing.
    Bytes out(std::size_t(size), 0);

    std::uint32_t nextString = std::uint32_t(strings);
    // Returns the name field for a key. For a name it also writes the string and moves nextString
    // on, so it must be called just once per entry. A string at 88 gives 0x80000058.
    auto key = [&](const ResourceKey& k) -> std::uint32_t {
        if (!k.IsName()) return k.id;
        const std::uint32_t at = nextString;
        Put(out, at, std::uint32_t(k.name.size()), 2);
        for (std::size_t i = 0; i < k.name.size(); ++i) Put(out, at + 2 + 2 * i, k.name[i], 2);
        nextString += std::uint32_t(2 + 2 * k.name.size());
        return at | kHighBit;
    };
    // A directory header: no characteristics, no time (the same bytes from
    // every run), version 0.0, the named and the numbered entries' counts.
    auto header = [&](std::uint32_t at, std::size_t named, std::size_t numbered) {
        Put(out, at + 12, std::uint32_t(named), 2);
        Put(out, at + 14, std::uint32_t(numbered), 2);
    };
    auto countNamed = [](const auto& level) {
        return std::size_t(std::count_if(level.begin(), level.end(), [](const auto& e) { return e.first.IsName(); }));
    };

    header(0, countNamed(tree), tree.size() - countNamed(tree));
    // These count across the whole tree, and the maps are walked in the same order as in the
    // layout above. That is why `n` and `leaf` are not reset for each type: they index nameDirs
    // and dataAt.
    std::size_t t = 0, n = 0, leaf = 0;
    for (const auto& [type, names] : tree) {
        const std::uint32_t entry = kDirectoryHeaderSize + std::uint32_t(t) * kEntrySize;
        Put(out, entry, key(type));
        Put(out, entry + 4, typeDirs[t] | kHighBit);
        header(typeDirs[t], countNamed(names), names.size() - countNamed(names));
        std::size_t i = 0;
        for (const auto& [name, languages] : names) {
            const std::uint32_t nameEntry = typeDirs[t] + kDirectoryHeaderSize + std::uint32_t(i++) * kEntrySize;
            Put(out, nameEntry, key(name));
            Put(out, nameEntry + 4, nameDirs[n] | kHighBit);
            header(nameDirs[n], 0, languages.size());
            std::size_t j = 0;
            for (const auto& [language, resource] : languages) {
                const std::uint32_t languageEntry =
                    nameDirs[n] + kDirectoryHeaderSize + std::uint32_t(j++) * kEntrySize;
                const std::uint32_t dataEntry = std::uint32_t(dataEntries) + std::uint32_t(leaf) * kDataEntrySize;
                Put(out, languageEntry, language);
                // No high bit here: the language's target is a data entry, not a directory.
                Put(out, languageEntry + 4, dataEntry);
                // The one address in the tree that is not relative to the section: data at 0x68 in
                // a section at 0x6000 gives 0x6068.
                Put(out, dataEntry, virtualAddress + std::uint32_t(dataAt[leaf]));
                Put(out, dataEntry + 4, std::uint32_t(resource->data.size()));
                Put(out, dataEntry + 8, resource->codePage);
                std::copy(resource->data.begin(), resource->data.end(), out.begin() + std::ptrdiff_t(dataAt[leaf]));
                ++leaf;
            }
            ++n;
        }
        ++t;
    }
    return out;
}

Bytes PeImage::Write() const
{
    const Section& rsrc = sections_[resourceSection_];
    // What may follow the resource section: the relocations alone, which
    // hold no address of their own and so can move in front of it.
    const Section* relocations = nullptr;
    for (std::size_t i = resourceSection_ + 1; i < sections_.size(); ++i) {
        const Section& s = sections_[i];
        const std::uint32_t relocationRva = Directory(kRelocationDirectory, false);
        // Accepts a single section behind the resources, and only if it is the image's last, is
        // named .reloc and contains the start of the relocation directory. Anything else would
        // have to change its address.
        if (i + 1 != sections_.size() || std::string_view(s.name) != ".reloc" || relocationRva < s.virtualAddress ||
            relocationRva >= std::uint64_t(s.virtualAddress) + std::max(s.virtualSize, s.rawSize))
            Fail(Say(Text::PeSectionAfterResources, {s.name}));
        relocations = &s;
    }
    const Section& last = sections_.back();
    const std::uint64_t end = std::uint64_t(last.rawPointer) + last.rawSize;
    // Bytes behind the last section belong to no header and would be lost, as the image is put
    // together from section data alone.
    if (last.rawSize == 0 || end != file_.size())
        Fail(Say(Text::PeBytesAfterSections, {std::to_string(file_.size() > end ? file_.size() - end : 0)}));
    // The copy below stops at the old resource data, so an earlier section reaching past that
    // point would be cut short.
    for (std::size_t i = 0; i < resourceSection_; ++i)
        if (sections_[i].rawSize != 0 && sections_[i].rawPointer + sections_[i].rawSize > rsrc.rawPointer)
            Broken("section " + std::string(sections_[i].name) + "'s data overlaps .rsrc");

    Bytes image(file_.begin(), file_.begin() + rsrc.rawPointer);
    std::uint32_t virtualAddress = rsrc.virtualAddress;
    std::uint32_t rawPointer = rsrc.rawPointer;
    if (relocations != nullptr) {
        // Every block of relocations must point in front of the resource
        // section: moving it must not move anything they patch.
        const std::uint32_t directory = Directory(kRelocationDirectory, false);
        const std::uint32_t directorySize = Directory(kRelocationDirectory, true);
        const std::size_t base = std::size_t(relocations->rawPointer) + (directory - relocations->virtualAddress);
        // The subtraction cannot wrap: the loop above has shown that the directory starts inside
        // the section.
        if (directory - relocations->virtualAddress + std::uint64_t(directorySize) > relocations->rawSize)
            Broken("the relocation directory runs past .reloc's data");
        for (std::uint32_t at = 0; at + 8 <= directorySize;) {
            const std::uint32_t page = Get(file_, base + at, 4, "relocation block");
            const std::uint32_t blockSize = Get(file_, base + at + 4, 4, "relocation block");
            // A block's size includes its own 8-byte header. A size of 0 would leave `at` where it
            // is and the loop would never end.
            if (blockSize < 8) Broken("a relocation block of " + std::to_string(blockSize) + " bytes");
            if (page >= rsrc.virtualAddress) Fail(Say(Text::PeRelocationBehind, {Hex(page)}));
            at += blockSize;
        }
        image.insert(image.end(), file_.begin() + relocations->rawPointer,
                     file_.begin() + relocations->rawPointer + relocations->rawSize);
        const std::size_t moved = rsrc.header;  // the relocations take the resource section's header
        std::copy(file_.begin() + std::ptrdiff_t(relocations->header),
                  file_.begin() + std::ptrdiff_t(relocations->header + kSectionHeaderSize),
                  image.begin() + std::ptrdiff_t(moved));
        // Only the place changes; sizes and flags stay as copied. The directory keeps its distance
        // from the section's start, so its address moves by the same amount and its size is left
        // alone.
        Put(image, moved + 12, virtualAddress);
        Put(image, moved + 20, rawPointer);
        Put(image, optional_ + kDirectoriesField + 8 * kRelocationDirectory,
              virtualAddress + (directory - relocations->virtualAddress));
        // The raw size stands in when the virtual size is zero. From 0x5000 a span of 0x1A4 with
        // an alignment of 0x1000 puts the resources at 0x6000.
        const std::uint32_t span = relocations->virtualSize != 0 ? relocations->virtualSize : relocations->rawSize;
        virtualAddress = AlignUp(std::uint64_t(virtualAddress) + span, sectionAlignment_);
        // Now equal to image.size() again, so the new section can simply be appended.
        rawPointer += relocations->rawSize;
    }

    // The address must be final here, because the data entries are built with it.
    const Bytes section = BuildResourceSection(virtualAddress);
    const std::uint32_t rawSize = AlignUp(section.size(), fileAlignment_);
    image.insert(image.end(), section.begin(), section.end());
    image.resize(std::size_t(rawPointer) + rawSize, 0);

    // The resource section's header, now the last of the table.
    const std::size_t header = last.header;
    // Taken from file_, since in `image` that slot may by now hold the relocations' header.
    // Without relocations, `last` is the resource section itself and the header stays in place.
    std::copy(file_.begin() + std::ptrdiff_t(rsrc.header),
              file_.begin() + std::ptrdiff_t(rsrc.header + kSectionHeaderSize), image.begin() + std::ptrdiff_t(header));
    // The virtual size is exact while the raw size is padded: 0x1234 bytes at a file alignment of
    // 0x200 take 0x1400.
    Put(image, header + 8, std::uint32_t(section.size()));
    Put(image, header + 12, virtualAddress);
    Put(image, header + 16, rawSize);
    Put(image, header + 20, rawPointer);

    Put(image, optional_ + kDirectoriesField + 8 * kResourceDirectory, virtualAddress);
    Put(image, optional_ + kDirectoriesField + 8 * kResourceDirectory + 4, std::uint32_t(section.size()));
    Put(image, optional_ + kSizeOfImageField, AlignUp(std::uint64_t(virtualAddress) + section.size(), sectionAlignment_));
    if (rsrc.characteristics & kInitializedData) {
        const std::uint32_t before = Get(file_, optional_ + kInitializedDataField, 4, "optional header");
        // Swaps the old raw size for the new one in the total: 0x5000 with 0x800 replaced by
        // 0x1400 becomes 0x5C00. Moved relocations do not change it.
        Put(image, optional_ + kInitializedDataField, before - rsrc.rawSize + rawSize);
    }
    // Must stay the last change, as the sum covers all the fields set above.
    Put(image, optional_ + kChecksumField, PeChecksum(image, optional_ + kChecksumField));
    return image;
}

std::uint32_t PeChecksum(std::span<const std::uint8_t> image, std::size_t checksumOffset)
{
    auto byte = [&](std::size_t i) -> std::uint32_t {
        // Past the end counts as zero too, so the last byte of an image of odd length is summed as
        // a word of its own.
        if (i >= image.size() || (i >= checksumOffset && i - checksumOffset < 4)) return 0;
        return image[i];
    };
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < image.size(); i += 2) {
        sum += byte(i) | byte(i + 1) << 8;
        // Folding at each step keeps the sum within 16 bits: 0xFFFF + 2 is 0x10001, which becomes
        // 2.
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint32_t(sum + image.size());
}
