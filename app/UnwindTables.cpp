// SETUP.exe's own parts of the unwinder, in place of the toolchain's
// runtime's, which serve many modules and languages:
//
// - the table of frame descriptions. The library's keeps a registry of
//   every module's .eh_frame, sorts their entries on the first throw and
//   guards all of it with a lock (some 10 KB). This program has one
//   .eh_frame, registered by the start-up code; a throw walks it from the
//   start for each frame it unwinds, which for a few hundred entries and
//   the rare exception of an updater costs nothing worth measuring.
//
// - the C personality routine, which the link-time optimiser names for the
//   frames of functions that have cleanups but no handler of their own. The
//   C++ routine handles such frames the same way (their tables have the
//   same form), so the C one passes them to it.
//
// The unwinder itself (the frame interpreter, the C++ personality routine)
// stays the library's. The lookup follows the DWARF call frame format's
// public definition; the linker takes these instead of the library's
// because the library's members would only define symbols already defined
// here.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unwind.h>

namespace {

//--- Reading the call frame information

// Pointer encodings (the DW_EH_PE_* values of the exception frame format).
enum : std::uint8_t {
    kPointerAbsolute = 0x00,
    kPointerUleb128 = 0x01,
    kPointerUdata2 = 0x02,
    kPointerUdata4 = 0x03,
    kPointerUdata8 = 0x04,
    kPointerSleb128 = 0x09,
    kPointerSdata2 = 0x0A,
    kPointerSdata4 = 0x0B,
    kPointerSdata8 = 0x0C,
    kPointerFormatMask = 0x0F,
    kPointerPcRelative = 0x10,
    kPointerApplicationMask = 0x70,
    kPointerIndirect = 0x80,
    kPointerOmitted = 0xFF,
};

// The bits of a LEB128 number at p, moved past it; `shift` gets how many
// bits its bytes carried and `last` its final byte.
std::uintptr_t ReadLeb128(const std::uint8_t*& p, unsigned& shift, std::uint8_t& last)
{
    std::uintptr_t value = 0;
    shift = 0;
    do {
        last = *p++;
        if (shift < 8 * sizeof value) value |= static_cast<std::uintptr_t>(last & 0x7F) << shift;
        shift += 7;
    } while (last & 0x80);
    return value;
}

std::uintptr_t ReadUleb128(const std::uint8_t*& p)
{
    unsigned shift;
    std::uint8_t last;
    return ReadLeb128(p, shift, last);
}

std::intptr_t ReadSleb128(const std::uint8_t*& p)
{
    unsigned shift;
    std::uint8_t last;
    std::uintptr_t value = ReadLeb128(p, shift, last);
    if (shift < 8 * sizeof value && (last & 0x40)) value |= ~std::uintptr_t{0} << shift;
    return static_cast<std::intptr_t>(value);
}

template <typename T>
std::uintptr_t ReadFixed(const std::uint8_t*& p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return static_cast<std::uintptr_t>(value);
}

// Reads a pointer of the given encoding at p and moves p past it. Only the
// applications that need no base from the caller are known: absolute and
// relative to the pointer's own place. Sets ok to false on anything else.
std::uintptr_t ReadEncoded(std::uint8_t encoding, const std::uint8_t*& p, bool& ok)
{
    const std::uint8_t* const place = p;
    std::uintptr_t value;
    switch (encoding & kPointerFormatMask) {
    case kPointerAbsolute: value = ReadFixed<std::uintptr_t>(p); break;
    case kPointerUleb128: value = ReadUleb128(p); break;
    case kPointerUdata2: value = ReadFixed<std::uint16_t>(p); break;
    case kPointerUdata4: value = ReadFixed<std::uint32_t>(p); break;
    case kPointerUdata8: value = ReadFixed<std::uint64_t>(p); break;
    case kPointerSleb128: value = static_cast<std::uintptr_t>(ReadSleb128(p)); break;
    case kPointerSdata2: value = ReadFixed<std::int16_t>(p); break;
    case kPointerSdata4: value = ReadFixed<std::int32_t>(p); break;
    case kPointerSdata8: value = ReadFixed<std::int64_t>(p); break;
    default: ok = false; return 0;
    }
    switch (encoding & kPointerApplicationMask) {
    case 0: break;
    case kPointerPcRelative: value += reinterpret_cast<std::uintptr_t>(place); break;
    default: ok = false; return 0;
    }
    if (encoding & kPointerIndirect) ok = false;
    return value;
}

// The encoding of the code addresses in the descriptions that share the
// common information entry at cie (its 'R' augmentation), or
// kPointerOmitted when the entry is of a form this reader does not know.
std::uint8_t AddressEncoding(const std::uint8_t* cie)
{
    const std::uint8_t* p = cie + 8;  // length, then the zero identifier
    const std::uint8_t version = *p++;
    const char* augmentation = reinterpret_cast<const char*>(p);
    p += std::strlen(augmentation) + 1;
    if (augmentation[0] != 'z') return augmentation[0] == '\0' ? kPointerAbsolute : kPointerOmitted;
    (void)ReadUleb128(p);  // code alignment
    (void)ReadSleb128(p);  // data alignment
    if (version == 1)
        ++p;  // return address register
    else
        (void)ReadUleb128(p);
    (void)ReadUleb128(p);  // length of the augmentation data
    for (const char* a = augmentation + 1; *a; ++a) {
        switch (*a) {
        case 'R': return *p;
        case 'L': ++p; break;
        case 'P': {
            bool ok = true;
            const std::uint8_t personality = *p++;
            (void)ReadEncoded(personality & ~kPointerIndirect, p, ok);
            if (!ok) return kPointerOmitted;
            break;
        }
        case 'S': break;
        default: return kPointerOmitted;
        }
    }
    return kPointerAbsolute;
}

// The start of this module's .eh_frame, as the start-up code registers it.
const std::uint8_t* frameTable = nullptr;

}  // namespace

