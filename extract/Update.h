// The update run: the game's files replaced all together or not at all
// (Win32).
//
// 1. Every payload and its digest is looked up; a missing one stops the run
//    before any file is touched.
// 2. What an earlier run, cut short, left in the game folder is cleaned up
//    (RecoverInterruptedRuns).
// 3. Every target is checked (CheckReplaceable), and the unpacked sizes
//    must fit on the folder's volume at once (CheckRoom).
// 4. Stage: each payload is unpacked into "~SETUP-new-RUN-NAME" beside its
//    target, hashed on the way, flushed and closed (StagePayload). A failure
//    removes the staged files: every game file is as it was.
// 5. Commit, file after file: the game file NAME is renamed to
//    "~SETUP-old-RUN-NAME" (or, when there is none, an empty
//    "~SETUP-none-RUN-NAME" says so) and the staged file takes its name.
//    Each rename is written through to the disk before the next. When one
//    fails, the files already replaced get their kept former content back,
//    so the game is all old again.
// 6. Once every file is in place the kept former contents are removed.
//
// OwnFiles.h describes the names; no other file is ever removed.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/Error.h"
#include "base/FunctionRef.h"

// A payload and the game file it becomes.
struct TUpdateFile {
    const char* Resource;
    const wchar_t* FileName;
};

// The game's files that the update replaces, each with the payload it
// becomes: the order in which they are staged and put in place.
inline constexpr TUpdateFile kGameFiles[] = {
    {"SCR2", L"md_scr2.mbl"},
    {"EXE", L"KALDRA_NIMWEN.EXE"},
    {"CFG", L"_config.med"},
};

// The update run for `files` in `directory` (the game directory as the
// registry holds it; a separator is added when it has none). `keepPainting`
// is called often while the run goes on (after every piece the decoder
// writes, about every MiB, and between the steps), so that the caller can
// keep its window painted. Returns the first failure: TErrorKind::
// ResourceNotFound or DigestSize (before any file is touched),
// CannotCreate (the game file's path), NoSpace (the game file that does not
// fit), DigestMismatch, WriteError or the decoder's failures. After any
// failure every game file has its former content and nothing of the run is
// left, unless the system refused to give a former content back: then its
// kept copy stays for the next run to put back.
TError UpdateFiles(const std::wstring& directory, std::span<const TUpdateFile> files,
                   TFunctionRef<void()> keepPainting = {});

// The update of the game: kGameFiles in `gameDirectory`.
inline TError RunUpdate(const std::wstring& gameDirectory, TFunctionRef<void()> keepPainting = {})
{
    return UpdateFiles(gameDirectory, kGameFiles, keepPainting);
}

// The payload `resourceName` into the file `targetPath` alone, staged and
// put in place as UpdateFiles does.
TError ExtractPayload(const std::string& resourceName, const std::wstring& targetPath,
                      TFunctionRef<void()> keepPainting = {});

// Cleans up after the runs that were cut short (the process killed, the
// power gone) in `folder` (L"" or ending with a separator), run by run:
// - while any staged file of a run is left, that run had not put all its
//   files in place: each kept former content goes back to its game file
//   (replacing whatever is there), each game file marked as absent before
//   the run is removed, and then its staged files are removed;
// - when none is left, every file of that run was in place: its kept
//   former contents and marks are removed.
// So the game ends as it was before that run, or as that run made it, never
// a mix. A file that cannot be removed (held open) stays for the next run.
// TErrorKind::CannotCreate (the game file) when a former content cannot be
// put back; the files of that run are then left as they are.
TError RecoverInterruptedRuns(const std::wstring& folder);

// TErrorKind::NoSpace, naming the first of `targets` whose size does not
// fit, unless files of `sizes` bytes fit on the volume of `folder` all at
// once (beside everything there now). Each size is rounded up to the
// volume's cluster size, the space a file really takes. Nothing when the
// system cannot tell the free space: the writes will then find out.
TError CheckRoom(const std::wstring& folder, std::span<const std::wstring> targets,
                 std::span<const std::uint64_t> sizes);

// `sizes` rounded up to whole clusters of `clusterSize` bytes, added.
// Returns the index of the first size whose total goes over `available`,
// or sizes.size() when they all fit.
std::size_t FirstThatDoesNotFit(std::span<const std::uint64_t> sizes, std::uint64_t clusterSize,
                                std::uint64_t available);
