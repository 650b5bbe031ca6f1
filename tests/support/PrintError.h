// GoogleTest's words for a failure's kind, so that a failed expectation
// reads "InputOverrun" rather than a byte in hexadecimal.
#pragma once

#include <ostream>

#include "base/Error.h"

// Returns string literals, so the pointer stays valid and the caller frees nothing. The switch has
// no default, which lets a compiler warn when a new kind lacks its name here.
inline const char* ErrorKindName(TErrorKind kind)
{
    switch (kind) {
    case TErrorKind::None: return "None";
    case TErrorKind::ReadError: return "ReadError";
    case TErrorKind::WriteError: return "WriteError";
    case TErrorKind::MatchBeforeStart: return "MatchBeforeStart";
    case TErrorKind::InputOverrun: return "InputOverrun";
    case TErrorKind::PackedTooLong: return "PackedTooLong";
    case TErrorKind::OutOfMemory: return "OutOfMemory";
    case TErrorKind::PackInputTooLarge: return "PackInputTooLarge";
    case TErrorKind::PackBadLevel: return "PackBadLevel";
    case TErrorKind::ResourceNotFound: return "ResourceNotFound";
    case TErrorKind::DigestSize: return "DigestSize";
    case TErrorKind::CannotCreate: return "CannotCreate";
    case TErrorKind::DigestMismatch: return "DigestMismatch";
    case TErrorKind::NoSpace: return "NoSpace";
    case TErrorKind::RegistryReadFailed: return "RegistryReadFailed";
    case TErrorKind::RegistryType: return "RegistryType";
    case TErrorKind::Layout: return "Layout";
    case TErrorKind::Window: return "Window";
    case TErrorKind::Bitmap: return "Bitmap";
    case TErrorKind::Unknown: return "Unknown";
    }
    // Reached only by a value outside the listed kinds, such as one cast from an integer.
    return "(not a kind)";
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of its
// argument's type.
inline void PrintTo(TErrorKind kind, std::ostream* out) { *out << ErrorKindName(kind); }

// Prints the kind alone, or the kind followed by the detail in parentheses when there is one.
inline void PrintTo(const TError& error, std::ostream* out)
{
    *out << ErrorKindName(error.Kind());
    if (!error.Detail().empty()) *out << " (" << error.Detail() << ")";
}
