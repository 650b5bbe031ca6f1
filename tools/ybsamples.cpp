// ybsamples OUTDIR: writes deterministic stand-ins for the game's three
// files, for builds made without the publisher's originals:
//
//   md_scr2.mbl        13,579 bytes     script records with Shift-JIS text
//   KALDRA_NIMWEN.EXE  3,108,352 bytes  a program image: the MZ, PE and
//                                       section headers of a 32-bit x86
//                                       program, code, pointer and name
//                                       tables, bitmaps
//   _config.med        2,048 bytes      a binary settings block
//
// A seeded generator makes them, the same on every run and every host. Each
// content is a stream of steps that either repeat an earlier stretch (how
// far back and how long drawn from the content's ranges) or add fresh bytes
// from the content's own alphabet, so that packing them behaves roughly as
// it does on real files of the kind. Only the program's headers are read:
// the game files' checks want a 32-bit Windows program in its place. The
// build packs the files, and the tests compare what SETUP.exe writes with
// them.
//
// ybsamples --incompressible BYTES FILE PAYLOAD: writes BYTES seeded random
// bytes to FILE, after the headers of a program without sections, and,
// straight away, their payload to PAYLOAD: literal runs only, which is what
// any packer ends up with on such data, made at disk speed. For the tests of
// game files near the largest SETUP.exe installs.
//
// A failure prints one line, "ybsamples: fault", on stderr and exits with 1.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "PayloadFormat.h"
#include "ToolSupport.h"
#include "ToolTexts.h"

namespace {

constexpr std::string_view kTool = "ybsamples";
constexpr std::string_view kArguments = "ybsamples OUTDIR | ybsamples --incompressible BYTES FILE PAYLOAD";
constexpr std::size_t kScriptSize = 13579;
constexpr std::size_t kProgramSize = 3108352;
constexpr std::size_t kConfigSize = 2048;

//--- The generator

// xorshift32: small, fast, the same everywhere.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 1) {}
    std::uint32_t Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // 0..n-1
    std::uint32_t Below(std::uint32_t n) { return std::uint32_t((std::uint64_t(Next()) * n) >> 32); }
    // 0..n-1, small values the likeliest (as word frequencies and distances go).
    std::uint32_t Skewed(std::uint32_t n) { return Below(Below(n) + 1); }
    std::uint32_t Range(std::uint32_t lo, std::uint32_t hi) { return lo + Below(hi - lo + 1); }
    bool Chance(std::uint32_t percent) { return Below(100) < percent; }

private:
    std::uint32_t state_;
};

void PutText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// How a content repeats itself: the chance (percent) that a step copies an
// earlier stretch, that stretch's length range and how far back it reaches.
struct Repeats {
    std::uint32_t percent, shortest, longest, farthest;
};

