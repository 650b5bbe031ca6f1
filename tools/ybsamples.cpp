// ybsamples OUTDIR: writes deterministic stand-ins for the game's three
// files, for builds made without the publisher's originals:
//
//   md_scr2.mbl        13,579 bytes  script records with Shift-JIS text
//   KALDRA_NIMWEN.EXE  3,108,352 bytes  a 32-bit Windows GUI program image
//   _config.med        2,048 bytes  a binary settings block
//
// The content is made by a seeded generator, the same on every run and
// every host, and resembles what such files hold (headers, machine code
// with recurring instruction patterns, import and string tables, bitmaps,
// text records), so that packing them behaves as it does on real files.
//
// ybsamples --incompressible BYTES FILE PAYLOAD: writes BYTES seeded random
// bytes to FILE and, straight away, their payload to PAYLOAD: literal runs
// only, which is what any packer ends up with on such data, made at disk
// speed. For the tests of game files near the largest SETUP.exe installs.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ToolSupport.h"
#include "ToolTexts.h"

namespace {

constexpr std::string_view kTool = "ybsamples";
constexpr std::size_t kScriptSize = 13579;
constexpr std::size_t kProgramSize = 3108352;
constexpr std::size_t kConfigSize = 2048;

//--- Building blocks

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
    int Range(int lo, int hi) { return lo + int(Below(std::uint32_t(hi - lo + 1))); }
    // True with probability percent / 100.
    bool Chance(int percent) { return Below(100) < std::uint32_t(percent); }
    // Index into a table of weights.
    template <std::size_t N>
    int Pick(const int (&weights)[N])
    {
        int total = 0;
        for (int w : weights) total += w;
        int r = int(Below(std::uint32_t(total)));
        for (std::size_t i = 0; i < N; ++i) {
            if (r < weights[i]) return int(i);
            r -= weights[i];
        }
        return int(N - 1);
    }

private:
    std::uint32_t state_;
};

