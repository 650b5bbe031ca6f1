// A byte stream over a Win32 file handle that it owns.
#pragma once

#include <windows.h>

#include "base/Stream.h"
#include "win/Handles.h"

class TFileStream final : public TStream {
public:
    explicit TFileStream(TFileHandle file) : file_(std::move(file)) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    // A failed write moves nothing (0).
    std::size_t Write(const void* buffer, std::size_t count) override;
    // FlushFileBuffers: the bytes written are on disk; false when they are not.
    bool Flush();
    // Closes the file now; false when the system reports an error. A closed
    // stream closes nothing again.
    bool Close();

private:
    TFileHandle file_;  // owned
};
