// Loads DLLs by name the way a program or a system DLL on its behalf does,
// so that the tests can see where they come from:
//   dll_probe [--restrict] [--system] NAME.dll...
// --restrict: RestrictDllSearch() first, as SETUP.exe's start does.
// --system: load each through LoadSystemLibrary, not LoadLibraryA.
// Prints one line per DLL (its name, then the file it was loaded from, or
// "-"); exits with 0. It imports nothing but kernel32 and msvcrt, so that no
// DLL of the ones under test is loaded before it asks for it.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "DllSearch.h"

int main(int argc, char** argv)
{
    bool system = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--restrict") == 0) {
            RestrictDllSearch();
        } else if (std::strcmp(argv[i], "--system") == 0) {
            system = true;
        } else {
            const HMODULE module = system ? LoadSystemLibrary(argv[i]) : LoadLibraryA(argv[i]);
            char path[MAX_PATH] = "-";
            if (module) GetModuleFileNameA(module, path, MAX_PATH);
            std::printf("%s %s\n", argv[i], path);
        }
    }
    return 0;
}