class Buffer {
public:
    std::size_t Size() const { return bytes_.size(); }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    void U8(unsigned v) { bytes_.push_back(std::uint8_t(v)); }
    void U16(unsigned v)
    {
        U8(v & 0xFF);
        U8((v >> 8) & 0xFF);
    }
    void U32(std::uint32_t v)
    {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void Put(const std::vector<std::uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
    void Text(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    void Zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void Align(std::size_t n, std::uint8_t fill = 0)
    {
        while (bytes_.size() % n) bytes_.push_back(fill);
    }
    void PadTo(std::size_t size, std::uint8_t fill = 0)
    {
        if (bytes_.size() > size) throw std::logic_error("sample content overflows its space");
        bytes_.resize(size, fill);
    }
    void Patch32(std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i) bytes_[at + i] = std::uint8_t(v >> (8 * i));
    }
    void Patch16(std::size_t at, unsigned v)
    {
        bytes_[at] = std::uint8_t(v);
        bytes_[at + 1] = std::uint8_t(v >> 8);
    }

private:
    std::vector<std::uint8_t> bytes_;
};

//--- Japanese text

// UTF-8 to code points.
std::vector<char32_t> CodePoints(std::string_view s)
{
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(cp);
        i += std::size_t(extra) + 1;
    }
    return out;
}

// Shift-JIS codes of the kanji and symbols the sample texts use.
constexpr std::uint32_t kSjisTable[][2] = {
    {0x2026, 0x8163}, {0x3000, 0x8140}, {0x3001, 0x8141}, {0x3002, 0x8142}, {0x300C, 0x8175}, {0x300D, 0x8176},
    {0x30FC, 0x815B}, {0x4E0B, 0x89BA}, {0x4E86, 0x97B9},
    {0x4EBA, 0x906C}, {0x4ECA, 0x8DA1}, {0x4F11, 0x8B78}, {0x4F4F, 0x8F5A}, {0x4F53, 0x91CC}, {0x4F55, 0x89BD},
    {0x4FEE, 0x8F43}, {0x5024, 0x926C}, {0x5099, 0x94F5}, {0x5148, 0x90E6}, {0x5165, 0x93FC}, {0x5175, 0x95BA},
    {0x5177, 0x8BEF}, {0x51B6, 0x96E8}, {0x51FA, 0x8F6F}, {0x524D, 0x914F}, {0x5263, 0x8C95}, {0x529B, 0x97CD},
    {0x5317, 0x966B}, {0x5371, 0x8AEB}, {0x53E4, 0x8CC3}, {0x5546, 0x8FA4}, {0x56DE, 0x89F1}, {0x5730, 0x926E},
    {0x57CE, 0x8FE9}, {0x5854, 0x9383}, {0x58EB, 0x8E6D}, {0x5916, 0x8A4F}, {0x591C, 0x96E9}, {0x5973, 0x8F97},
    {0x5B9A, 0x92E8}, {0x5B9D, 0x95F3}, {0x5C11, 0x8FAD}, {0x5C4B, 0x89AE}, {0x5C71, 0x8E52}, {0x5F53, 0x9396},
    {0x5FA1, 0x8CE4}, {0x5FA9, 0x959C}, {0x5FC5, 0x954B}, {0x5FD8, 0x9659}, {0x614B, 0x91D4}, {0x623B, 0x96DF},
    {0x6249, 0x94E0}, {0x624B, 0x8EE8}, {0x629E, 0x91F0}, {0x6483, 0x8C82}, {0x653B, 0x8D55}, {0x65C5, 0x97B7},
    {0x65E5, 0x93FA}, {0x65E9, 0x9181}, {0x6614, 0x90CC}, {0x6708, 0x8C8E}, {0x672C, 0x967B}, {0x6751, 0x91BA},
    {0x675F, 0x91A9}, {0x6771, 0x938C}, {0x68EE, 0x9058}, {0x6B21, 0x8E9F}, {0x6BBF, 0x9361}, {0x6C17, 0x8B43},
    {0x6C34, 0x9085}, {0x6CD5, 0x9640}, {0x6D1E, 0x93B4}, {0x6E2F, 0x8D60}, {0x7269, 0x95A8}, {0x72B6, 0x8FF3},
    {0x738B, 0x89A4}, {0x73FE, 0x8CBB}, {0x7406, 0x979D}, {0x753A, 0x92AC}, {0x795E, 0x905F}, {0x7A9F, 0x8C41},
    {0x7ADC, 0x97B3}, {0x7AE0, 0x8FCD}, {0x7B2C, 0x91E6}, {0x7BB1, 0x94A0}, {0x7D04, 0x96F1}, {0x7D20, 0x9166},
    {0x7D42, 0x8F49}, {0x7D4C, 0x8C6F},
    {0x7D9A, 0x91B1}, {0x8001, 0x9856}, {0x805E, 0x95B7}, {0x8349, 0x9190}, {0x85AC, 0x96F2}, {0x88C5, 0x9195},
    {0x8981, 0x9776}, {0x898B, 0x8CA9}, {0x899A, 0x8A6F}, {0x8A2D, 0x90DD}, {0x8AB0, 0x924E}, {0x8CB7, 0x9483},
    {0x8D8A, 0x897A}, {0x8DEF, 0x9848}, {0x8FF7, 0x96C0}, {0x901A, 0x92CA}, {0x9032, 0x9069}, {0x9053, 0x93B9},
    {0x9078, 0x9149}, {0x90FD, 0x9373}, {0x935B, 0x9262}, {0x9375, 0x8CAE}, {0x9577, 0x92B7}, {0x958B, 0x8A4A},
    {0x9632, 0x9668}, {0x967A, 0x8CAF}, {0x983C, 0x978A}, {0x9A13, 0x8CB1}, {0x9B54, 0x9682}, {0xFF01, 0x8149},
    {0xFF1F, 0x8148},
};

// Shift-JIS bytes of a UTF-8 text made of ASCII, kana and the table's kanji.
std::vector<std::uint8_t> Sjis(std::string_view utf8)
{
    std::vector<std::uint8_t> out;
    for (char32_t cp : CodePoints(utf8)) {
        std::uint32_t code = 0;
        if (cp < 0x80) {
            out.push_back(std::uint8_t(cp));
            continue;
        }
        if (cp >= 0x3041 && cp <= 0x3093) {
            code = 0x829F + (cp - 0x3041);
        } else if (cp >= 0x30A1 && cp <= 0x30F6) {
            const std::uint32_t k = cp - 0x30A1;
            code = 0x8340 + k + (k >= 0x3F ? 1 : 0);  // trail byte 0x7F is never used
        } else {
            for (const auto& entry : kSjisTable)
                if (entry[0] == cp) code = entry[1];
        }
        if (code == 0) throw std::logic_error("a sample text has a character without a Shift-JIS code");
        out.push_back(std::uint8_t(code >> 8));
        out.push_back(std::uint8_t(code & 0xFF));
    }
    return out;
}

// UTF-16LE code units of a text, without a terminator.
void Utf16(Buffer& b, std::string_view utf8)
{
    for (char32_t cp : CodePoints(utf8)) b.U16(unsigned(cp));
}

constexpr std::string_view kSpeakers[] = {"アリシア", "ガルド", "ミレーヌ", "老人", "村長", "兵士", "商人", "少女"};

constexpr std::string_view kLines[] = {
    "この先は危険だ。気をつけて進め。", "早く城へ戻りましょう。", "魔物が現れた！", "本当にありがとう。",
    "東の森に古い塔があるらしい。", "ここは旅人の村です。", "扉には鍵がかかっている。", "何か聞こえなかったか？",
    "宝箱を開けた。", "薬草を手に入れた。", "もう少し休んでいきなさい。", "あなたの力が必要なのです。",
    "北の山を越えれば王都が見える。", "……誰もいないようだ。", "剣の修理なら鍛冶屋に頼むといい。",
    "今夜は月がきれいですね。", "昔、この地には竜が住んでいたそうだ。", "約束を忘れないで。",
    "いらっしゃい！何か買っていくかい？", "体力が回復した。", "道に迷ってしまったのか？",
    "地下の水路は町の外へ続いている。", "あの日のことは今でも覚えている。", "ここから先へは通せない。",
    "お前も旅に出るのか。", "ゴールドを手に入れた。",
};

constexpr std::string_view kWords[] = {"はい", "いいえ", "セーブ", "ロード", "終了", "戻る", "次へ", "選択",
                                       "装備", "道具", "魔法", "状態", "設定", "体力", "魔力", "攻撃力",
                                       "防御力", "素早さ", "経験値", "王都", "森", "塔", "洞窟", "神殿", "港町"};

constexpr std::string_view kPlaces[] = {"王都", "森", "塔", "洞窟", "神殿", "港町", "村"};

template <std::size_t N>
std::string_view Any(Random& r, const std::string_view (&list)[N])
{
    return list[r.Below(std::uint32_t(N))];
}

//--- md_scr2.mbl: script records

// "MBL2", version, record count, then records of
//   u16 id, u8 opcode, u8 flags, u16 arg, u16 text bytes, Shift-JIS text, 0
// opcodes: 1 message (arg = speaker), 2 choice, 3 jump, 4 wait, 5 sound,
// 6 picture; the file ends with an end record and zero padding.
std::vector<std::uint8_t> MakeScript()
{
    Random r(0x5C2A11u);
    Buffer b;
    b.Text("MBL2");
    b.U16(0x0102);
    const std::size_t countAt = b.Size();
    b.U16(0);
    b.U32(0);  // offset of the end record, patched below
    b.Zeros(4);
    unsigned id = 1;
    unsigned count = 0;
    auto record = [&](unsigned op, unsigned flags, unsigned arg, const std::vector<std::uint8_t>& text) {
        b.U16(id++);
        b.U8(op);
        b.U8(flags);
        b.U16(arg);
        b.U16(unsigned(text.size()));
        b.Put(text);
        b.U8(0);
        ++count;
    };
    const int weights[] = {60, 6, 5, 10, 8, 6};
    const std::size_t room = kScriptSize - 32;
    while (b.Size() < room - 120) {
        switch (r.Pick(weights)) {
        case 0: {
            const unsigned speaker = r.Below(std::uint32_t(std::size(kSpeakers)));
            std::string text = std::string(kSpeakers[speaker]) + "「" + std::string(Any(r, kLines));
            if (r.Chance(40)) text += "\\n" + std::string(Any(r, kLines));
            text += "」";
            record(1, r.Chance(20) ? 0x01 : 0x00, speaker, Sjis(text));
            break;
        }
        case 1: {
            std::string text = std::string(Any(r, kWords)) + "|" + std::string(Any(r, kWords));
            if (r.Chance(50)) text += "|" + std::string(Any(r, kWords));
            record(2, 0, unsigned(r.Range(1, 3)), Sjis(text));
            break;
        }
        case 2: record(3, 0, id + unsigned(r.Range(2, 40)), {}); break;
        case 3: record(4, 0, unsigned(r.Range(1, 6)) * 10, {}); break;
        case 4: {
            char name[32];
            std::snprintf(name, sizeof name, "se%03d.wav", r.Range(1, 48));
            record(5, 0, unsigned(r.Range(0, 3)), Sjis(name));
            break;
        }
        default: {
            char name[32];
            std::snprintf(name, sizeof name, "bg_%s%02d.bmp", r.Chance(50) ? "town" : "field", r.Range(1, 12));
            record(6, 0, 0, Sjis(std::string(name) + " " + std::string(Any(r, kPlaces))));
            break;
        }
        }
    }
    b.Patch32(countAt + 2, std::uint32_t(b.Size()));
    record(0xFF, 0, 0, {});
    b.Patch16(countAt, count);
    b.PadTo(kScriptSize);
    return std::move(b.Bytes());
}

//--- _config.med: settings block

// "MEDC", version, size, display and sound settings, the key table, eight
// save-slot summaries, a flag area, zero padding and a byte sum at the end.
std::vector<std::uint8_t> MakeConfig()
{
    Random r(0xC0F16u);
    Buffer b;
    b.Text("MEDC");
    b.U16(0x0103);
    b.U16(unsigned(kConfigSize));
    b.U16(640);
    b.U16(480);
    b.U16(16);        // bits per pixel
    b.U8(0);          // windowed
    b.U8(2);          // text speed
    b.U8(80);         // music volume
    b.U8(90);         // effects volume
    b.U8(100);        // voice volume
    b.U8(1);          // auto save
    b.U32(0x00FFC080);  // window colour
    b.Zeros(8);
    const unsigned keys[] = {0x26, 0x28, 0x25, 0x27, 0x0D, 0x1B, 0x20, 0x5A, 0x58, 0x43, 0x10, 0x11,
                             0x70, 0x71, 0x72, 0x73, 0x41, 0x53, 0x44, 0x57, 0x51, 0x45, 0x09, 0x08};
    for (unsigned k : keys) b.U16(k);
    for (int i = 0; i < 8; ++i) b.U16(unsigned(i < 4 ? 1 << i : 0));  // joystick buttons
    b.Align(16);
    for (int slot = 0; slot < 8; ++slot) {
        if (slot >= 5) {
            b.Zeros(64);
            continue;
        }
        b.U32(0x3F1A0000u + std::uint32_t(slot) * 0x15F3Bu + r.Below(4000));
        const int chapter = slot + 1;
        b.U16(unsigned(chapter));
        b.U16(unsigned(r.Range(1, 20 + slot * 6)));   // hours played
        b.U8(unsigned(r.Range(1, 99)));               // level
        b.U8(0);
        b.U16(unsigned(r.Range(0, 50)));              // map
        std::vector<std::uint8_t> title = Sjis("第" + std::to_string(chapter) + "章　" + std::string(Any(r, kPlaces)));
        title.resize(52, 0);
        b.Put(title);
    }
    b.Align(256);
    for (int i = 0; i < 256; ++i) b.U8(i < 96 ? (r.Chance(30) ? r.Below(256) : 0) : 0);  // story flags
    b.PadTo(kConfigSize - 4);
    std::uint32_t sum = 0;
    for (std::uint8_t v : b.Bytes()) sum += v;
    b.U32(sum);
    return std::move(b.Bytes());
}

//--- KALDRA_NIMWEN.EXE: a 32-bit Windows GUI program image

constexpr std::uint32_t kImageBase = 0x400000;
constexpr std::uint32_t kSectionAlign = 0x1000;
constexpr std::uint32_t kFileAlign = 0x200;
constexpr std::uint32_t kHeadersSize = 0x400;
constexpr std::uint32_t kRdataRaw = 0x1E000;
constexpr std::uint32_t kDataRaw = 0x5C000;
constexpr std::uint32_t kRsrcRaw = 0xCC000;
constexpr std::uint32_t kTextRaw = std::uint32_t(kProgramSize) - kHeadersSize - kRdataRaw - kDataRaw - kRsrcRaw;
static_assert(kTextRaw % kFileAlign == 0);

constexpr std::uint32_t AlignUp(std::uint32_t v, std::uint32_t a) { return (v + a - 1) / a * a; }

struct Import {
    const char* dll;
    std::vector<const char*> names;
};

const std::vector<Import>& Imports()
{
    static const std::vector<Import> imports = {
        {"KERNEL32.dll",
         {"CreateFileA", "ReadFile", "WriteFile", "CloseHandle", "GetFileSize", "SetFilePointer",
          "GetModuleHandleA", "GetProcAddress", "LoadLibraryA", "FreeLibrary", "GetTickCount", "Sleep",
          "ExitProcess", "GetLastError", "HeapAlloc", "HeapFree", "HeapReAlloc", "GetProcessHeap", "VirtualAlloc",
          "VirtualFree", "GetModuleFileNameA", "MultiByteToWideChar", "WideCharToMultiByte", "lstrlenA",
          "lstrcpyA", "lstrcatA", "GetCommandLineA", "GetStartupInfoA", "QueryPerformanceCounter",
          "QueryPerformanceFrequency", "FindFirstFileA", "FindNextFileA", "FindClose", "CreateDirectoryA",
          "DeleteFileA", "GetLocalTime", "InitializeCriticalSection", "EnterCriticalSection",
          "LeaveCriticalSection", "DeleteCriticalSection", "CreateThread", "WaitForSingleObject", "CreateEventA",
          "SetEvent", "ResetEvent", "GetFileAttributesA", "OutputDebugStringA", "RaiseException"}},
        {"USER32.dll",
         {"CreateWindowExA", "DefWindowProcA", "RegisterClassExA", "ShowWindow", "UpdateWindow", "GetMessageA",
          "PeekMessageA", "TranslateMessage", "DispatchMessageA", "PostQuitMessage", "MessageBoxA", "LoadIconA",
          "LoadCursorA", "SetCursor", "ShowCursor", "GetClientRect", "AdjustWindowRect", "SetWindowPos",
          "GetSystemMetrics", "LoadImageA", "BeginPaint", "EndPaint", "InvalidateRect", "GetDC", "ReleaseDC",
          "SetTimer", "KillTimer", "GetAsyncKeyState", "GetKeyState", "wsprintfA", "DestroyWindow",
          "SetWindowTextA", "DialogBoxParamA", "EndDialog", "SendMessageA", "GetDlgItem"}},
        {"GDI32.dll",
         {"CreateCompatibleDC", "DeleteDC", "SelectObject", "DeleteObject", "BitBlt", "StretchBlt",
          "CreateDIBSection", "CreateFontA", "TextOutA", "SetTextColor", "SetBkMode", "GetStockObject",
          "CreateSolidBrush", "GetTextExtentPoint32A"}},
        {"WINMM.dll",
         {"timeGetTime", "timeBeginPeriod", "timeEndPeriod", "mciSendStringA", "waveOutOpen", "waveOutWrite",
          "waveOutClose", "waveOutPrepareHeader", "waveOutUnprepareHeader", "waveOutReset", "joyGetPosEx"}},
        {"ADVAPI32.dll",
         {"RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey", "RegCreateKeyExA", "RegSetValueExA"}},
        {"DSOUND.dll", {"DirectSoundCreate"}},
        {"DDRAW.dll", {"DirectDrawCreate"}},
    };
    return imports;
}

// Where the sections sit in memory; fixed before any content is made, so
// that code can refer to data and data to code.
struct Layout {
    std::uint32_t textRva = kSectionAlign;
    std::uint32_t rdataRva = AlignUp(kSectionAlign + kTextRaw, kSectionAlign);
    std::uint32_t dataRva = AlignUp(rdataRva + kRdataRaw, kSectionAlign);
    std::uint32_t dataVirtual = kDataRaw + 0x2A000;  // with zero-initialised tail
    std::uint32_t rsrcRva = AlignUp(dataRva + dataVirtual, kSectionAlign);
    std::uint32_t imageSize = AlignUp(rsrcRva + kRsrcRaw, kSectionAlign);
};

// The read-only data: the import address table first, then vtables, strings,
// constants and the import directory.
struct ReadOnlyData {
    Buffer bytes;
    std::vector<std::uint32_t> iat;           // address of each imported function's slot
    std::vector<std::uint32_t> strings;       // addresses of strings
    std::vector<std::uint32_t> constants;     // addresses of floating-point constants
    std::vector<std::uint32_t> vtables;       // addresses of vtables
    std::vector<std::size_t> vtableSlots;     // offsets of vtable entries, filled with code addresses later
    std::uint32_t iatRva = 0, iatSize = 0, importRva = 0, importSize = 0;
};

ReadOnlyData MakeReadOnlyData(const Layout& layout, Random& r)
{
    ReadOnlyData rd;
    Buffer& b = rd.bytes;
    const std::uint32_t va = kImageBase + layout.rdataRva;
    const auto& imports = Imports();

    // Import address tables, one per library, each ending in zero.
    std::vector<std::size_t> iatAt;
    for (const Import& imp : imports) {
        iatAt.push_back(b.Size());
        for (std::size_t i = 0; i < imp.names.size(); ++i) {
            rd.iat.push_back(va + std::uint32_t(b.Size()));
            b.U32(0);  // the name's address, patched below
        }
        b.U32(0);
    }
    rd.iatRva = layout.rdataRva;
    rd.iatSize = std::uint32_t(b.Size());

    for (int v = 0; v < 90; ++v) {
        b.Align(4);
        rd.vtables.push_back(va + std::uint32_t(b.Size()));
        const int entries = r.Range(3, 24);
        for (int e = 0; e < entries; ++e) {
            rd.vtableSlots.push_back(b.Size());
            b.U32(0);
        }
        b.U32(0);
    }

    const char* const folders[] = {"data\\cg\\", "data\\bg\\", "data\\se\\", "data\\bgm\\", "data\\chr\\",
                                   "data\\map\\", "data\\scr\\", "save\\"};
    const char* const kinds[] = {"ev", "bg", "se", "bgm", "chr", "map", "md_scr", "save"};
    const char* const exts[] = {".bmp", ".bmp", ".wav", ".wav", ".bmp", ".map", ".mbl", ".dat"};
    const char* const messages[] = {
        "Failed to initialize DirectDraw.", "Failed to create the primary surface.",
        "Failed to initialize DirectSound.", "Out of memory.", "Cannot open file: %s", "Cannot read file: %s",
        "Invalid script command %d at line %d.", "%s(%d): assertion failed: %s", "Sound buffer lost.",
        "Surface lost; restoring.", "Save data is corrupted.", "Unknown map chunk %08X.",
        "Software\\ORVIK\\KALDRA-NIMWEN", "GameDir", "KaldraNimwenWindow", "KALDRA NIMWEN", "_config.med",
        "%d/%02d/%02d %02d:%02d", "%s%s%s", "%08X", "%.2f", "HP %4d/%4d", "MP %4d/%4d", "LV %2d",
        "EXP %8d", "open %s type waveaudio alias bgm", "play bgm from 0 notify", "close bgm", "stop bgm",
        "joystick", "MS Gothic", ".?AVCSprite@@", ".?AVCScene@@", ".?AVCTitleScene@@", ".?AVCFieldScene@@",
        ".?AVCBattleScene@@", ".?AVCMenuScene@@", ".?AVCSoundBuffer@@", ".?AVCSurface@@", ".?AVCFont@@",
        ".?AVCScript@@", ".?AVCMap@@", ".?AVCActor@@", ".?AVCEffect@@", ".?AVCWindow@@", ".?AVCArchive@@"};
    while (b.Size() < kRdataRaw - 0x3000) {
        b.Align(4);
        rd.strings.push_back(va + std::uint32_t(b.Size()));
        const int pick = r.Range(0, 9);
        if (pick < 5) {
            const int k = r.Range(0, 7);
            char name[64];
            std::snprintf(name, sizeof name, "%s%s%03d%s", folders[k], kinds[k], r.Range(0, 240), exts[k]);
            b.Text(name);
        } else if (pick < 9) {
            b.Text(messages[r.Below(std::uint32_t(std::size(messages)))]);
        } else {
            b.Put(Sjis(std::string(Any(r, kLines))));
        }
        b.U8(0);
    }

    b.Align(8);
    const double constants[] = {0.5, 1.0, 2.0, 0.25, 3.141592653589793, 6.283185307179586, 0.017453292519943295,
                                57.29577951308232, 100.0, 1000.0, 1.0 / 60.0, 0.1, 255.0, 65536.0};
    for (double c : constants) {
        rd.constants.push_back(va + std::uint32_t(b.Size()));
        std::uint64_t bits;
        std::memcpy(&bits, &c, 8);
        b.U32(std::uint32_t(bits));
        b.U32(std::uint32_t(bits >> 32));
    }

    // Import directory, lookup tables, hints with names, library names.
    b.Align(4);
    const std::size_t dirAt = b.Size();
    rd.importRva = layout.rdataRva + std::uint32_t(dirAt);
    b.Zeros(20 * (imports.size() + 1));
    rd.importSize = std::uint32_t(20 * (imports.size() + 1));
    std::vector<std::size_t> iltAt;
    for (const Import& imp : imports) {
        iltAt.push_back(b.Size());
        b.Zeros(4 * (imp.names.size() + 1));
    }
    unsigned hint = 0;
    for (std::size_t d = 0; d < imports.size(); ++d) {
        for (std::size_t i = 0; i < imports[d].names.size(); ++i) {
            b.Align(2);
            const std::uint32_t rva = layout.rdataRva + std::uint32_t(b.Size());
            b.U16(hint);
            hint = (hint + 7 + unsigned(r.Below(40))) % 900;
            b.Text(imports[d].names[i]);
            b.U8(0);
            b.Patch32(iatAt[d] + 4 * i, rva);
            b.Patch32(iltAt[d] + 4 * i, rva);
        }
    }
    for (std::size_t d = 0; d < imports.size(); ++d) {
        const std::uint32_t nameRva = layout.rdataRva + std::uint32_t(b.Size());
        b.Text(imports[d].dll);
        b.U8(0);
        const std::size_t at = dirAt + 20 * d;
        b.Patch32(at, layout.rdataRva + std::uint32_t(iltAt[d]));
        b.Patch32(at + 12, nameRva);
        b.Patch32(at + 16, layout.rdataRva + std::uint32_t(iatAt[d]));
    }
    return rd;
}

// Machine code: functions built from the instruction patterns a compiler
// of the period emits, with calls between them and through the imports,
// each padded with int3 to a 16-byte boundary.
struct Code {
    Buffer bytes;
    std::vector<std::uint32_t> functions;  // addresses of function starts
    std::uint32_t entry = 0;
};

Code MakeCode(const Layout& layout, const ReadOnlyData& rd, Random& r)
{
    Code code;
    const std::uint32_t va = kImageBase + layout.textRva;
    // Globals the code touches: a few hot ones and many cold ones.
    std::vector<std::uint32_t> globals;
    for (int i = 0; i < 3000; ++i)
        globals.push_back(kImageBase + layout.dataRva + 4 * std::uint32_t(r.Below(layout.dataVirtual / 4)));
    // Each module mostly touches its own globals.
    std::vector<std::uint32_t> moduleGlobals(24);
    auto global = [&]() {
        return r.Chance(65) ? moduleGlobals[r.Below(std::uint32_t(moduleGlobals.size()))]
                            : globals[r.Below(std::uint32_t(globals.size()))];
    };
    auto local = [&]() { return std::uint8_t(0x100 - 4 * r.Range(1, r.Chance(70) ? 6 : 40)); };
    auto reg = [&]() { const int w[] = {40, 20, 18, 4, 0, 0, 10, 8}; return r.Pick(w); };
    auto callTarget = [&](std::size_t at) -> std::uint32_t {
        if (code.functions.empty()) return va;
        // Helpers near the start are called far more often.
        const std::size_t n = code.functions.size();
        const std::size_t k = r.Chance(50) ? r.Below(std::uint32_t(std::min<std::size_t>(n, 60)))
                                           : r.Below(std::uint32_t(n));
        return code.functions[k] - (va + std::uint32_t(at) + 5);
    };

    // One statement's instructions into `b`, which will stand at code offset
    // `at`; calls (relative to where they stand) only when `calls`.
    auto statement = [&](Buffer& b, std::size_t at, bool calls) {
        const int w[] = {14, 12, 10, 8, 7, 6, 6, 5, 5, 4, 4, 3, 3, 3, 2, 2};
        int kind = r.Pick(w);
        if (!calls) while (kind == 0) kind = r.Pick(w);
        switch (kind) {
        case 0: {  // call a function with stack arguments
            const int args = r.Range(0, 4);
            for (int a = 0; a < args; ++a) {
                if (r.Chance(50)) {
                    b.U8(0x50 + unsigned(reg()));
                } else if (r.Chance(50)) {
                    b.U8(0xFF);
                    b.U8(0x75);
                    b.U8(r.Chance(50) ? 8 + 4 * unsigned(r.Range(0, 3)) : local());
                } else {
                    b.U8(0x6A);
                    b.U8(unsigned(r.Range(0, 16)));
                }
            }
            b.U8(0xE8);
            b.U32(callTarget(at + b.Size() - 1));
            if (args) {
                b.U8(0x83);
                b.U8(0xC4);
                b.U8(unsigned(4 * args));
            }
            break;
        }
        case 1:  // mov reg, [ebp+local]
            b.U8(0x8B);
            b.U8(0x45 | unsigned(reg()) << 3);
            b.U8(r.Chance(30) ? 8 + 4 * unsigned(r.Range(0, 3)) : local());
            break;
        case 2:  // mov [ebp+local], reg
            b.U8(0x89);
            b.U8(0x45 | unsigned(reg()) << 3);
            b.U8(local());
            break;
        case 3: {  // mov reg, [reg+field]
            const int bases[] = {30, 40, 0, 0, 0, 0, 30, 0};  // eax, ecx, esi
            const int rm = r.Pick(bases);
            b.U8(0x8B);
            b.U8(0x40 | unsigned(reg()) << 3 | unsigned(rm));
            b.U8(4 * unsigned(r.Range(0, 24)));
            break;
        }
        case 4:  // test / cmp, then a short branch
            if (r.Chance(50)) {
                b.U8(0x85);
                b.U8(0xC0);
            } else {
                b.U8(0x83);
                b.U8(0xF8 | unsigned(reg()));
                b.U8(unsigned(r.Range(0, 16)));
            }
            b.U8(r.Chance(50) ? 0x74 : r.Chance(50) ? 0x75 : 0x7C + unsigned(r.Range(0, 3)));
            b.U8(unsigned(r.Range(2, 60)));
            break;
        case 5:  // mov eax, [global] / mov [global], eax
            b.U8(r.Chance(60) ? 0xA1 : 0xA3);
            b.U32(global());
            break;
        case 6:  // call through the import table
            if (r.Chance(50)) {
                b.U8(0x68);
                b.U32(rd.strings[r.Below(std::uint32_t(rd.strings.size()))]);
            }
            b.U8(0xFF);
            b.U8(0x15);
            b.U32(rd.iat[r.Chance(60) ? r.Below(12) : r.Below(std::uint32_t(rd.iat.size()))]);
            break;
        case 7:  // xor reg, reg / mov reg, imm32
            if (r.Chance(60)) {
                const unsigned x = unsigned(reg());
                b.U8(0x33);
                b.U8(0xC0 | x << 3 | x);
            } else {
                b.U8(0xB8 + unsigned(reg()));
                b.U32(r.Chance(50) ? std::uint32_t(r.Range(0, 640)) : global());
            }
            break;
        case 8:  // lea reg, [ebp+local]
            b.U8(0x8D);
            b.U8(0x45 | unsigned(reg()) << 3);
            b.U8(local());
            break;
        case 9:  // virtual call: mov eax,[ecx]; call [eax+slot]
            b.U8(0x8B);
            b.U8(0x01);
            b.U8(0xFF);
            b.U8(0x50);
            b.U8(4 * unsigned(r.Range(0, 12)));
            break;
        case 10:  // movzx reg, byte [reg+field]
            b.U8(0x0F);
            b.U8(0xB6);
            b.U8(0x40 | unsigned(reg()) << 3 | 1u);
            b.U8(unsigned(r.Range(0, 63)));
            break;
        case 11:  // shift / and / add with a small immediate
            b.U8(r.Chance(40) ? 0xC1 : 0x83);
            b.U8(0xE0 | unsigned(reg()));
            b.U8(unsigned(r.Range(1, 15)));
            break;
        case 12:  // floating point on locals and constants
            b.U8(0xD9);
            b.U8(0x45);
            b.U8(local());
            b.U8(0xDC);
            b.U8(0x0D);
            b.U32(rd.constants[r.Below(std::uint32_t(rd.constants.size()))]);
            b.U8(0xD9);
            b.U8(0x5D);
            b.U8(local());
            break;
        case 13:  // object construction: store a vtable
            b.U8(0xC7);
            b.U8(0x06);
            b.U32(rd.vtables[r.Below(std::uint32_t(rd.vtables.size()))]);
            break;
        case 14:  // inc / dec / push / pop
            b.U8((r.Chance(50) ? 0x40 : 0x48) + unsigned(reg()));
            break;
        default:  // near branch
            b.U8(0x0F);
            b.U8(0x84 + unsigned(r.Range(0, 1)));
            b.U32(std::uint32_t(r.Range(16, 900)));
            break;
        }
    };
    // Recurring instruction sequences, as a compiler emits for recurring
    // source constructs: a few common everywhere, most of them local to one
    // module (source file), whose functions share structures and globals.
    auto makeIdioms = [&](int count) {
        std::vector<std::vector<std::uint8_t>> idioms;
        for (int i = 0; i < count; ++i) {
            Buffer idiom;
            const int n = r.Range(1, 4);
            for (int k = 0; k < n; ++k) statement(idiom, 0, false);
            idioms.push_back(std::move(idiom.Bytes()));
        }
        return idioms;
    };
    for (auto& g : moduleGlobals) g = globals[r.Below(std::uint32_t(globals.size()))];
    const std::vector<std::vector<std::uint8_t>> common = makeIdioms(80);
    std::vector<std::vector<std::uint8_t>> module;
    std::size_t moduleEnd = 0;
    auto pickFrom = [&](const std::vector<std::vector<std::uint8_t>>& idioms) -> const std::vector<std::uint8_t>& {
        const std::uint64_t u = r.Below(1u << 16);  // squared: the first ones most often
        return idioms[std::size_t((u * u * idioms.size()) >> 32)];
    };

    Buffer& b = code.bytes;
    const std::size_t limit = kTextRaw - 0x600;
    while (b.Size() < limit) {
        code.functions.push_back(va + std::uint32_t(b.Size()));
        const bool frame = r.Chance(75);
        const int saved = r.Range(0, 3);
        if (frame) {
            b.U8(0x55);
            b.U8(0x8B);
            b.U8(0xEC);
            if (r.Chance(80)) {
                b.U8(0x83);
                b.U8(0xEC);
                b.U8(unsigned(4 * r.Range(1, 30)));
            }
        } else if (r.Chance(50)) {
            b.U8(0x83);
            b.U8(0xEC);
            b.U8(unsigned(4 * r.Range(1, 8)));
        }
        constexpr std::uint8_t kPush[] = {0x53, 0x56, 0x57};  // ebx, esi, edi
        for (int s = 0; s < saved; ++s) b.U8(kPush[s]);
        if (b.Size() >= moduleEnd) {
            for (auto& g : moduleGlobals) g = globals[r.Below(std::uint32_t(globals.size()))];
            module = makeIdioms(r.Range(30, 90));
            moduleEnd = b.Size() + std::size_t(r.Range(6, 40)) * 1024;
        }
        const int statements = r.Range(3, r.Chance(10) ? 180 : 40);
        for (int s = 0; s < statements && b.Size() < limit; ++s) {
            const int source = r.Range(0, 99);
            if (source < 55) {
                b.Put(pickFrom(module));
            } else if (source < 70) {
                b.Put(pickFrom(common));
            } else {
                Buffer fresh;
                statement(fresh, b.Size(), true);
                b.Put(fresh.Bytes());
            }
        }
        if (frame) {
            b.U8(0x8B);
            b.U8(0xC6);  // mov eax, esi
        }
        for (int s = saved - 1; s >= 0; --s) b.U8(kPush[s] + 8u);  // pop in reverse
        if (frame) {
            b.U8(0x8B);
            b.U8(0xE5);
            b.U8(0x5D);
        }
        if (r.Chance(30)) {
            b.U8(0xC2);
            b.U16(4 * unsigned(r.Range(1, 4)));
        } else {
            b.U8(0xC3);
        }
        if (r.Chance(8)) {  // a switch's jump table right behind the function
            b.Align(4, 0xCC);
            const std::uint32_t start = code.functions.back();
            const std::uint32_t here = va + std::uint32_t(b.Size());
            const int cases = r.Range(4, 16);
            for (int c = 0; c < cases; ++c) b.U32(start + (here - start) * std::uint32_t(c + 1) / std::uint32_t(cases + 2));
        }
        b.Align(16, 0xCC);
    }
    code.entry = code.functions[code.functions.size() / 2] - kImageBase;
    return code;
}

// Initialised data: tables of numbers, map tiles, fixed-size name slots and
// zero-filled buffers.
Buffer MakeData(Random& r)
{
    Buffer b;
    b.U32(0xBB40E64E);  // a security cookie
    b.Zeros(12);
    for (int i = 0; i < 4096; ++i) {  // sine table, 1.15 fixed point
        // Bhaskara's approximation in whole numbers, so every host makes the
        // same table: sin(d) ~ 4 d (180 - d) / (40500 - d (180 - d)), d in degrees.
        const std::int64_t half = i % 2048, d = half * 180 / 2048;  // degrees into the half wave
        const std::int64_t v = 32767 * 4 * d * (180 - d) / (40500 - d * (180 - d));
        b.U16(unsigned(i < 2048 ? v : -v) & 0xFFFF);
    }
    for (int c = 0; c < 240; ++c) {  // character stats: 32-byte records
        b.U16(unsigned(c));
        b.U16(unsigned(r.Range(1, 99)));
        for (int k = 0; k < 8; ++k) b.U16(unsigned(r.Range(0, 20) * 5));
        b.U32(r.Chance(70) ? 0 : r.Below(1u << 16));
        b.Zeros(8);
    }
    for (int i = 0; i < 200; ++i) {  // item names in 32-byte Shift-JIS slots
        std::string text(Any(r, kWords));
        if (r.Chance(40)) text.append(1, '+').append(1, char('0' + r.Range(1, 9)));
        std::vector<std::uint8_t> name = Sjis(text);
        name.resize(32, 0);
        b.Put(name);
    }
    for (int map = 0; map < 10; ++map) {  // 64x64 tile maps
        const unsigned ground = 0x100 * unsigned(map + 1);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                unsigned tile = ground;
                if (y == 0 || x == 0 || y == 63 || x == 63) tile = ground + 0x10;
                else if ((x / 8 + y / 8) % 5 == 0) tile = ground + 0x20 + unsigned((x + y) % 4);
                else if (r.Chance(6)) tile = ground + 0x30 + r.Below(8);
                b.U16(tile);
            }
        }
    }
    for (int i = 0; i < 256; ++i) {  // palette
        b.U8(unsigned(i));
        b.U8(unsigned(i * 3 / 4));
        b.U8(unsigned(255 - i / 2));
        b.U8(0);
    }
    b.Zeros(0x9000);  // work buffers
    while (b.Size() < kDataRaw - 0x4000) {  // event tables: short records between zero gaps
        const int n = r.Range(8, 64);
        for (int k = 0; k < n; ++k) {
            b.U16(unsigned(r.Range(0, 30)));
            b.U16(unsigned(r.Range(0, 63)));
            b.U16(unsigned(r.Range(0, 63)));
            b.U16(r.Chance(50) ? 0 : unsigned(r.Range(1, 500)));
        }
        b.Zeros(std::size_t(r.Range(0, 64)) * 16);
    }
    b.PadTo(kDataRaw);
    return b;
}