// Appends steps to `out` until it holds `end` bytes: an earlier stretch
// repeated, or fresh bytes from `fresh(out, random)`.
template <class Fresh>
void Fill(Bytes& out, std::size_t end, Random& r, const Repeats& repeats, Fresh fresh)
{
    while (out.size() < end) {
        if (out.size() > repeats.farthest && r.Chance(repeats.percent)) {
            const std::size_t length = r.Range(repeats.shortest, repeats.longest);
            const std::size_t from = out.size() - 1 - r.Skewed(repeats.farthest);
            for (std::size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
        } else {
            fresh(out, r);
        }
    }
    out.resize(end);
}

// A content's vocabulary: `words` words of `shortest` to `longest` pieces,
// each drawn by `piece`; picked with Skewed, a few are common, most rare.
template <class Piece>
std::vector<std::string> Vocabulary(Random& r, std::size_t words, std::uint32_t shortest, std::uint32_t longest,
                                    Piece piece)
{
    std::vector<std::string> list(words);
    for (std::string& word : list)
        for (std::uint32_t n = r.Range(shortest, longest); n > 0; --n) word += piece(r);
    return list;
}

//--- Alphabets

// One double-byte Shift-JIS character: hiragana (lead byte 0x82), katakana
// (0x83) or a kanji of the first level (leads 0x89 to 0x97).
std::string JapaneseCharacter(Random& r)
{
    const std::uint32_t kind = r.Below(10);
    std::uint32_t lead, trail;
    if (kind < 5) {
        lead = 0x82, trail = r.Range(0x9F, 0xF1);
    } else if (kind < 7) {
        lead = 0x83, trail = r.Range(0x40, 0x96);
    } else {
        lead = r.Range(0x89, 0x97), trail = r.Range(0x40, 0xFC);
    }
    if (trail == 0x7F) ++trail;  // never a trail byte
    return {char(lead), char(trail)};
}

// Pieces of the identifiers a program's tables name.
constexpr std::string_view kNameParts[] = {"Get", "Set", "Create", "Delete", "Window", "Text", "File", "Read",
                                           "Write", "Message", "Dialog", "Item", "Object", "Bitmap", "Palette",
                                           "Sound", "Buffer", "Load", "Free", "Proc", "Rect", "Draw", "Key",
                                           "Timer", "Ex", "A", "Info", "Handle", "Close", "Open", "Map", "Sprite"};

std::string NamePart(Random& r) { return std::string(kNameParts[r.Below(std::size(kNameParts))]); }

//--- md_scr2.mbl: script records

// "MBL2", then one record a line: "#ID SPEAKER「TEXT。」" or a command
// ("#ID @wait 30", "#ID @se se07.wav"), lines ended by CR LF; zeros after.
Bytes MakeScript()
{
    constexpr std::string_view kOpen = "\x81\x75", kClose = "\x81\x76", kComma = "\x81\x41", kStop = "\x81\x42";
    Random r(0x5C2A11u);
    const auto words = Vocabulary(r, 160, 1, 3, JapaneseCharacter);
    const auto speakers = Vocabulary(r, 8, 2, 4, JapaneseCharacter);
    Bytes out;
    out.reserve(kScriptSize);
    PutText(out, "MBL2\r\n");
    for (unsigned id = 1001; out.size() < kScriptSize - 160; ++id) {
        std::string line = "#";
        line += std::to_string(id);
        line += ' ';
        if (r.Chance(12)) {
            line += "@wait " + std::to_string(r.Range(1, 6) * 10);
        } else if (r.Chance(10)) {
            line += "@se se" + std::to_string(10 + r.Skewed(40)) + ".wav";
        } else {
            line += speakers[r.Skewed(8)] + std::string(kOpen);
            for (std::uint32_t n = r.Range(3, 10); n > 0; --n) {
                line += words[r.Skewed(std::uint32_t(words.size()))];
                if (n > 1 && r.Chance(12)) line += kComma;
            }
            line += std::string(kStop) + std::string(kClose);
        }
        PutText(out, line + "\r\n");
    }
    out.resize(kScriptSize, 0);
    return out;
}

//--- KALDRA_NIMWEN.EXE: a program image

constexpr std::uint32_t kImageBase = 0x400000;

// One instruction of 32-bit code: one of the common opcodes, mostly with a
// ModRM byte of the usual registers, sometimes a small displacement or an
// address inside the image.
void Instruction(Bytes& out, Random& r)
{
    static constexpr std::uint8_t kOpcodes[] = {0x8B, 0x89, 0x83, 0xE8, 0xFF, 0x55, 0x8D, 0x50, 0x6A, 0x85,
                                                0x74, 0x75, 0x33, 0xC7, 0x0F, 0x51, 0x56, 0x57, 0x5E, 0x5F,
                                                0x5D, 0xC3, 0xEB, 0x3B, 0x81, 0x68, 0xA1, 0x8A, 0x88, 0xC1};
    static constexpr std::uint8_t kModRm[] = {0x45, 0x4D, 0x55, 0xC0, 0x85, 0x44, 0xC8, 0x75, 0x7D, 0x4E,
                                              0x46, 0x0D, 0x15, 0xF0, 0x56, 0x5D};
    out.push_back(kOpcodes[r.Skewed(std::size(kOpcodes))]);
    if (r.Chance(70)) out.push_back(kModRm[r.Skewed(std::size(kModRm))]);
    if (r.Chance(35)) out.push_back(std::uint8_t(r.Skewed(64) * 4));
    else if (r.Chance(15)) Put32(out, kImageBase + 0x1000 + (r.Skewed(0x2F0000) & ~3u));
}

// Table entries: a run of ascending pointers into the image, or a name
// ended by a zero and aligned to two bytes.
void TableEntry(Bytes& out, Random& r, const std::vector<std::string>& names)
{
    if (r.Chance(40)) {
        std::uint32_t at = kImageBase + 0x1000 + (r.Below(0x2F0000) & ~15u);
        for (std::uint32_t n = r.Range(2, 10); n > 0; --n) Put32(out, at += r.Range(1, 40) * 4);
    } else {
        PutText(out, names[r.Skewed(std::uint32_t(names.size()))]);
        out.push_back(0);
        if (out.size() % 2 != 0) out.push_back(0);
    }
}

// 8-bit pixels: short runs of one colour of a small palette, mostly close
// to the `colour` of the run before; a row often repeats one above it.
void PixelRun(Bytes& out, Random& r, std::uint32_t& colour)
{
    colour = r.Chance(70) ? (colour + r.Range(0, 2) + 255) % 256 : r.Skewed(96);
    out.insert(out.end(), r.Range(1, 10), std::uint8_t(colour));
}

void AlignWithZeros(Bytes& out, std::size_t alignment)
{
    out.resize((out.size() + alignment - 1) / alignment * alignment);
}

// A section of a program image: its name, where it starts (in the file and
// in memory alike, both aligned to 4 KiB) and where the next one does, and
// its characteristics (code, data, read, write, execute).
struct Section {
    std::string_view name;
    std::uint32_t start, end, characteristics;
};

constexpr std::uint32_t kPageSize = 0x1000;
constexpr std::uint32_t kCodeEnd = 0x1B0000, kTablesEnd = 0x260000;
constexpr Section kProgramSections[] = {
    {".text", kPageSize, kCodeEnd, 0x60000020},       // code, execute, read
    {".rdata", kCodeEnd, kTablesEnd, 0x40000040},     // initialised data, read
    {".data", kTablesEnd, kProgramSize, 0xC0000040},  // initialised data, read, write
};

// The headers of a 32-bit x86 GUI program of `imageSize` bytes whose file
// is laid out as its image in memory: the MZ header with its DOS message,
// the PE signature at 0x80, the COFF file header (machine 0x14C), the PE32
// optional header and the section table, zeros to the first page.
Bytes ProgramHeaders(std::uint32_t imageSize, std::span<const Section> sections)
{
    std::uint32_t code = 0, data = 0;
    for (const Section& s : sections) (s.characteristics & 0x20 ? code : data) += s.end - s.start;
    Bytes out(0x3C, 0);
    out[0] = 'M';
    out[1] = 'Z';
    Put32(out, 0x80);  // e_lfanew
    PutText(out, "This program cannot be run in DOS mode.\r\r\n$");
    out.resize(0x80);
    PutText(out, std::string_view("PE\0\0", 4));
    // COFF file header: machine, sections, time stamp, symbols (none),
    // optional header size, characteristics (an executable for a 32-bit
    // machine without relocations, line numbers or local symbols).
    Put16(out, 0x14C);
    Put16(out, std::uint32_t(sections.size()));
    Put32(out, 0x5A3C1E00);
    Put32(out, 0);
    Put32(out, 0);
    Put16(out, 0xE0);
    Put16(out, 0x010F);
    // PE32 optional header.
    Put16(out, 0x10B);
    Put16(out, 0x0006);  // linker 6.0
    Put32(out, code);
    Put32(out, data);
    Put32(out, 0);                                            // uninitialised data
    Put32(out, sections.empty() ? 0 : kPageSize);             // entry point
    Put32(out, kPageSize);                                    // base of code
    Put32(out, sections.size() > 1 ? sections[1].start : 0);  // base of data
    Put32(out, kImageBase);
    Put32(out, kPageSize);  // section alignment
    Put32(out, kPageSize);  // file alignment
    for (std::uint32_t version : {4u, 0u, 4u}) Put32(out, version);  // OS, image, subsystem: major, minor
    Put32(out, 0);                                                   // Win32VersionValue
    Put32(out, (imageSize + kPageSize - 1) / kPageSize * kPageSize);
    Put32(out, kPageSize);  // headers
    Put32(out, 0);          // checksum
    Put16(out, 2);          // the Windows GUI subsystem
    Put16(out, 0);
    for (std::uint32_t size : {0x100000u, 0x1000u, 0x100000u, 0x1000u}) Put32(out, size);  // stack, heap
    Put32(out, 0);   // loader flags
    Put32(out, 16);  // data directories, all empty
    out.resize(out.size() + 16 * 8, 0);
    for (const Section& s : sections) {
        std::string name(s.name);
        name.resize(8, '\0');
        PutText(out, name);
        Put32(out, s.end - s.start);  // virtual size
        Put32(out, s.start);          // virtual address
        Put32(out, s.end - s.start);  // size in the file
        Put32(out, s.start);          // where in the file
        out.resize(out.size() + 12, 0);
        Put32(out, s.characteristics);
    }
    AlignWithZeros(out, kPageSize);
    return out;
}

// The program's headers, then code, tables and bitmaps, each part aligned
// to 4 KiB with zeros.
Bytes MakeProgram()
{
    Random r(0x4B4E31u);
    Bytes out = ProgramHeaders(kProgramSize, kProgramSections);
    out.reserve(kProgramSize);
    Fill(out, kCodeEnd, r, {28, 3, 20, 1 << 13}, Instruction);
    AlignWithZeros(out, kPageSize);
    const auto names = Vocabulary(r, 300, 2, 4, NamePart);
    Fill(out, kTablesEnd, r, {15, 4, 24, 1 << 13}, [&](Bytes& o, Random& rr) { TableEntry(o, rr, names); });
    AlignWithZeros(out, kPageSize);
    std::uint32_t colour = 0;
    Fill(out, kProgramSize - 0x2000, r, {30, 8, 96, 640}, [&](Bytes& o, Random& rr) { PixelRun(o, rr, colour); });
    out.resize(kProgramSize, 0);
    return out;
}

//--- _config.med: settings block

// "MEDC", version and size, 64 settings as (id, value) pairs of 16 bits,
// eight save slots of 64 bytes (a time stamp, chapter, hours, a Shift-JIS
// title; the last three empty), story flags, zeros, a byte sum at the end.
Bytes MakeConfig()
{
    Random r(0xC0F16u);
    Bytes out;
    out.reserve(kConfigSize);
    PutText(out, "MEDC");
    Put16(out, 0x0103);
    Put16(out, std::uint32_t(kConfigSize));
    for (std::uint32_t id = 1; id <= 64; ++id) {
        Put16(out, id);
        Put16(out, r.Chance(60) ? r.Below(4) : r.Below(1000));
    }
    for (std::uint32_t slot = 0; slot < 8; ++slot) {
        const std::size_t end = out.size() + 64;
        if (slot < 5) {
            Put32(out, 0x3F1A0000u + slot * 0x15F3Bu + r.Below(4000));
            Put16(out, slot + 1);
            Put16(out, r.Range(1, 20 + slot * 6));
            for (std::uint32_t n = r.Range(4, 12); n > 0; --n) PutText(out, JapaneseCharacter(r));
        }
        out.resize(end, 0);
    }
    for (int i = 0; i < 96; ++i) out.push_back(r.Chance(30) ? std::uint8_t(r.Below(256)) : 0);
    out.resize(kConfigSize - 4, 0);
    std::uint32_t sum = 0;
    for (std::uint8_t v : out) sum += v;
    Put32(out, sum);
    return out;
}

//--- Incompressible files

// Where a stream of bytes goes: an output file, written in large blocks,
// that appears under its name only when complete.
class BlockFile {
public:
    explicit BlockFile(const std::string& path) : file_(path, true, nullptr) { buffer_.reserve(kBlock); }
    void Put(const std::uint8_t* bytes, std::size_t count)
    {
        buffer_.insert(buffer_.end(), bytes, bytes + count);
        if (buffer_.size() >= kBlock) Flush();
    }
    void Put(std::uint8_t byte) { Put(&byte, 1); }
    void Finish()
    {
        Flush();
        file_.Commit();
    }

private:
    static constexpr std::size_t kBlock = 1 << 20;
    void Flush()
    {
        WriteAll(file_.Handle(), buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    OutputFile file_;
    Bytes buffer_;
};

constexpr std::uint64_t kRun = payload::kLiteralRunMax, kShortest = payload::kLiteralRunMin;

// Calls `take(bytes, count)` for each literal item of an incompressible
// file of `size` bytes, in order: runs of 40, a shorter last run, or single
// bytes for a tail under 9. The bytes are a program's headers (so that the
// file passes as the game's program), then seeded random ones: the same on
// every call, so that the file and its payload can be written one after the
// other (an output at a time, as the Windows side holds them).
template <class Take>
void ForEachItem(std::uint64_t size, Take take)
{
    const Bytes headers = ProgramHeaders(std::uint32_t(std::min<std::uint64_t>(size, 0xFFFFFFFF)), {});
    Random random(0x5EED1E55);
    std::uint8_t chunk[kRun];
    for (std::uint64_t done = 0; done < size;) {
        const std::uint64_t left = size - done;
        const std::size_t count = left < kShortest ? 1 : std::size_t(std::min(left, kRun));
        for (std::size_t i = 0; i < count; ++i)
            chunk[i] = done + i < headers.size() ? headers[std::size_t(done + i)] : std::uint8_t(random.Next() >> 11);
        take(chunk, count);
        done += count;
    }
}

// BYTES bytes in FILE, and in PAYLOAD the same bytes as literal runs (tag
// 0x7F for 40) and single literals. Eight items per flag byte; a flag byte
// only where an item follows.
void WriteIncompressible(std::uint64_t size, const std::string& file, const std::string& payload)
{
    const std::uint64_t runs = size / kRun, rest = size % kRun;
    const std::uint64_t items = runs + (rest >= kShortest ? 1 : rest);
    const std::uint64_t itemBytes = runs * (kRun + 1) + (rest >= kShortest ? rest + 1 : rest);
    const std::uint64_t packed = itemBytes + (items + 7) / 8;
    if (packed > 0x7FFFFFFF) Fail(Say(Text::TooLargeForPayload, {std::to_string(size)}));

    BlockFile raw(file);
    ForEachItem(size, [&](const std::uint8_t* bytes, std::size_t count) { raw.Put(bytes, count); });
    raw.Finish();

    BlockFile out(payload);
    std::uint8_t header[payload::kHeaderSize];
    payload::WriteHeader(payload::MakeHeader(std::uint32_t(packed), std::uint32_t(size)), header);
    out.Put(header, sizeof header);
    std::uint64_t item = 0;
    ForEachItem(size, [&](const std::uint8_t* bytes, std::size_t count) {
        if (item % 8 == 0) {
            // Bits of the group's items, most significant first: 1 for a run.
            std::uint8_t flag = 0;
            for (std::uint64_t i = item; i < item + 8 && i < items; ++i)
                if (i < runs || rest >= kShortest) flag |= std::uint8_t(0x80 >> (i % 8));
            out.Put(flag);
        }
        if (count >= kShortest) out.Put(std::uint8_t(((count - kShortest) << 2) | 3));
        out.Put(bytes, count);
        ++item;
    });
    out.Finish();
}

}  // namespace

int main(int argc, char** argv)
{
    return RunTool(kTool, argc, argv, [&](const std::vector<std::string>& args) {
        if (args.size() == 5 && std::string_view(args[1]) == "--incompressible") {
            char* end = nullptr;
            errno = 0;
            const char* count = args[2].c_str();
            const unsigned long long size = std::strtoull(count, &end, 10);
            if (errno || !*count || *end || count[0] == '-') Fail(Say(Text::NotByteCount, {args[2]}));
            WriteIncompressible(size, args[3], args[4]);
            return 0;
        }
        // An option in the folder's place is a mistake, not a folder to make.
        if (args.size() != 2 || args[1].starts_with('-')) Fail(Say(Text::ToolUsage, {kArguments}));
        const std::string dir = args[1];
        if (!MakeDirectory(dir)) Fail(dir + ": " + LastError());
        WriteFileAtomically(dir + "/md_scr2.mbl", MakeScript());
        WriteFileAtomically(dir + "/KALDRA_NIMWEN.EXE", MakeProgram());
        WriteFileAtomically(dir + "/_config.med", MakeConfig());
        return 0;
    });
}
