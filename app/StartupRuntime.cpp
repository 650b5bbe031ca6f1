// SETUP.exe's own versions of services that the C start-up code calls, in
// place of the runtime library's, which the program has no use for and
// which would bring in the library's formatted output to standard error,
// its section walking, its thread-local storage and its signals:
//
// - the relocator of pseudo-relocations (references to data in DLLs that
//   the linker could not resolve directly). This program has none; should
//   a change ever bring one, the program stops at once instead of running
//   with an unrelocated reference.
// - the handler of errors in the C library's mathematical functions, which
//   the program does not call: it lets the library take its usual action,
//   without a message on standard error, and so is not even handed to the
//   library.
// - the thread-local storage: its directory, its section and the
//   callbacks that clean up the runtime's thread keys. This program has no
//   thread-local data and one thread; the start-up code finds no callback
//   to run.
// - the filter of exceptions that nothing handles. The library's turns
//   them into C signals for the handlers a program installs; this program
//   installs none, and without any the library's passes each exception to
//   the filter that was there before, as this one does.
#include <windows.h>

#include <cstdlib>

extern "C" {

// The linker's bounds of the table of pseudo-relocations.
extern const char __RUNTIME_PSEUDO_RELOC_LIST__[];
extern const char __RUNTIME_PSEUDO_RELOC_LIST_END__[];

void _pei386_runtime_relocator()
{
    // Compared as the linker placed them: the compiler, seeing two objects,
    // would take their addresses for different.
    const char* begin = __RUNTIME_PSEUDO_RELOC_LIST__;
    const char* end = __RUNTIME_PSEUDO_RELOC_LIST_END__;
    asm("" : "+r"(begin), "+r"(end));
    if (begin != end) std::abort();
}

struct _exception;
int _matherr(_exception*) { return 0; }

void __mingw_setusermatherr(int (*)(_exception*)) {}

// Set by the start-up code only to make the linker bring in the library's
// thread-local storage support.
int __mingw_initltsdrot_force = 0;
int __mingw_initltsdyn_force = 0;
int __mingw_initltssuo_force = 0;
extern const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = nullptr;

// Set by the start-up code to the filter that it replaced.
LPTOP_LEVEL_EXCEPTION_FILTER __mingw_oldexcpt_handler = nullptr;

LONG WINAPI _gnu_exception_handler(EXCEPTION_POINTERS* exception)
{
    return __mingw_oldexcpt_handler ? __mingw_oldexcpt_handler(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // extern "C"
