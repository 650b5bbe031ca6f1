// SETUP.exe: the game-patch updater. One copy at a time per logon session.
#include <windows.h>

#include "app/DllSearch.h"
#include "app/Unit1.h"
#include "base/Error.h"
#include "forms/Forms.h"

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
        // The start-up's own handler: a failure to make the application
        // window or the main form is shown, and the program ends without
        // running the loop.
        TError error = Application->Initialize();
        if (!error) error = Application->CreateForm(Form1);
        if (error) {
            Application->HandleError(error);
        } else {
            Application->Run();
        }
    }  // the window and the application window go here
    Form1 = nullptr;

    ::ReleaseMutex(InstanceMutex);
    return 0;
}
