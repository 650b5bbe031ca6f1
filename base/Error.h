// Failures as values. Every operation that can fail returns a TError: what
// went wrong (its kind) and the one detail its message names (a resource
// name, a path, a value name), or no failure at all. The error travels up
// unchanged to the one place that shows it; each program words the kinds
// itself (SETUP.exe with ErrorMessage, ErrorText.h; the host tools with
// their own texts). Portable: nothing here knows a message text.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

enum class TErrorKind : std::uint8_t {
    None,  // no failure

    //--- Byte streams
    ReadError,   // fewer bytes to read than asked for
    WriteError,  // the target took fewer bytes than offered (a full disk)

    //--- Packed payloads: the rule a malformed stream breaks
    MatchBeforeStart,  // a match reaches before the first byte produced
    InputOverrun,      // an item needs input beyond the packed length
    PackedTooLong,     // a packed length of 2^31 or more

    //--- Memory
    OutOfMemory,  // a buffer of the decoder (or another large one) could not be had

    //--- The packer (host side only)
    PackInputTooLarge,  // an input of 2^31 bytes or more
    PackBadLevel,       // a level outside 1 to 9; detail: the level

    //--- Resources and extraction
    ResourceNotFound,  // detail: the resource's name
    DigestSize,        // a digest resource not of 32 bytes; detail: its name
    CannotCreate,      // a target that cannot be written or replaced; detail: its path
    DigestMismatch,    // unpacked bytes not the recorded ones; detail: the payload's name
    NoSpace,           // the files do not fit on the game folder's volume; detail: the path that does not fit

    //--- The registry reader (detail: the value's name)
    RegistryReadFailed,
    RegistryType,

    //--- The forms layer
    Layout,  // a form layout it cannot take; detail: where and what, worded by the reader
    Window,  // a window or window class could not be made
    Bitmap,  // a bitmap could not be made

    Unknown,  // none of the above
};

class [[nodiscard]] TError {
public:
    // No failure.
    TError() = default;
    // A failure of `kind`; implicit, so that `return TErrorKind::ReadError;` reads as what it is.
    TError(TErrorKind kind) : kind_(kind) {}
    TError(TErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    bool Failed() const { return kind_ != TErrorKind::None; }
    // True when something failed: `if (TError error = Step()) return error;`.
    explicit operator bool() const { return Failed(); }

    TErrorKind Kind() const { return kind_; }
    // What the message names, in the program's own encoding; empty when the
    // kind needs nothing.
    const std::string& Detail() const { return detail_; }

private:
    TErrorKind kind_ = TErrorKind::None;
    std::string detail_;
};

// Returns the failure of `expression` from the enclosing function, which
// returns TError.
#define YB_RETURN_IF_FAILED(expression)              \
    do {                                             \
        if (TError yb_error_ = (expression)) {       \
            return yb_error_;                        \
        }                                            \
    } while (false)
