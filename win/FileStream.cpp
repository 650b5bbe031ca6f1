#include "win/FileStream.h"

std::size_t TFileStream::Read(void* buffer, std::size_t count)
{
    DWORD done = 0;
    if (!::ReadFile(file_.Get(), buffer, DWORD(count), &done, nullptr)) return 0;
    return done;
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count)
{
    DWORD done = 0;
    if (!::WriteFile(file_.Get(), buffer, DWORD(count), &done, nullptr)) return 0;  // none written
    return done;
}

bool TFileStream::Flush() { return ::FlushFileBuffers(file_.Get()) != 0; }

bool TFileStream::Close()
{
    // Released here rather than by the owner: only CloseHandle's own answer
    // tells whether the last bytes reached the file.
    const HANDLE handle = file_.Release();
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle);
}
