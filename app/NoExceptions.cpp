// What SETUP.exe, built without C++ exceptions, defines in place of the
// library's throwing versions: only the points that the C++ library and the
// language document as the program's to replace. Each ends the program with
// a message box instead of throwing; nothing here touches the runtime's own
// structures.
//
// 1. The global allocation functions, which C++ lists as replaceable by a
//    program ([replacement.functions]: operator new and operator delete in
//    their single-object and array forms, with and without std::nothrow_t).
//    The library's throw std::bad_alloc, and its non-throwing forms catch
//    that; these take their memory from malloc. The throwing forms end the
//    program with the system's out-of-memory text ("メモリが不足しています")
//    when there is none. The non-throwing forms, which the decoder uses for
//    its buffers so that it can report the failure as a value, return null.
//
// 2. The helpers through which the library's headers report a misuse of a
//    container or a string (a length beyond max_size(), an index out of
//    range): std::__throw_length_error and its kin, declared in
//    <bits/functexcept.h>, which the library documents as its support for
//    -fno-exceptions. A program that defines them all replaces the
//    library's, which would throw. These end the program with the library's
//    own text: no such misuse is ever expected, and no state after one can
//    be trusted.
#include <windows.h>

#include <bits/functexcept.h>
#include <cstdlib>
#include <new>

#include "base/Texts.h"
#include "forms/Application.h"

namespace {

// Shows `text` in an error box owned by the application window (when there
// is one, with its title) and ends the process. Allocates nothing.
[[noreturn]] void EndWithMessage(const char* text)
{
    HWND owner = Application ? Application->Handle() : nullptr;
    const char* caption = Application ? Application->Title().c_str() : "";
    ::MessageBoxA(owner, text, caption, MB_OK | MB_ICONERROR | MB_TASKMODAL);
    ::ExitProcess(3);
}

void* AllocateOrEnd(std::size_t size)
{
    // malloc(0) may return null; a request of nothing still gets a pointer.
    if (void* block = std::malloc(size ? size : 1)) return block;
    EndWithMessage(kOutOfMemoryText);
}

void* AllocateOrNull(std::size_t size) noexcept { return std::malloc(size ? size : 1); }

}  // namespace

//--- 1. The replaceable global allocation functions

void* operator new(std::size_t size) { return AllocateOrEnd(size); }
void* operator new[](std::size_t size) { return AllocateOrEnd(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }

void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

//--- 2. The library's reports of a misuse (<bits/functexcept.h>)

// Every helper that the library defines beside these in one place, so that
// none of its throwing versions is ever linked in.
namespace std {

void __throw_bad_exception() { EndWithMessage("std::bad_exception"); }
void __throw_bad_alloc() { EndWithMessage(kOutOfMemoryText); }
void __throw_bad_array_new_length() { EndWithMessage(kOutOfMemoryText); }
void __throw_bad_cast() { EndWithMessage("std::bad_cast"); }
void __throw_bad_typeid() { EndWithMessage("std::bad_typeid"); }
void __throw_logic_error(const char* text) { EndWithMessage(text); }
void __throw_domain_error(const char* text) { EndWithMessage(text); }
void __throw_invalid_argument(const char* text) { EndWithMessage(text); }
void __throw_length_error(const char* text) { EndWithMessage(text); }
void __throw_out_of_range(const char* text) { EndWithMessage(text); }
// The pattern as it stands: its numbers are of no use to a player.
void __throw_out_of_range_fmt(const char* pattern, ...) { EndWithMessage(pattern); }
void __throw_runtime_error(const char* text) { EndWithMessage(text); }
void __throw_range_error(const char* text) { EndWithMessage(text); }
void __throw_overflow_error(const char* text) { EndWithMessage(text); }
void __throw_underflow_error(const char* text) { EndWithMessage(text); }

}  // namespace std
