// The decoder of packed payloads. Portable: it needs nothing of the system
// but the two streams it is given.
#pragma once

#include <cstdint>

#include "base/Error.h"
#include "base/Stream.h"

// What a decode saw, for callers that check a payload (ybpack -t).
struct UnpackReport {
    std::int32_t packedLength = 0;     // as declared by the header
    std::int32_t unpackedLength = 0;   // as declared; negative decodes to nothing
    std::int64_t produced = 0;         // bytes written to the target
    std::int64_t items = 0;            // items decoded
    std::int64_t consumed = 0;         // item-stream bytes up to the end of the last item
                                       // (0 when there is none); the eager flag fetch
                                       // after a full last group is not counted
    bool endsOnFullGroup = false;      // the last item completed a group of eight

    // The stream is exactly as long as its items need: they end on the packed
    // length, or one byte before it when that byte can only be the flag byte
    // of a group that never starts (after a full last group, or the lone flag
    // byte of a stream without items).
    bool ConsumedExactly() const
    {
        return consumed == packedLength ||
               ((endsOnFullGroup || items == 0) && consumed + 1 == packedLength);
    }
    // The stream produced exactly its declared unpacked length.
    bool ProducedExactly() const { return produced == unpackedLength; }
};

// Reads one packed payload from `source`, positioned at its header, and writes
// the unpacked bytes to `target`. Both streams stay the caller's and stay
// open. The source is read exactly twice: the 16 header bytes, then the
// packed-length item-stream bytes; nothing behind them is touched.
//
// The unpacked bytes go out through a 3 MiB window: 1 MiB each time it holds
// 2 MiB, and the rest (under 2 MiB) at the end. An item that carries the
// count past the unpacked length is written whole.
//
// Returns the failure, or none: ReadError or WriteError from the streams;
// for a malformed stream the rule it breaks (MatchBeforeStart: a match
// reaching before the first byte produced; InputOverrun: an item needing
// input beyond the packed length; PackedTooLong: a packed length of 2^31 or
// more); OutOfMemory when a buffer cannot be had, before anything is
// written. It never reads or writes outside its buffers and never throws;
// bytes flushed before a failure stay in the target. `report` is filled
// only on success.
TError UnpackPayload(TStream& source, TStream& target, UnpackReport* report = nullptr);
