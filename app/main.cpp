// SETUP.exe: the game-patch updater. One copy at a time per logon session.
#include <windows.h>

#include "DllSearch.h"
#include "Forms.h"
#include "Unit1.h"

// Held from the start to the end of the process: a second copy sees the
// name and gives up. Closed by the system when the process ends.
HANDLE InstanceMutex = nullptr;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Before anything can load a DLL by name: the folder SETUP.exe was
    // started from may hold files named like system DLLs.
    RestrictDllSearch();

    InstanceMutex = ::CreateMutexA(nullptr, TRUE, "KSB_SETUP");
    if (::GetLastError() != 0) return 1;  // already running, or no mutex to be had

    {
        TApplication application;
        try {
            Application->Initialize();
            Application->CreateForm(Form1);
            Application->Run();
        } catch (...) {
            Application->HandleException();
        }
    }  // the window and the application window go here
    Form1 = nullptr;

    ::ReleaseMutex(InstanceMutex);
    return 0;
}
