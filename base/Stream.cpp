/*
 * Makes a short transfer a failure for every stream, and implements the two streams that work on
 * bytes in memory.
 */
#include "base/Stream.h"

#include <algorithm>
#include <cstring>

TError TStream::ReadBuffer(void* buffer, std::size_t count)
{
    // A partial Read is not retried, and the bytes it moved stay consumed.
    if (count != 0 && Read(buffer, count) != count) return TErrorKind::ReadError;
    return TError();
}

TError TStream::WriteBuffer(const void* buffer, std::size_t count)
{
    if (count != 0 && Write(buffer, count) != count) return TErrorKind::WriteError;
    return TError();
}

//--- TBytesReadStream

std::size_t TBytesReadStream::Read(void* buffer, std::size_t count)
{
    // position_ never passes the size, so this cannot wrap: at 8 of 10 bytes, a request for 5
    // gives 2.
    const std::size_t n = std::min(count, bytes_.size() - position_);
    if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return n;
}

std::size_t TBytesReadStream::Write(const void*, std::size_t)
{
    // Through WriteBuffer, this 0 becomes a WriteError for any nonzero count.
    return 0;  // read-only
}

//--- TBytesWriteStream

std::size_t TBytesWriteStream::Read(void*, std::size_t)
{
    return 0;  // write-only
}

std::size_t TBytesWriteStream::Write(const void* buffer, std::size_t count)
{
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // The source must not lie inside bytes_ itself, which may reallocate here.
    bytes_.insert(bytes_.end(), bytes, bytes + count);
    return count;
}
