// TForm: a top-level window with its controls, built from its layout.
//
// A form is built, right after its construction, from the layout resource
// named after its class ("TFORM1" for TForm1; ReadLayout): the layout sets
// its own properties, creates its controls, points the form's published
// fields at them and hooks the published handlers to their events. With
// OldCreateOrder on, the creation handler runs right there, before the
// screen window exists. Handlers return their failures; whoever called them
// (creation, showing, the message dispatch) shows them with the standard
// error display (TApplication::HandleError) and goes on.
//
// The form knows its controls only as TControl: it makes their windows, tells
// them when its window goes, and passes each control its own WM_COMMAND
// notifications and the Enter key.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"
#include "forms/Canvas.h"
#include "forms/Controls.h"
#include "forms/FormLoader.h"
#include "win/Handles.h"

//--- TForm: a top-level window with its controls

class TForm : public TControl {
public:
    TForm();
    ~TForm() override;

    TFont Font = DefaultFont();  // also the font of the windowed controls
    TColor Color = clBtnFace;
    // On: OnCreate runs as soon as the layout is read (ReadLayout).
    // Off: it runs once the form is built (TApplication::CreateForm).
    bool OldCreateOrder = false;
    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;

    // Builds the form from its layout: a form class calls CreateFromResource
    // (or CreateFromLayout) here with its published fields and handlers.
    // TApplication::CreateForm calls it once, right after construction, and
    // gives the form up when it fails; a form made otherwise is built by
    // calling it. The default reads nothing.
    virtual TError ReadLayout() { return {}; }

    // The class named by the layout; also the window class of the form.
    const std::string& ClassName() const { return className_; }

    HWND Handle() const { return handle_.Get(); }
    HWND WindowHandle() const override { return handle_.Get(); }
    bool HandleAllocated() const { return static_cast<bool>(handle_); }
    // Makes the screen window and the windows of the controls, if not yet
    // there; TErrorKind::Window when the system refuses one. The window is
    // owned by the application window.
    TError HandleNeeded();

    bool Visible() const { return visible_; }
    // Makes the window if needed (its failure is returned, and the form stays
    // hidden), runs OnShow (a failure in it is shown and the window is shown
    // all the same) and shows the window, unless OnShow has hidden or closed
    // the form: then it never appears on the screen.
    TError Show();
    void Hide();
    // Hides the form; closing the main form ends the application.
    void Close();
    // A control's handler is running (a click): a close request that
    // reaches the window meanwhile (WM_CLOSE, sent while the handler looks
    // at the queue) is ignored, so that the handler's work is never cut off
    // under it. The handler itself may still Close().
    bool InHandler() const { return handlersRunning_ != 0; }

    // The control named `name`, or null.
    TControl* FindComponent(std::string_view name) const;

    // The form of one of this program's form windows, or null.
    static TForm* FromHandle(HWND window);

    TError ReadProperty(const TLayoutProperty& property, const TPublished& published) override;

protected:
    // Builds the form from the layout resource `resourceName` (RT_RCDATA):
    // TErrorKind::ResourceNotFound when there is none, TErrorKind::Layout
    // for a layout it cannot take.
    TError CreateFromResource(const char* resourceName, const TPublished& published);
    // The same from a parsed layout.
    TError CreateFromLayout(const TLayoutObject& layout, const TPublished& published);
    // Puts `control` on the form, which owns it from now on; when the form's
    // window exists, the control's own window is made at once (its failure
    // is returned; the control stays, without a window).
    TError InsertControl(std::unique_ptr<TControl> control);

private:
    friend class TApplication;

    void AfterConstruction();
    // Runs OnCreate or OnShow, if set; its failure is shown, not passed on.
    void RunHandler(const TNotifyEvent& handler);
    TError SetVisible(bool visible);
    void DestroyHandle();
    TError RegisterWindowClass() const;
    TControl* ControlFromHandle(HWND window) const;
    void FocusControl(HWND window);
    // Tab and Enter, which the loop gives the form before dispatching them;
    // true when the key was taken.
    bool DialogKey(const MSG& message);

    // The messages of the form's window, from WindowProcThunk.
    LRESULT HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The window procedure of the forms' window classes: hands each message
    // to the form that owns the window (DispatchToOwner).
    static LRESULT CALLBACK WindowProcThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::string className_;
    bool visible_ = false;
    int handlersRunning_ = 0;  // controls' handlers under way (see InHandler)
    HWND focused_ = nullptr;  // not owned: the control that had the focus last
    std::vector<std::unique_ptr<TControl>> controls_;
    TGdiObject<HFONT> font_;          // made from Font for the controls
    TGdiObject<HBRUSH> background_;   // made from Color
    TWindowHandle handle_;            // released first, in the destructor
};
