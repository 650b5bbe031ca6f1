// Extraction of one payload that the program carries into one file (Win32).
#pragma once

#include <span>
#include <string>

#include "base/Error.h"
#include "base/FunctionRef.h"
#include "base/Stream.h"
#include "win/CodePage.h"  // AnsiText, WideText: the spelling of paths in messages

// Unpacks the RT_RCDATA resource `resourceName` of the program's own module
// into the file `targetPath`, a path in wide characters (the ANSI overload
// converts its path from the ANSI code page first). The resource
// `resourceName` + ".SHA256" holds the SHA-256 of the unpacked bytes (32
// bytes), recorded by the build.
//
// The target is replaced in one step: the bytes go to a new temporary file in
// the target's directory, hashed as they are written, and only when their
// digest is the recorded one is that file flushed to disk and moved over the
// target. On any failure the temporary file is removed and the target keeps
// its former content, byte for byte.
//
// Returns ResourceNotFound (the resource's name) when the payload or its
// digest is missing and DigestSize when the digest is not of 32 bytes, both
// before touching any file; CannotCreate (the target path as AnsiText gives
// it) when the target cannot be written or replaced (see CheckReplaceable);
// DigestMismatch (the resource name) when the unpacked bytes are not the
// recorded ones; WriteError when the file cannot be flushed; and the
// failures of UnpackPayload unchanged.
TError ExtractPayload(const std::string& resourceName, const std::wstring& targetPath);
TError ExtractPayload(const std::string& resourceName, const std::string& targetPath);

// CannotCreate (the path as AnsiText gives it) unless the
// file `targetPath` can be replaced as ExtractPayload replaces it: its folder
// exists, and the file is either missing or a file that is not read-only,
// hidden or system and that nobody holds open without sharing (the running
// game holds its executable so). Writes nothing.
TError CheckReplaceable(const std::wstring& targetPath);

// CheckReplaceable for each of `targetPaths`, in order: the first that fails
// returns its failure. A run that writes several files calls it before the
// first, so that a failure it can foresee leaves every file as it was.
TError CheckAllReplaceable(std::span<const std::wstring> targetPaths);

// The replacement step on its own: calls `write` with a stream over a new
// temporary file beside `targetPath`, then moves that file over the target.
// A failure that `write` returns leaves the target as it was and no
// temporary file.
// Before it starts it removes the temporary files that an earlier run, cut
// short, left in that directory and nobody holds open.
//
// The temporary file is "ybu", one to four hexadecimal digits and ".tmp" in
// the target's own folder, made new (never an existing file): its path is
// never longer than the target's own, so any folder that can hold the
// target can hold it.
TError ReplaceFileWith(const std::wstring& targetPath, TFunctionRef<TError(TStream& target)> write);

// The directory part of a path, separator included (L"" when there is none).
std::wstring DirectoryOf(const std::wstring& path);

// The path of the file `name` inside `directory`: the two joined with a
// backslash unless `directory` is empty or already ends with a separator
// ('\\' or '/').
std::wstring PathInDirectory(const std::wstring& directory, const std::wstring& name);
