#include "app/DllSearch.h"

#include <string>

namespace {

// A kernel32 function that older systems lack, or nullptr.
template <class Function>
Function* Kernel32Function(const char* name)
{
    const HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
    if (!kernel32) return nullptr;
    // Through a generic function pointer: FARPROC is declared without arguments.
    return reinterpret_cast<Function*>(reinterpret_cast<void (*)()>(::GetProcAddress(kernel32, name)));
}

}  // namespace

void RestrictDllSearch()
{
    const DWORD lastError = ::GetLastError();

    // Present from Windows 8, and on Windows 7 and Vista with their loader
    // update: the search of every later load by name is the system folder.
    auto* setDefaultDllDirectories = Kernel32Function<BOOL WINAPI(DWORD)>("SetDefaultDllDirectories");
    if (!setDefaultDllDirectories || !setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        // Without it the executable's folder stays first in the search; at
        // least the current folder leaves it.
        if (auto* setDllDirectory = Kernel32Function<BOOL WINAPI(LPCSTR)>("SetDllDirectoryA")) setDllDirectory("");
    }
    // SearchPath: the current folder after the system's folders, for good.
    if (auto* setSearchPathMode = Kernel32Function<BOOL WINAPI(DWORD)>("SetSearchPathMode"))
        setSearchPathMode(BASE_SEARCH_PATH_ENABLE_SAFE_SEARCHMODE | BASE_SEARCH_PATH_PERMANENT);

    ::SetLastError(lastError);
}

HMODULE LoadSystemLibrary(const char* name)
{
    if (HMODULE module = ::LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
    // A system without the flag refuses it as an invalid parameter: name the
    // file by its full path in the system folder instead, and let its own
    // dependencies be searched from there.
    if (::GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    char folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    const std::string path = std::string(folder, length) + '\\' + name;
    return ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
