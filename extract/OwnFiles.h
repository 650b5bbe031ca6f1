// The names of the files that the update run makes beside the game's files,
// and only those: a run removes or puts back no file of another name.
//
//   ~SETUP-new-XXXXXXXX-NAME    the new content of NAME, staged
//   ~SETUP-old-XXXXXXXX-NAME    NAME's former content, kept until every
//                               file of the run is in place
//   ~SETUP-none-XXXXXXXX-NAME   empty: there was no NAME before the run
//                               (putting it back removes NAME)
//
// XXXXXXXX is the run's number in eight hexadecimal digits, NAME the game
// file's own name. The words and digits are read in any case, as the file
// system compares names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class TOwnKind : std::uint8_t {
    Staged,  // "new"
    Kept,    // "old"
    Absent,  // "none"
};

struct TOwnFile {
    TOwnKind Kind;
    std::uint32_t Run;
    std::wstring Target;  // the game file's name, without folder
};

// The name of the file of `kind` that run `run` makes for the game file `target`.
std::wstring OwnFileName(TOwnKind kind, std::uint32_t run, std::wstring_view target);

// What `name` (a name without folder) is, when it is one of the names above
// and nothing else; nothing otherwise.
std::optional<TOwnFile> ParseOwnFileName(std::wstring_view name);

// The pattern that finds the candidates in a folder ("~SETUP-*"); each
// found name is still read by ParseOwnFileName.
inline constexpr wchar_t kOwnFilePattern[] = L"~SETUP-*";
