// TApplication: the program's one application object, with its message
// loop, its taskbar window and the standard error display; and the texts
// it derives (its title, the error display's text).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Error.h"
#include "base/FunctionRef.h"
#include "forms/Form.h"
#include "win/Handles.h"

//--- TApplication: the program's one application object

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Takes the title from the executable's name and makes the application
    // window, which owns the program's taskbar entry and its icon
    // "MAINICON"; TErrorKind::Window when the system refuses it.
    TError Initialize();

    // Constructs a form of class T (from `arguments`) and builds it from its
    // layout (ReadLayout); the application owns it, and it is stored in
    // `reference`. The first form made becomes the main form: its window is
    // made here. A form whose layout fails is given up (`reference` stays as
    // it was) and its failure returned. A first form whose window cannot be
    // made stays the application's but does not become the main form, and
    // that failure is returned too.
    template <class T, class... TArguments>
    TError CreateForm(T*& reference, TArguments&&... arguments)
    {
        auto form = std::make_unique<T>(std::forward<TArguments>(arguments)...);
        YB_RETURN_IF_FAILED(form->ReadLayout());
        T* made = form.get();
        forms_.push_back(std::move(form));
        reference = made;
        made->AfterConstruction();
        if (!mainForm_) {
            YB_RETURN_IF_FAILED(made->HandleNeeded());
            mainForm_ = made;
        }
        return {};
    }

    // Shows the main form and runs the message loop until the application is
    // terminated (closing the main form does that). A failure to show the
    // main form is shown, and the loop runs all the same.
    void Run();
    // Handles every message waiting in the queue, then returns.
    void ProcessMessages();
    // Handles one message, waiting for it if none is there.
    void HandleMessage();
    // Ends the message loop once the messages before the end are handled.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Minimises the application (the taskbar entry): the forms go with it.
    void Minimize();

    // The one handler of the program's failures: shows `error` with the
    // standard error display (or passes it to OnError); no failure, nothing.
    void HandleError(const TError& error);
    // The standard error display: a modal message box owned by the
    // application window, with the error icon and one OK button, the
    // application title as its caption and the failure's words
    // (ErrorMessage) as ErrorDisplayText gives them.
    void ShowError(const TError& error);
    // A modal message box owned by the application window; every other
    // window of the program is disabled while it is up.
    int MessageBox(const char* text, const char* caption, UINT flags);

    HWND Handle() const { return handle_.Get(); }
    const std::string& Title() const { return title_; }
    HICON Icon() const { return icon_; }
    TForm* MainForm() const { return mainForm_; }

    // When set, HandleError passes each failure here instead of showing it
    // (for programs that run without anyone to click OK). What it refers to
    // must live as long as the application.
    TFunctionRef<void(const TError& error)> OnError;

private:
    friend class TForm;

    bool ProcessMessage(MSG& message);
    bool IsKeyMessage(const MSG& message);
    void ShowHandle();
    // The messages of the application window, from WindowProcThunk.
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The window procedure of the application window's class: hands each
    // message to the application (DispatchToOwner).
    static LRESULT CALLBACK WindowProcThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::string title_;
    HICON icon_ = nullptr;  // not owned: a shared resource icon
    bool terminated_ = false;
    TForm* mainForm_ = nullptr;  // not owned: one of forms_
    TWindowHandle handle_;
    std::vector<std::unique_ptr<TForm>> forms_;  // released before handle_, which owns their windows
};

// The application object of the running program, while there is one.
extern TApplication* Application;

//--- Texts of the application object

// The application title for an executable path: the file name without its
// folder, cut at its first period, everything after its first byte
// lowercased ("C:\\x\\SETUP.exe" gives "Setup"). The folder ends at the last
// "\\" or ":" that is not the second byte of a double-byte character.
std::string ApplicationTitle(std::string_view modulePath);

// The text of the standard error display: `message`, with "." appended when
// it is not empty and its last character (a double-byte one by its lead
// byte) sorts after ".".
std::string ErrorDisplayText(std::string message);
