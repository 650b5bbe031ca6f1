/* A DLL planted by the tests under the name of a system DLL, beside a
   program. Whenever a process loads it, it leaves a marker file beside
   itself, its own file name followed by ".loaded", holding the path of the
   process's executable. It needs nothing but kernel32 (no C runtime, no
   toolchain DLL), so that loading it never fails for want of another DLL. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved)
{
    static const char kSuffix[] = ".loaded";
    char path[MAX_PATH + sizeof kSuffix];
    char program[MAX_PATH];
    DWORD length, programLength, written;
    HANDLE marker;
    (void)reserved;

    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    length = GetModuleFileNameA(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TRUE;
    for (DWORD i = 0; i < sizeof kSuffix; ++i) path[length + i] = kSuffix[i];

    programLength = GetModuleFileNameA(NULL, program, MAX_PATH);
    marker = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker == INVALID_HANDLE_VALUE) return TRUE;
    WriteFile(marker, program, programLength < MAX_PATH ? programLength : 0, &written, NULL);
    CloseHandle(marker);
    return TRUE;
}
