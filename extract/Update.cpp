#include "extract/Update.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "extract/Extract.h"
#include "extract/OwnFiles.h"
#include "win/CodePage.h"
#include "win/Handles.h"

namespace {

// The cluster size assumed when the volume does not tell its own: that of
// a usual NTFS volume.
constexpr std::uint64_t kAssumedClusterSize = 4096;

void Report(TFunctionRef<void()> keepPainting)
{
    if (keepPainting) keepPainting();
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Removes the file `path`: one of the run's own, or a game file that the
// run put there. A kept copy keeps the game file's attributes; one made
// read-only while the run went on is the run's own all the same.
bool Remove(const std::wstring& path)
{
    const std::wstring system = SystemPath(path);
    if (::DeleteFileW(system.c_str())) return true;
    const DWORD attributes = ::GetFileAttributesW(system.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
    return ::SetFileAttributesW(system.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY)) &&
           ::DeleteFileW(system.c_str());
}

// Renames `from` to `to` (which must not be there, unless `replace`), on the
// disk before it returns.
bool Rename(const std::wstring& from, const std::wstring& to, bool replace = false)
{
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return ::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), flags) != 0;
}

// Makes the empty file `path`, written through to the disk.
bool CreateMark(const std::wstring& path)
{
    TFileHandle mark(::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    return static_cast<bool>(mark);
}

// The own files in `folder`; `taken` gets every run number that a name
// there uses, folders of such names included.
std::vector<TOwnFile> FindOwnFiles(const std::wstring& folder, std::vector<std::uint32_t>* taken)
{
    std::vector<TOwnFile> files;
    WIN32_FIND_DATAW found;
    const TFindHandle search(::FindFirstFileW(SystemPath(folder + kOwnFilePattern).c_str(), &found));
    if (!search) return files;
    do {
        // The pattern also matches other names (and, on Windows, short
        // names of long ones): the long name decides.
        auto own = ParseOwnFileName(found.cFileName);
        if (!own) continue;
        if (taken) taken->push_back(own->Run);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) files.push_back(std::move(*own));  // a folder is never ours
    } while (::FindNextFileW(search.Get(), &found));
    return files;
}

// A game file and the run's own files for it.
struct TFilePaths {
    std::wstring Target, Staged, Kept, Absent;

    TFilePaths(const std::wstring& folder, std::uint32_t run, const std::wstring& name)
        : Target(folder + name),
          Staged(folder + OwnFileName(TOwnKind::Staged, run, name)),
          Kept(folder + OwnFileName(TOwnKind::Kept, run, name)),
          Absent(folder + OwnFileName(TOwnKind::Absent, run, name))
    {
    }
};

// Gives the game file its content from before the run back: the kept copy
// when `kept`, else no file at all (the mark of its absence goes too).
bool PutBack(const TFilePaths& paths, bool kept)
{
    if (kept) return Rename(paths.Kept, paths.Target, true);
    if (Exists(paths.Target) && !Remove(paths.Target)) return false;
    Remove(paths.Absent);
    return true;
}

// A run number that no name in the folder uses, different from one run to
// the next.
std::uint32_t NewRunNumber(const std::vector<std::uint32_t>& taken)
{
    std::uint32_t run = ::GetTickCount() * 2654435761u ^ ::GetCurrentProcessId();
    while (std::find(taken.begin(), taken.end(), run) != taken.end()) ++run;
    return run;
}

std::uint64_t ClusterSize(const std::wstring& folder)
{
    // The volume's root, from a relative path too ("" is the current folder).
    const std::wstring path = folder.empty() ? std::wstring(L".") : SystemPath(folder);
    std::wstring root(path.size() + MAX_PATH, L'\0');
    if (!::GetVolumePathNameW(path.c_str(), root.data(), DWORD(root.size()))) return kAssumedClusterSize;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!::GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters) ||
        sectorsPerCluster == 0 || bytesPerSector == 0)
        return kAssumedClusterSize;
    return std::uint64_t(sectorsPerCluster) * bytesPerSector;
}

// Puts the staged files in place, in order; on a failure gives the files
// already replaced their former content back.
TError Commit(std::span<const TFilePaths> files, TFunctionRef<void()> keepPainting)
{
    std::vector<char> kept(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const TFilePaths& file = files[i];
        kept[i] = Exists(file.Target);
        const bool aside = kept[i] ? Rename(file.Target, file.Kept) : CreateMark(file.Absent);
        const bool placed = aside && Rename(file.Staged, file.Target);
        Report(keepPainting);
        if (placed) continue;

        // Back to how the game was, the failing file first: its own former
        // content was set aside already when only the staged file's move failed.
        bool restored = !aside || PutBack(file, kept[i]);
        for (std::size_t j = i; j-- > 0;) restored = PutBack(files[j], kept[j]) && restored;
        // The staged files go only once every former content is back: while
        // one is left, the next run knows that this one did not finish.
        if (restored)
            for (std::size_t j = i; j < files.size(); ++j) Remove(files[j].Staged);
        return CannotCreate(file.Target);
    }
    // Every file is in place: the former contents are no longer needed.
    for (std::size_t i = 0; i < files.size(); ++i) Remove(kept[i] ? files[i].Kept : files[i].Absent);
    return {};
}

