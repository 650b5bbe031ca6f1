// The resources of a 32-bit Windows program (PE32), read from its file and
// written back with more of them in a new resource section: how ybsetup
// puts the payloads into the updater's stub. Portable: the file is parsed
// as bytes, nothing of the platform's headers.
//
// The reader refuses, with an Exception that says what is wrong, anything
// it cannot take apart safely: a file cut short, headers that point outside
// it, a section table, resource tree or string out of bounds, a directory
// reached twice (a cycle or a shared subtree), more than three levels. The
// writer rebuilds the whole resource tree (the stub's own resources and the
// added ones) as the last section of the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ToolSupport.h"

// A resource's type, name or language: a number, or a name in UTF-16 as the
// resource directory stores it.
struct ResourceKey {
    std::u16string name;   // not empty: a named entry
    std::uint16_t id = 0;  // otherwise, the number

    static ResourceKey Id(std::uint16_t id);
    // An upper-case ASCII name such as "TFORM1".
    static ResourceKey Name(std::string_view ascii);

    bool IsName() const { return !name.empty(); }
    // For messages: the name (other than ASCII as '?') or "#ID".
    std::string Text() const;
};

bool operator==(const ResourceKey& a, const ResourceKey& b);
// The order of a resource directory, which the loader searches by halves:
// named entries first, compared code unit by code unit (a shorter name
// before a longer one it begins), then the numbers ascending.
bool operator<(const ResourceKey& a, const ResourceKey& b);

inline constexpr std::uint16_t kResourceIcon = 3;
inline constexpr std::uint16_t kResourceRcdata = 10;
inline constexpr std::uint16_t kResourceGroupIcon = 14;
inline constexpr std::uint16_t kLanguageNeutral = 0;

struct Resource {
    ResourceKey type;
    ResourceKey name;
    std::uint16_t language = kLanguageNeutral;
    std::uint32_t codePage = 0;
    Bytes data;
};

// A PE32 image with its resources read out.
class PeImage {
public:
    explicit PeImage(Bytes file);

    const std::vector<Resource>& Resources() const { return resources_; }
    // The first resource of `type` and `name` in any language, or nullptr.
    const Resource* Find(const ResourceKey& type, const ResourceKey& name) const;
    // The bytes of the certificate table (a signature); 0 when unsigned.
    std::uint32_t CertificateTableSize() const { return certificateSize_; }

    // Raises when a resource of the same type, name and language is there.
    void Add(Resource resource);

    // The image with every resource in a new resource section, the last of
    // the image: a relocation section that followed the old one moves in
    // front of it. The headers are updated to match (section table, sizes,
    // resource and relocation directories) and the checksum is computed.
    // Raises when another section follows the resource section, when bytes
    // follow the last section, or when a relocation points behind the
    // resource section.
    Bytes Write() const;

private:
    struct Section {
        char name[9] = {};
        std::uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawPointer = 0, characteristics = 0;
        std::size_t header = 0;  // file offset of its header
    };

    std::uint32_t Directory(int index, bool size) const;
    const Section& SectionOf(std::uint32_t rva, std::uint32_t size, const char* what) const;
    void ReadResources();
    void ReadDirectory(std::uint32_t offset, int level, Resource& path, std::vector<bool>& seen,
                       std::uint64_t& dataBytes);
    ResourceKey ReadKey(std::uint32_t field) const;
    Bytes BuildResourceSection(std::uint32_t virtualAddress) const;

    Bytes file_;
    std::size_t optional_ = 0;  // file offset of the optional header
    std::uint32_t fileAlignment_ = 0, sectionAlignment_ = 0, directories_ = 0;
    std::vector<Section> sections_;
    std::size_t resourceSection_ = 0;  // index in sections_
    std::uint32_t certificateSize_ = 0;
    std::vector<Resource> resources_;
};

// The PE checksum of `image`: its 16-bit little-endian words summed with
// the carries folded back in, the checksum field itself (4 bytes at
// `checksumOffset`) counted as zero, plus the file's length.
std::uint32_t PeChecksum(std::span<const std::uint8_t> image, std::size_t checksumOffset);