// A 256-colour device-independent bitmap, drawn by `pixel(x, y)`.
template <class F>
std::vector<std::uint8_t> Bitmap(int width, int height, F pixel)
{
    Buffer b;
    b.U32(40);
    b.U32(std::uint32_t(width));
    b.U32(std::uint32_t(height));
    b.U16(1);
    b.U16(8);
    b.U32(0);
    b.U32(std::uint32_t(width * height));
    b.U32(2835);
    b.U32(2835);
    b.U32(256);
    b.U32(0);
    for (int i = 0; i < 256; ++i) {  // a palette of ramps
        const int ramp = i / 32, level = (i % 32) * 8 + 7;
        b.U8(unsigned(ramp & 1 ? level : level / 2));
        b.U8(unsigned(ramp & 2 ? level : level / 3));
        b.U8(unsigned(ramp & 4 ? level : level / 4));
        b.U8(0);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) b.U8(pixel(x, y) & 0xFF);
    return std::move(b.Bytes());
}

// Resources: bitmaps, an icon with its group, dialogs and string tables,
// under the usual three-level directory (type, name, language 0x0411).
Buffer MakeResources(const Layout& layout, Random& r)
{
    struct Entry {
        unsigned type, id;
        std::vector<std::uint8_t> data;
    };
    std::vector<Entry> entries;

    // Icon: 32x32, 256 colours, a round emblem.
    std::vector<std::uint8_t> icon = Bitmap(32, 64, [](int x, int y) {
        if (y >= 32) return 0;
        const int dx = x - 16, dy = y - 16;
        const int d = dx * dx + dy * dy;
        return d < 100 ? 0xE0 + (d / 8) : d < 196 ? 0x60 + (x + y) % 8 : 0;
    });
    icon.resize(40 + 1024 + 1024 + 128, 0);  // colour plane and an empty mask
    icon[8] = 64;
    entries.push_back({3, 1, icon});
    Buffer group;
    group.U16(0);
    group.U16(1);
    group.U16(1);
    group.U8(32);
    group.U8(32);
    group.U8(0);
    group.U8(0);
    group.U16(1);
    group.U16(8);
    group.U32(std::uint32_t(icon.size()));
    group.U16(1);
    entries.push_back({14, 101, group.Bytes()});

    for (unsigned d = 0; d < 4; ++d) {  // dialogs
        Buffer t;
        t.U32(0x80C800C8);  // style: popup, caption, system menu, font
        t.U32(0);
        const unsigned items = 3 + d;
        t.U16(items);
        t.U16(10);
        t.U16(10);
        t.U16(220);
        t.U16(90 + 10 * d);
        t.U16(0);
        t.U16(0);
        Utf16(t, d == 0 ? "設定" : d == 1 ? "セーブ" : d == 2 ? "ロード" : "終了");
        t.U16(0);
        t.U16(9);
        Utf16(t, "ＭＳ Ｐゴシック");
        t.U16(0);
        for (unsigned i = 0; i < items; ++i) {
            t.Align(4);
            t.U32(i < 2 ? 0x50010000u : 0x50000000u);
            t.U32(0);
            t.U16(10 + 60 * (i % 3));
            t.U16(60 + 20 * (i / 3));
            t.U16(50);
            t.U16(14);
            t.U16(i == 0 ? 1 : i == 1 ? 2 : 1000 + i);
            t.U16(0xFFFF);
            t.U16(i < 2 ? 0x0080 : 0x0082);  // button or static
            Utf16(t, i == 0 ? "はい" : i == 1 ? "いいえ" : std::string(Any(r, kWords)));
            t.U16(0);
            t.U16(0);
        }
        entries.push_back({5, 200 + d, t.Bytes()});
    }

    for (unsigned block = 1; block <= 6; ++block) {  // string tables, 16 counted strings each
        Buffer t;
        for (int s = 0; s < 16; ++s) {
            if (r.Chance(20)) {
                t.U16(0);
                continue;
            }
            const std::string text(Any(r, kLines));
            t.U16(unsigned(CodePoints(text).size()));
            Utf16(t, text);
        }
        entries.push_back({6, block, t.Bytes()});
    }

    // Bitmaps of several kinds: tiled ground, window frames, sprites on a
    // clear background, dithered gradients.
    const int kindsPattern[] = {0, 1, 2, 3, 0, 2, 1, 3, 2, 0, 1, 2};
    for (unsigned i = 0; i < std::size(kindsPattern); ++i) {
        const int kind = kindsPattern[i];
        const std::uint32_t seed = r.Next();
        Random noise(seed);
        std::vector<std::uint8_t> bmp;
        switch (kind) {
        case 0:
            bmp = Bitmap(256, 192, [&](int x, int y) {
                const int tx = x % 16, ty = y % 16, tile = (x / 16 * 7 + y / 16 * 3) % 4;
                if (tx == 0 || ty == 0) return 0x20 + tile;
                return 0x40 + tile * 8 + ((tx * ty + tile) % 5);
            });
            break;
        case 1:
            bmp = Bitmap(256, 160, [&](int x, int y) {
                if (x < 4 || y < 4 || x > 251 || y > 155) return 0xA0 + std::min({x, y, 255 - x, 159 - y});
                return 0x88;
            });
            break;
        case 2:
            bmp = Bitmap(192, 192, [&](int x, int y) {
                const int cx = x % 64 - 32, cy = y % 96 - 48;
                const int d = cx * cx * 2 + cy * cy;
                if (d > 900) return 0;
                return 0x60 + (d / 60) + (noise.Chance(10) ? 1 : 0);
            });
            break;
        default: {
            // A painted background: a sky gradient under smooth clouds, from
            // a coarse grid of random heights blended between its points.
            int grid[13][17];
            for (auto& row : grid)
                for (int& v : row) v = int(noise.Below(48));
            bmp = Bitmap(256, 192, [&](int x, int y) {
                const int gx = x / 16, gy = y / 16, fx = x % 16, fy = y % 16;
                const int top = grid[gy][gx] * (16 - fx) + grid[gy][gx + 1] * fx;
                const int bottom = grid[gy + 1][gx] * (16 - fx) + grid[gy + 1][gx + 1] * fx;
                const int cloud = (top * (16 - fy) + bottom * fy) / 256;
                return 0xC0 + std::min(31, y / 8 + cloud / 3 + int(noise.Below(3)));
            });
            break;
        }
        }
        entries.push_back({2, 300 + i, bmp});
    }

    // Types in ascending order, then names.
    std::vector<unsigned> types;
    for (const Entry& e : entries)
        if (std::find(types.begin(), types.end(), e.type) == types.end()) types.push_back(e.type);
    std::sort(types.begin(), types.end());

    Buffer b;
    auto directory = [&](unsigned count) {
        b.U32(0);
        b.U32(0x3F1A2B3C);
        b.U16(4);
        b.U16(0);
        b.U16(0);
        b.U16(count);
    };
    std::size_t size = 16 + 8 * types.size();
    for (unsigned t : types) {
        const auto n = std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.type == t; });
        size += 16 + 8 * std::size_t(n) + std::size_t(n) * (16 + 8);
    }
    const std::size_t dataEntriesAt = size;
    size += 16 * entries.size();
    std::size_t dataAt = AlignUp(std::uint32_t(size), 16);

    // Root, then each type's name directory, then each name's language directory.
    directory(unsigned(types.size()));
    std::size_t next = 16 + 8 * types.size();
    std::vector<std::size_t> typeDirAt;
    for (unsigned t : types) {
        b.U32(t);
        b.U32(0x80000000u | std::uint32_t(next));
        typeDirAt.push_back(next);
        const auto n = std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.type == t; });
        next += 16 + 8 * std::size_t(n);
    }
    std::size_t langAt = next;
    std::size_t entryIndex = 0;
    std::vector<std::size_t> order;
    for (unsigned t : types) {
        std::vector<std::size_t> ids;
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (entries[k].type == t) ids.push_back(k);
        directory(unsigned(ids.size()));
        for (std::size_t k : ids) {
            b.U32(entries[k].id);
            b.U32(0x80000000u | std::uint32_t(langAt));
            langAt += 16 + 8;
            order.push_back(k);
        }
    }
    for (std::size_t k : order) {
        (void)k;
        directory(1);
        b.U32(0x0411);
        b.U32(std::uint32_t(dataEntriesAt + 16 * entryIndex++));
    }
    std::vector<std::size_t> dataOffsets;
    for (std::size_t k : order) {
        dataOffsets.push_back(dataAt);
        dataAt = AlignUp(std::uint32_t(dataAt + entries[k].data.size()), 8);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        b.U32(layout.rsrcRva + std::uint32_t(dataOffsets[i]));
        b.U32(std::uint32_t(entries[order[i]].data.size()));
        b.U32(0);
        b.U32(0);
    }
    for (std::size_t i = 0; i < order.size(); ++i) {
        b.PadTo(dataOffsets[i]);
        b.Put(entries[order[i]].data);
    }
    b.Align(8);
    b.PadTo(kRsrcRaw);
    return b;
}

