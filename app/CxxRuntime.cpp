// SETUP.exe's own versions of parts of the C++ runtime, which the static
// link would otherwise take from the library with far more than they are
// worth to a GUI program with one thread and no console:
//
// - the throw helpers that the standard containers and strings call on a
//   misuse (std::__throw_length_error and its kin). The library's build
//   them on its reference-counted string, which drags in a second string
//   implementation, std::random_device and printf's number formatting;
//   these throw a plain std::exception carrying the same text, which
//   TApplication::HandleException shows as it did.
// - the terminate handler. The library's demangles the type of the active
//   exception for its message on standard error; this one writes the
//   exception's own text there and aborts, as that one does.
//
// - the storage of thrown exceptions. The library's keeps an emergency
//   pool behind a lock for every thread; this one takes them from the heap
//   and, when the heap has nothing left, from one static block, which holds
//   the std::bad_alloc that reports it.
// - the record of the exceptions being handled. The library's keeps one per
//   thread in emulated thread-local storage; one thread needs one record.
//
// The out-of-memory helpers still throw std::bad_alloc, shown as the
// system's out-of-memory message.
#include <windows.h>

#include <bits/functexcept.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <typeinfo>
#include <unwind.h>

namespace {

// A misuse reported by the library: its text, as the library words it.
class TLibraryError final : public std::exception {
public:
    explicit TLibraryError(const char* text) noexcept { Append(text, std::strlen(text)); }
    const char* what() const noexcept override { return text_; }

    // The library's texts with their "%s", "%zu" and "%%" filled in, as its
    // own formatter does; anything else is copied as it stands.
    static TLibraryError Format(const char* pattern, std::va_list arguments) noexcept
    {
        TLibraryError error("");
        for (const char* p = pattern; *p;) {
            if (p[0] == '%' && p[1] == 's') {
                const char* text = va_arg(arguments, const char*);
                error.Append(text, std::strlen(text));
                p += 2;
            } else if (p[0] == '%' && p[1] == 'z' && p[2] == 'u') {
                error.AppendNumber(va_arg(arguments, std::size_t));
                p += 3;
            } else if (p[0] == '%' && p[1] == '%') {
                error.Append("%", 1);
                p += 2;
            } else {
                error.Append(p++, 1);
            }
        }
        return error;
    }

private:
    void Append(const char* text, std::size_t count) noexcept
    {
        const std::size_t room = sizeof text_ - 1 - length_;
        if (count > room) count = room;
        std::memcpy(text_ + length_, text, count);
        length_ += count;
        text_[length_] = '\0';
    }

    void AppendNumber(std::size_t number) noexcept
    {
        char digits[24];
        char* first = digits + sizeof digits;
        do {
            *--first = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        Append(first, static_cast<std::size_t>(digits + sizeof digits - first));
    }

    char text_[256] = {};
    std::size_t length_ = 0;
};

// What the runtime keeps in front of a thrown exception: a reference count
// and the C++ ABI's exception header (eleven pointer-sized fields, then the
// unwinder's own header, aligned as that is). An exception held through
// std::exception_ptr and rethrown gets a dependent header of the same size.
struct TExceptionHeader {
    int referenceCount;
    void* abiFields[11];
    _Unwind_Exception unwindHeader;
};
constexpr std::size_t kHeaderSize = sizeof(TExceptionHeader);

// For the exception that says the heap is exhausted, or any small one
// thrown while it is.
alignas(TExceptionHeader) unsigned char reserveBlock[kHeaderSize + 128];
bool reserveInUse = false;

void* AllocateZeroed(std::size_t size) noexcept
{
    void* block = std::malloc(size);
    if (block == nullptr) {
        if (reserveInUse || size > sizeof reserveBlock) std::terminate();
        reserveInUse = true;
        block = reserveBlock;
    }
    return std::memset(block, 0, size);
}

void Release(void* block) noexcept
{
    if (block == reserveBlock)
        reserveInUse = false;
    else
        std::free(block);
}

void WriteStandardError(const char* text)
{
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(error, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace

// Not here: the helpers for std::bad_cast and std::bad_typeid, which
// nothing in the program calls; defining them would bring in those classes.
// Should a call ever appear, the library's member that holds all the
// helpers would come with it and clash with the ones below: the link fails.
namespace std {

void __throw_bad_exception() { throw bad_exception(); }
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_logic_error(const char* text) { throw TLibraryError(text); }
void __throw_domain_error(const char* text) { throw TLibraryError(text); }
void __throw_invalid_argument(const char* text) { throw TLibraryError(text); }
void __throw_length_error(const char* text) { throw TLibraryError(text); }
void __throw_out_of_range(const char* text) { throw TLibraryError(text); }
void __throw_runtime_error(const char* text) { throw TLibraryError(text); }
void __throw_range_error(const char* text) { throw TLibraryError(text); }
void __throw_overflow_error(const char* text) { throw TLibraryError(text); }
void __throw_underflow_error(const char* text) { throw TLibraryError(text); }

void __throw_out_of_range_fmt(const char* pattern, ...)
{
    std::va_list arguments;
    va_start(arguments, pattern);
    TLibraryError error = TLibraryError::Format(pattern, arguments);
    va_end(arguments);
    throw error;
}

}  // namespace std

namespace __cxxabiv1 {

// The C++ ABI's record of the exceptions being handled: the innermost
// caught one (a chain through their headers) and how many thrown ones are
// not yet caught.
struct __cxa_eh_globals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};

extern "C" {

void* __cxa_allocate_exception(std::size_t size) noexcept
{
    return static_cast<unsigned char*>(AllocateZeroed(kHeaderSize + size)) + kHeaderSize;
}

void __cxa_free_exception(void* exception) noexcept { Release(static_cast<unsigned char*>(exception) - kHeaderSize); }

__cxa_dependent_exception* __cxa_allocate_dependent_exception() noexcept
{
    return static_cast<__cxa_dependent_exception*>(AllocateZeroed(kHeaderSize));
}

void __cxa_free_dependent_exception(__cxa_dependent_exception* header) noexcept { Release(header); }

__cxa_eh_globals* __cxa_get_globals() noexcept
{
    static __cxa_eh_globals globals;
    return &globals;
}

__cxa_eh_globals* __cxa_get_globals_fast() noexcept { return __cxa_get_globals(); }

}  // extern "C"
}  // namespace __cxxabiv1

namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    static bool terminating = false;
    if (!terminating) {
        terminating = true;
        if (abi::__cxa_current_exception_type() != nullptr) {
            WriteStandardError("terminate called after throwing an exception\n");
            try {
                throw;
            } catch (const std::exception& error) {
                WriteStandardError("  what():  ");
                WriteStandardError(error.what());
                WriteStandardError("\n");
            } catch (...) {
            }
        } else {
            WriteStandardError("terminate called without an active exception\n");
        }
    }
    std::abort();
}

}  // namespace __gnu_cxx