// The frame description's bases, as the unwinder asks for them: this
// program's descriptions use neither text- nor data-relative pointers.
struct dwarf_eh_bases {
    void* tbase;
    void* dbase;
    void* func;
};

extern "C" {

// Called by the start-up code with the start of .eh_frame (and a record of
// its own that only the library's registry used).
void __register_frame_info(const void* begin, void*) { frameTable = static_cast<const std::uint8_t*>(begin); }

void* __deregister_frame_info(const void*)
{
    frameTable = nullptr;
    return nullptr;
}

// The frame description whose code holds pc, or null when none does: walks
// the table's entries up to the zero length that ends it.
const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases)
{
    if (frameTable == nullptr) return nullptr;
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(pc);
    for (const std::uint8_t* entry = frameTable;;) {
        std::uint32_t length;
        std::memcpy(&length, entry, sizeof length);
        if (length == 0 || length == 0xFFFFFFFF) return nullptr;  // end, or a 64-bit table
        std::uint32_t cieOffset;
        std::memcpy(&cieOffset, entry + 4, sizeof cieOffset);
        if (cieOffset != 0) {
            const std::uint8_t encoding = AddressEncoding(entry + 4 - cieOffset);
            if (encoding != kPointerOmitted) {
                bool ok = true;
                const std::uint8_t* p = entry + 8;
                const std::uintptr_t begin = ReadEncoded(encoding, p, ok);
                const std::uintptr_t range = ReadEncoded(encoding & kPointerFormatMask, p, ok);
                // A begin of zero marks the description of a discarded function.
                if (ok && begin != 0 && address - begin < range) {
                    bases->tbase = nullptr;
                    bases->dbase = nullptr;
                    bases->func = reinterpret_cast<void*>(begin);
                    return entry;
                }
            }
        }
        entry += 4 + length;
    }
}

//--- The personality of cleanup-only frames

_Unwind_Reason_Code __gxx_personality_v0(int version, _Unwind_Action actions, _Unwind_Exception_Class exceptionClass,
                                         _Unwind_Exception* exception, _Unwind_Context* context);

// Kept through link-time optimisation, which sees no reference to it: the
// references are in the tables that the optimiser itself writes.
[[gnu::used]] _Unwind_Reason_Code __gcc_personality_v0(int version, _Unwind_Action actions,
                                                       _Unwind_Exception_Class exceptionClass,
                                                       _Unwind_Exception* exception, _Unwind_Context* context)
{
    return __gxx_personality_v0(version, actions, exceptionClass, exception, context);
}

}  // extern "C"