std::vector<std::uint8_t> MakeProgram()
{
    Random r(0x4B4E31u);
    const Layout layout;
    ReadOnlyData rd = MakeReadOnlyData(layout, r);
    Code code = MakeCode(layout, rd, r);
    for (std::size_t slot : rd.vtableSlots)
        rd.bytes.Patch32(slot, code.functions[r.Below(std::uint32_t(code.functions.size()))]);
    const std::uint32_t rdataUsed = std::uint32_t(rd.bytes.Size());
    rd.bytes.PadTo(kRdataRaw);
    const std::uint32_t textUsed = std::uint32_t(code.bytes.Size());
    code.bytes.PadTo(kTextRaw);
    Buffer data = MakeData(r);
    Buffer rsrc = MakeResources(layout, r);

    Buffer h;
    // DOS header and stub.
    h.Text("MZ");
    const unsigned dos[] = {0x90, 3, 0, 4, 0, 0xFFFF, 0, 0xB8, 0, 0, 0, 0x40, 0};
    for (unsigned v : dos) h.U16(v);
    h.PadTo(0x3C);
    h.U32(0xC0);
    const std::uint8_t stub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    h.Put(std::vector<std::uint8_t>(std::begin(stub), std::end(stub)));
    h.Text("This program cannot be run in DOS mode.\r\r\n$");
    h.PadTo(0xC0);
    // PE signature and file header.
    h.Text(std::string_view("PE\0\0", 4));
    h.U16(0x014C);
    h.U16(4);
    h.U32(0x3F1A2B3C);
    h.U32(0);
    h.U32(0);
    h.U16(0xE0);
    h.U16(0x010F);
    // Optional header.
    h.U16(0x010B);
    h.U8(6);
    h.U8(0);
    h.U32(kTextRaw);
    h.U32(kRdataRaw + kDataRaw + kRsrcRaw);
    h.U32(0);
    h.U32(code.entry);
    h.U32(layout.textRva);
    h.U32(layout.rdataRva);
    h.U32(kImageBase);
    h.U32(kSectionAlign);
    h.U32(kFileAlign);
    h.U16(4);
    h.U16(0);
    h.U16(0);
    h.U16(0);
    h.U16(4);
    h.U16(0);
    h.U32(0);
    h.U32(layout.imageSize);
    h.U32(kHeadersSize);
    h.U32(0);
    h.U16(2);  // GUI
    h.U16(0);
    h.U32(0x100000);
    h.U32(0x1000);
    h.U32(0x100000);
    h.U32(0x1000);
    h.U32(0);
    h.U32(16);
    const std::uint32_t directories[16][2] = {
        {0, 0}, {rd.importRva, rd.importSize}, {layout.rsrcRva, kRsrcRaw}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
        {0, 0}, {0, 0}, {0, 0}, {0, 0}, {rd.iatRva, rd.iatSize}, {0, 0}, {0, 0}, {0, 0}};
    for (const auto& d : directories) {
        h.U32(d[0]);
        h.U32(d[1]);
    }
    // Section table.
    struct Section {
        const char* name;
        std::uint32_t virtualSize, rva, rawSize, rawAt, flags;
    };
    const Section sections[] = {
        {".text", textUsed, layout.textRva, kTextRaw, kHeadersSize, 0x60000020},
        {".rdata", rdataUsed, layout.rdataRva, kRdataRaw, kHeadersSize + kTextRaw, 0x40000040},
        {".data", layout.dataVirtual, layout.dataRva, kDataRaw, kHeadersSize + kTextRaw + kRdataRaw, 0xC0000040},
        {".rsrc", kRsrcRaw, layout.rsrcRva, kRsrcRaw, kHeadersSize + kTextRaw + kRdataRaw + kDataRaw, 0x40000040},
    };
    for (const Section& s : sections) {
        char name[8] = {};
        std::memcpy(name, s.name, std::strlen(s.name));
        h.Text(std::string_view(name, 8));
        h.U32(s.virtualSize);
        h.U32(s.rva);
        h.U32(s.rawSize);
        h.U32(s.rawAt);
        h.Zeros(12);
        h.U32(s.flags);
    }
    h.PadTo(kHeadersSize);

    std::vector<std::uint8_t> image = std::move(h.Bytes());
    for (Buffer* part : {&code.bytes, &rd.bytes, &data, &rsrc})
        image.insert(image.end(), part->Bytes().begin(), part->Bytes().end());
    if (image.size() != kProgramSize) throw std::logic_error("program image has the wrong size");
    return image;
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
        WriteAll(file_.Fd(), buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    OutputFile file_;
    Bytes buffer_;
};

// BYTES random bytes in FILE, and in PAYLOAD the same bytes as literal runs
// of 40 (tag 0x7F), a shorter last run, or single literals for a tail under
// 9 bytes. Eight items per flag byte; a flag byte only where an item follows.
void WriteIncompressible(std::uint64_t size, const std::string& file, const std::string& payload)
{
    constexpr std::uint64_t kRun = 40, kShortest = 9;
    const std::uint64_t runs = size / kRun, rest = size % kRun;
    const std::uint64_t items = runs + (rest >= kShortest ? 1 : rest);
    const std::uint64_t itemBytes = runs * (kRun + 1) + (rest >= kShortest ? rest + 1 : rest);
    const std::uint64_t packed = itemBytes + (items + 7) / 8;
    if (packed > 0x7FFFFFFF) Fail(Say(Text::TooLargeForPayload, {std::to_string(size)}));

    BlockFile raw(file), out(payload);
    std::uint8_t header[16] = {'Y', 'B', 0x83, 0x03};
    PutLe32(header + 4, std::uint32_t(packed));
    PutLe32(header + 8, std::uint32_t(size));
    out.Put(header, sizeof header);

    Random random(0x5EED1E55);
    std::uint8_t chunk[kRun];
    std::uint64_t done = 0, item = 0;
    while (done < size) {
        const std::uint64_t left = size - done;
        const bool single = left < kShortest;
        const std::size_t count = single ? 1 : std::size_t(std::min(left, kRun));
        if (item % 8 == 0) {
            // Bits of the group's items, most significant first: 1 for a run.
            std::uint8_t flag = 0;
            for (std::uint64_t i = item; i < item + 8 && i < items; ++i)
                if (i < runs || rest >= kShortest) flag |= std::uint8_t(0x80 >> (i % 8));
            out.Put(flag);
        }
        for (std::size_t i = 0; i < count; ++i) chunk[i] = std::uint8_t(random.Next() >> 11);
        if (!single) out.Put(std::uint8_t(((count - kShortest) << 2) | 3));
        out.Put(chunk, count);
        raw.Put(chunk, count);
        done += count;
        ++item;
    }
    raw.Finish();
    out.Finish();
}

}  // namespace

int main(int argc, char** argv)
{
    return RunTool(kTool, [&] {
        if (argc == 5 && std::string_view(argv[1]) == "--incompressible") {
            char* end = nullptr;
            errno = 0;
            const unsigned long long size = std::strtoull(argv[2], &end, 10);
            if (errno || !*argv[2] || *end || argv[2][0] == '-') Fail(Say(Text::NotByteCount, {argv[2]}));
            WriteIncompressible(size, argv[3], argv[4]);
            return 0;
        }
        if (argc != 2) Fail(Say(Text::ToolUsage, {"ybsamples OUTDIR | ybsamples --incompressible BYTES FILE PAYLOAD"}));
        const std::string dir = argv[1];
        if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) Fail(dir + ": " + Errno());
        WriteFileAtomically(dir + "/md_scr2.mbl", MakeScript());
        WriteFileAtomically(dir + "/KALDRA_NIMWEN.EXE", MakeProgram());
        WriteFileAtomically(dir + "/_config.med", MakeConfig());
        return 0;
    });
}
