// Where the process takes the DLLs that it, or a system DLL on its behalf,
// loads by name. SETUP.exe is run from folders full of other files (a
// Downloads folder): a file there named like a system DLL must never be
// loaded in its place.
#pragma once

#include <windows.h>

// From here on, for the rest of the process, a DLL loaded by name comes from
// the system folder only: neither the folder of the executable nor the
// current folder is searched, and SearchPath looks in the current folder only
// after the system's folders. Each system call used is looked up at run time,
// so a system without it still runs the program (with as much of the
// restriction as it offers). Leaves the thread's last-error code as it found it.
void RestrictDllSearch();

// Loads the DLL `name` (a bare file name such as "version.dll") from the
// system folder, whatever the process's search order; nullptr when it cannot
// be loaded from there.
HMODULE LoadSystemLibrary(const char* name);
