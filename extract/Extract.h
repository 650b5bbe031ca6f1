// One payload that the program carries, unpacked into one new file beside
// its target, and the checks and paths around it (Win32). The update run
// (Update.h) stages every payload so before it puts any in place.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/Error.h"
#include "base/FunctionRef.h"
#include "payload/Sha256.h"

//--- Paths

// The directory part of a path, separator included (L"" when there is none).
std::wstring DirectoryOf(const std::wstring& path);

// The path of the file `name` inside `directory`: the two joined with a
// backslash unless `directory` is empty or already ends with a separator
// ('\\' or '/').
std::wstring PathInDirectory(const std::wstring& directory, const std::wstring& name);

// `path` as the file calls are given it: unchanged while it is shorter than
// MAX_PATH, else as the extended-length path of its full form ("\\?\C:\...",
// "\\?\UNC\server\..."), which the system takes at any length. The update's
// own files have longer names than the game's, so a game folder that can
// just hold the game's files needs this for them.
std::wstring SystemPath(const std::wstring& path);

// TErrorKind::CannotCreate naming `path` as the program shows it (AnsiText).
TError CannotCreate(const std::wstring& path);

//--- Checks that write nothing

// TErrorKind::CannotCreate (the path) unless the file `targetPath` can be
// replaced: its folder exists, and the file is either missing or a file that
// is not read-only, hidden or system and that nobody holds open without
// sharing (the running game holds its executable so).
TError CheckReplaceable(const std::wstring& targetPath);

//--- Payloads

// A payload resource of the program's own module with its recorded digest.
struct TPayload {
    std::span<const std::uint8_t> Packed;  // the module's resource memory
    Sha256Digest Digest{};                 // of the unpacked bytes, as the build recorded it
    std::uint64_t UnpackedSize = 0;        // as its header declares (0 for a resource shorter than a header)
};

// Finds the RT_RCDATA resource `name` and its digest resource `name` +
// ".SHA256" (32 bytes). TErrorKind::ResourceNotFound (the missing one's
// name), TErrorKind::DigestSize (the digest's name) for a digest of another
// size.
TError FindPayload(const std::string& name, TPayload& payload);

// Unpacks `payload` into a new file `stagedPath` (never an existing file:
// CREATE_NEW), hashing the bytes on their way to the disk; when their
// digest is the recorded one, flushes the file to disk and closes it. Calls
// `progress` after each piece the decoder writes. On any failure the file is
// removed: TErrorKind::CannotCreate (naming `targetPath`, the file the user
// knows) when it cannot be made, TErrorKind::DigestMismatch (the resource's
// name) for other bytes than the recorded ones, TErrorKind::WriteError when
// the disk does not take them, and the decoder's failures unchanged.
TError StagePayload(const std::string& resourceName, const TPayload& payload, const std::wstring& stagedPath,
                    const std::wstring& targetPath, TFunctionRef<void()> progress);
