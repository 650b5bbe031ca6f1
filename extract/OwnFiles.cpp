/*
 * Builds and reads back the names that tie a staged or kept file to its target and its run.
 * OwnFileName joins prefix, kind word, run number and target; ParseOwnFileName takes them off the
 * front in that order and gives up at the first part that does not match. Both use one prefix and
 * one word table, so a name written for a non-empty target without a folder reads back to the same
 * parts.
 */
#include "extract/OwnFiles.h"

#include <cwctype>
#include <iterator>

namespace {

constexpr std::wstring_view kPrefix = L"~SETUP-";

struct TKindWord {
    TOwnKind Kind;
    std::wstring_view Word;
};
constexpr TKindWord kKindWords[] = {
    {TOwnKind::Staged, L"new"},
    {TOwnKind::Kept, L"old"},
    {TOwnKind::Absent, L"none"},
};

constexpr std::size_t kRunDigits = 8;

bool SameLetters(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

std::wstring OwnFileName(TOwnKind kind, std::uint32_t run, std::wstring_view target)
{
    std::wstring name(kPrefix);
    for (const TKindWord& word : kKindWords)
        if (word.Kind == kind) name += word.Word;
    name += L'-';
    // Highest four bits first, zeros included, because the parser counts on eight places: run
    // 0x1A2B gives 00001a2b.
    for (int shift = 28; shift >= 0; shift -= 4) name += L"0123456789abcdef"[(run >> shift) & 0xF];
    name += L'-';
    name += target;
    return name;
}

std::optional<TOwnFile> ParseOwnFileName(std::wstring_view name)
{
    if (name.size() < kPrefix.size() || !SameLetters(name.substr(0, kPrefix.size()), kPrefix)) return std::nullopt;
    name.remove_prefix(kPrefix.size());

    const std::size_t dash = name.find(L'-');
    if (dash == std::wstring_view::npos) return std::nullopt;
    const TKindWord* kind = nullptr;
    for (const TKindWord& word : kKindWords)
        if (SameLetters(name.substr(0, dash), word.Word)) kind = &word;
    if (!kind) return std::nullopt;
    name.remove_prefix(dash + 1);

    // The 2 stands for the dash and at least one character of target, so an empty target is
    // refused. The dash is looked for at a fixed place, which lets the target hold dashes too.
    if (name.size() < kRunDigits + 2 || name[kRunDigits] != L'-') return std::nullopt;
    std::uint32_t run = 0;
    for (std::size_t i = 0; i < kRunDigits; ++i) {
        const int digit = HexValue(name[i]);
        if (digit < 0) return std::nullopt;
        run = run << 4 | std::uint32_t(digit);
    }
    const std::wstring_view target = name.substr(kRunDigits + 1);
    if (target.find_first_of(L"\\/:") != std::wstring_view::npos) return std::nullopt;
    return TOwnFile{kind->Kind, run, std::wstring(target)};
}