TError UpdateIn(const std::wstring& folder, std::span<const TUpdateFile> files, TFunctionRef<void()> keepPainting)
{
    std::vector<TPayload> payloads(files.size());
    std::vector<std::wstring> targets(files.size());
    std::vector<std::uint64_t> sizes(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        YB_RETURN_IF_FAILED(FindPayload(files[i].Resource, payloads[i]));
        targets[i] = folder + files[i].FileName;
        sizes[i] = payloads[i].UnpackedSize;
    }

    YB_RETURN_IF_FAILED(RecoverInterruptedRuns(folder));
    for (const std::wstring& target : targets) YB_RETURN_IF_FAILED(CheckReplaceable(target));
    YB_RETURN_IF_FAILED(CheckRoom(folder, targets, sizes));
    Report(keepPainting);

    std::vector<std::uint32_t> taken;
    FindOwnFiles(folder, &taken);
    const std::uint32_t run = NewRunNumber(taken);
    std::vector<TFilePaths> paths;
    paths.reserve(files.size());
    for (const TUpdateFile& file : files) paths.emplace_back(folder, run, file.FileName);

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (TError error = StagePayload(files[i].Resource, payloads[i], paths[i].Staged, targets[i], keepPainting)) {
            for (std::size_t j = 0; j < i; ++j) Remove(paths[j].Staged);
            return error;
        }
        Report(keepPainting);
    }
    return Commit(paths, keepPainting);
}

}  // namespace

TError UpdateFiles(const std::wstring& directory, std::span<const TUpdateFile> files, TFunctionRef<void()> keepPainting)
{
    return UpdateIn(PathInDirectory(directory, L""), files, keepPainting);
}

TError ExtractPayload(const std::string& resourceName, const std::wstring& targetPath,
                      TFunctionRef<void()> keepPainting)
{
    const std::wstring folder = DirectoryOf(targetPath);
    const std::wstring name = targetPath.substr(folder.size());
    const TUpdateFile file[] = {{resourceName.c_str(), name.c_str()}};
    return UpdateIn(folder, file, keepPainting);
}

TError RecoverInterruptedRuns(const std::wstring& folder)
{
    const std::vector<TOwnFile> files = FindOwnFiles(folder, nullptr);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::uint32_t run = files[i].Run;
        const auto ofRun = [run](const TOwnFile& file) { return file.Run == run; };
        if (std::any_of(files.begin(), files.begin() + std::ptrdiff_t(i), ofRun)) continue;  // done already
        const bool finished = std::none_of(files.begin(), files.end(), [&](const TOwnFile& file) {
            return ofRun(file) && file.Kind == TOwnKind::Staged;
        });
        if (!finished)
            for (const TOwnFile& file : files)
                if (ofRun(file) && file.Kind != TOwnKind::Staged &&
                    !PutBack(TFilePaths(folder, run, file.Target), file.Kind == TOwnKind::Kept))
                    return CannotCreate(folder + file.Target);
        // What is left of the run: its staged files when it had not
        // finished, its kept copies and marks when it had.
        for (const TOwnFile& file : files)
            if (ofRun(file) && (finished || file.Kind == TOwnKind::Staged))
                Remove(folder + OwnFileName(file.Kind, file.Run, file.Target));
    }
    return {};
}

std::size_t FirstThatDoesNotFit(std::span<const std::uint64_t> sizes, std::uint64_t clusterSize,
                                std::uint64_t available)
{
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // A file takes whole clusters: its last one is taken however little
        // of it is used.
        const std::uint64_t clusters = sizes[i] / clusterSize + (sizes[i] % clusterSize != 0);
        total += clusters * clusterSize;
        if (total > available) return i;
    }
    return sizes.size();
}

TError CheckRoom(const std::wstring& folder, std::span<const std::wstring> targets,
                 std::span<const std::uint64_t> sizes)
{
    ULARGE_INTEGER available{};
    const std::wstring path = SystemPath(folder);
    if (!::GetDiskFreeSpaceExW(folder.empty() ? nullptr : path.c_str(), &available, nullptr, nullptr)) return {};
    const std::size_t index = FirstThatDoesNotFit(sizes, ClusterSize(folder), available.QuadPart);
    if (index < sizes.size()) return TError(TErrorKind::NoSpace, AnsiText(targets[index]));
    return {};
}
