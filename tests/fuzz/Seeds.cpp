// fuzz_seeds DIR: writes the seed corpora, small valid inputs that reach
// every kind of item, into DIR/unpack (payloads) and DIR/roundtrip
// (selector byte and data, see fuzz_roundtrip.cpp), and updater-like stubs
// into DIR/stub. The same files on every run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Pack.h"
#include "Packed.h"
#include "PayloadEncoder.h"
#include "PeFixture.h"
#include "PayloadFormat.h"

namespace {

using testing_support::Bytes;
using ItemWriter = testing_support::PayloadEncoder;

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Text with repeats near and far, as game scripts have.
Bytes Script(std::size_t size)
{
    static const char* words[] = {"セーブ", "ロード", "name=", "0x4000", "\r\n", "選択肢", "FLAG_", "END"};
    Bytes out;
    std::uint32_t state = 12345;
    while (out.size() < size) {
        state = state * 1103515245 + 12345;
        const std::string word = words[(state >> 16) % 8];
        out.insert(out.end(), word.begin(), word.end());
        if ((state >> 8) % 5 == 0) out.push_back(std::uint8_t('0' + (state >> 20) % 10));
    }
    out.resize(size);
    return out;
}

void Write(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path unpack = fs::path(argv[1]) / "unpack";
    const fs::path roundtrip = fs::path(argv[1]) / "roundtrip";
    const fs::path stub = fs::path(argv[1]) / "stub";
    try {
        fs::create_directories(unpack);
        fs::create_directories(roundtrip);
        fs::create_directories(stub);

        // Stubs laid out as the linker lays out the real one, and with
        // .rsrc last already.
        Write(stub / "reloc-behind", pe_fixture::MakeImage({}));
        Write(stub / "rsrc-last", pe_fixture::MakeImage({.followers = {}}));

        // Hand-made payloads, one for each kind of item and ending.
        Write(unpack / "worked-example",
              {0x59, 0x42, 0x83, 0x03, 5, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0x10, 'a', 'b', 'c', 0x0A});
        Write(unpack / "empty", ItemWriter().Payload(0));
        Write(unpack / "eight-literals", ItemWriter().Literals("abcdefgh").Payload(8));
        Write(unpack / "full-group-and-flag", ItemWriter().Literals("abcdefgh").Raw(0).Payload(8));
        Write(unpack / "literal-runs",
              ItemWriter().Run("123456789").Run("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN").Payload(49));
        Write(unpack / "short-matches", ItemWriter().Literals("x").Short(1, 2).Literals("yz").Short(3, 4).Payload(9));
        Write(unpack / "near-matches",
              ItemWriter().Run("0123456789abcdefghij").Near(20, 18).Near(1, 3).Payload(41));
        Write(unpack / "far-matches",
              ItemWriter().Literals("q").Far(1, 4096).Far(1, 1024).Far(1, 256).Far(4000, 3).Payload(5380));
        Write(unpack / "item-past-the-length", ItemWriter().Literals("r").Far(1, 6).Payload(5));
        {
            // Over 2 MiB of output from a few hundred bytes: the window flushes.
            ItemWriter w;
            w.Literals("z");
            for (int i = 0; i < 640; ++i) w.Far(1, 4096);
            Write(unpack / "window-flushes", w.Payload(1 + 640 * 4096));
        }

        // Packed by the packer, at a fast, a lazy and an optimal level.
        const Bytes script = Script(6000);
        for (int level : {1, 4, 9}) {
            Write(unpack / ("script-level" + std::to_string(level)), testsupport::Packed(script, level));
            Write(unpack / ("binary-level" + std::to_string(level)), testsupport::Packed(Bytes(3000, 0x90), level));
        }

        // Round trips: texts at every level, a built program, custom options.
        for (int level = 1; level <= kPackLevelMax; ++level) {
            Bytes input{std::uint8_t(level - 1)};
            const Bytes text = Script(1500 + 300 * std::size_t(level));
            input.insert(input.end(), text.begin(), text.end());
            Write(roundtrip / ("script-level" + std::to_string(level)), input);
        }
        // 0x40 | level 9: "abcdefgh", copies 4,096 and 1,024 long from 1
        // and 8 back, then longer ones from farther back.
        Write(roundtrip / "built-long-copies",
              {0x48, 7, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x80 | 110, 26, 0, 0, 0x80 | 27, 25, 0, 7,
               0x80 | 127, 0, 0x40, 0x00, 0x80 | 90, 0, 0x3F, 0xFF, 0x80 | 100, 20, 0x40, 0x00});
        Write(roundtrip / "options-greedy-chain", [] {
            Bytes input{0x10, 0x00, 4, 10};
            const Bytes text = Script(2500);
            input.insert(input.end(), text.begin(), text.end());
            return input;
        }());
        Write(roundtrip / "empty-level1", {0x00});
        Write(roundtrip / "one-byte-level9", BytesOf("\x08Z"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
