// Extraction of one payload that the program carries into one file (Win32).
#pragma once

#include <functional>
#include <string>

#include "Stream.h"

// Unpacks the RT_RCDATA resource `resourceName` of the program's own module
// into the file `targetPath` (both ANSI strings). The resource
// `resourceName` + ".SHA256" holds the SHA-256 of the unpacked bytes (32
// bytes), recorded by the build.
//
// The target is replaced in one step: the bytes go to a new temporary file in
// the target's directory, hashed as they are written, and only when their
// digest is the recorded one is that file flushed to disk and moved over the
// target. On any failure the temporary file is removed and the target keeps
// its former content, byte for byte.
//
// Raises "%s リソースが見つかりません" (the resource's name) when the payload or
// its digest is missing, before touching any file; "ファイル %s を作成できません"
// (the target path) when the target cannot be written or replaced (missing
// directory, read-only file, file held open by another process);
// "ペイロード %s が壊れています（展開したデータが SHA-256 の記録と一致しません）"
// (the resource name) when the unpacked bytes are not the recorded ones; and
// passes the errors of UnpackPayload through unchanged.
void ExtractPayload(const std::string& resourceName, const std::string& targetPath);

// The replacement step on its own: calls `write` with a stream over a new
// temporary file beside `targetPath`, then moves that file over the target.
// Whatever `write` raises leaves the target as it was and no temporary file.
// Before it starts it removes the temporary files ("ybu*.tmp") that an
// earlier run, cut short, left in that directory and nobody holds open.
void ReplaceFileWith(const std::string& targetPath, const std::function<void(TStream& target)>& write);

// The directory part of an ANSI path, separator included ("" when there is
// none). A trail byte 0x5C of a double-byte character is no separator.
std::string DirectoryOf(const std::string& path);

// The path of the file `name` inside `directory`: the two joined with a
// backslash unless `directory` is empty or already ends with a separator
// ('\\' or '/' as a character of its own, not the trail byte of a
// double-byte character such as "ソ").
std::string PathInDirectory(const std::string& directory, const std::string& name);
