/*
 * Builds a form from a layout, makes its window when it is first needed, and passes window
 * messages on to its controls. CreateFromLayout reads the properties and collects the controls in
 * controls_; showing the form then calls HandleNeeded, which makes the form's window and, in tab
 * order, those of the controls. Messages arrive at WindowProcThunk and go on to
 * HandleWindowMessage. The form owns the control objects, but the controls' windows belong to its
 * window, so DestroyHandle has to tell each control that its window is gone.
 */
#include "forms/Form.h"

#include "base/FormatText.h"
#include "base/Texts.h"
#include "forms/Application.h"
#include "forms/Layout.h"
#include "forms/WindowProc.h"

namespace {

// Reads each of `properties` into `control`; the first that it refuses
// (a value it cannot take, a property it does not have) ends the reading.
TError ReadProperties(TControl& control, const std::vector<TLayoutProperty>& properties, const TPublished& published)
{
    for (const TLayoutProperty& property : properties) YB_RETURN_IF_FAILED(control.ReadProperty(property, published));
    return {};
}

// Shows what a handler or a step returned, if it failed.
void ShowFailure(const TError& error)
{
    // Without an Application the failure is dropped.
    if (error && Application) Application->HandleError(error);
}

}  // namespace

TForm::TForm() = default;

// DestroyHandle still calls every control, so it has to run here, before the members are
// destroyed.
TForm::~TForm() { DestroyHandle(); }

// Nothing is stored in the form until the text has been found and parsed, so a failure in either
// step leaves the form as it was.
TError TForm::CreateFromResource(const char* resourceName, const TPublished& published)
{
    std::string_view text;
    YB_RETURN_IF_FAILED(LayoutResource(resourceName, text));
    TLayoutObject layout;
    YB_RETURN_IF_FAILED(ParseLayout(text, layout));
    return CreateFromLayout(layout, published);
}

TError TForm::CreateFromLayout(const TLayoutObject& layout, const TPublished& published)
{
    Name = layout.Name;
    className_ = layout.ClassName;
    YB_RETURN_IF_FAILED(ReadProperties(*this, layout.Properties, published));
    for (const TLayoutObject& object : layout.Children) {
        if (!object.Children.empty())
            return LayoutError(object.Line, FormatMessageText(kLayoutNoChildrenText, object.Name));
        // Looks only at the controls inserted so far, so the error names the line of the second
        // object, not the first.
        if (FindComponent(object.Name))
            return LayoutError(object.Line, FormatMessageText(kLayoutDuplicateNameText, object.Name));
        std::unique_ptr<TControl> control;
        YB_RETURN_IF_FAILED(MakeControl(object, control));
        control->Name = object.Name;
        control->SetParent(this);
        YB_RETURN_IF_FAILED(ReadProperties(*control, object.Properties, published));
        // Binding comes before the form takes ownership. When the field is of another class, Bind
        // has set it to null, so it does not point to the control destroyed on return.
        YB_RETURN_IF_FAILED(published.BindField(object, *control));
        YB_RETURN_IF_FAILED(InsertControl(std::move(control)));
    }
    // AfterConstruction makes the opposite test, so OldCreateOrder decides which of the two places
    // runs OnCreate. Here the controls are already inserted and their fields bound.
    if (OldCreateOrder) RunHandler(OnCreate);
    return {};
}

TError TForm::InsertControl(std::unique_ptr<TControl> control)
{
    control->SetParent(this);
    controls_.push_back(std::move(control));
    // Without a form window the control waits for HandleNeeded. With one it gets its window now,
    // and it stays in controls_ even if that fails.
    if (!handle_) return {};
    return controls_.back()->ParentHandleCreated(handle_.Get(), font_.Get());
}

TError TForm::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
    const std::string& name = property.Name;
    if (name == "Caption") return StringValue(property, caption_);
    if (name == "Color") return ColorValue(property, Color);
    if (name == "OldCreateOrder") return BooleanValue(property, OldCreateOrder);
    if (name == "Scaled") {
        // Sizes are pixels and are never scaled: only "off" is honoured.
        bool scaled = false;
        YB_RETURN_IF_FAILED(BooleanValue(property, scaled));
        return scaled ? BadValue(property) : TError();
    }
    if (name == "PixelsPerInch" || name == "TextHeight") {
        int madeAt = 0;  // what the layout was made at; nothing to do
        // The number is read and then discarded, so that a value which is not an integer is still
        // reported.
        return IntegerValue(property, madeAt);
    }
    if (name == "OnCreate") return HandlerValue(property, published, OnCreate);
    if (name == "OnShow") return HandlerValue(property, published, OnShow);
    // TControl would accept these two names, so they must be refused before the call to it below.
    if (name == "OnClick" || name == "Enabled") return NoSuchProperty(property);
    if (IsFontProperty(property)) return ReadFontProperty(Font, property);
    return TControl::ReadProperty(property, published);
}

void TForm::AfterConstruction()
{
    if (!OldCreateOrder) RunHandler(OnCreate);
}

void TForm::RunHandler(const TNotifyEvent& handler)
{
    // The failure is shown and not returned, so a failing OnCreate or OnShow does not stop the
    // form from being created or shown.
    if (handler) ShowFailure(handler(this));
}

TError TForm::RegisterWindowClass() const
{
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // Forms with the same class name share one registration; only the first of them registers it.
    if (::GetClassInfoExA(ModuleInstance(), className_.c_str(), &existing)) return {};

    // The class has no background brush: WM_ERASEBKGND paints with the form's own background_, so
    // forms that share a class can differ in colour.
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = &TForm::WindowProcThunk;
    windowClass.hInstance = ModuleInstance();
    windowClass.hIcon = Application ? Application->Icon() : nullptr;
    windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className_.c_str();
    if (!::RegisterClassExA(&windowClass)) return TErrorKind::Window;
    return {};
}

TError TForm::HandleNeeded()
{
    if (handle_) return {};
    if (className_.empty()) className_ = "TForm";
    YB_RETURN_IF_FAILED(RegisterWindowClass());
    // The font and the brush come before the windows: the controls are handed the font, and an
    // erase message needs the brush.
    font_ = CreateFontHandle(Font);
    background_.Reset(::CreateSolidBrush(ColorToRGB(Color)));

    // Sizeable frame, system menu, minimise and maximise boxes.
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    HWND owner = Application ? Application->Handle() : nullptr;
    HWND window = ::CreateWindowExA(0, className_.c_str(), caption_.c_str(), style, left_, top_, width_, height_,
                                    owner, nullptr, ModuleInstance(), this);
    if (!window) return TErrorKind::Window;
    // Messages sent during CreateWindowExA arrive while handle_ is still null, which is why
    // HandleWindowMessage works with its window argument.
    handle_.Reset(window);

    // Windows made in tab order get the z-order that Tab follows.
    // A form has a handful of controls: an insertion sort, stable as the
    // order of equal tab orders must be.
    std::vector<TControl*> inTabOrder;
    // Controls A, B, C, D with tab orders 2, 0, 1, 0 build up as A; B A; B C A; B D C A. The
    // strict comparison keeps D behind B.
    for (const auto& control : controls_) {
        TControl* const next = control.get();
        auto at = inTabOrder.end();
        while (at != inTabOrder.begin() && next->TabOrder() < (*(at - 1))->TabOrder()) --at;
        inTabOrder.insert(at, next);
    }
    for (TControl* control : inTabOrder) YB_RETURN_IF_FAILED(control->ParentHandleCreated(window, font_.Get()));
    return {};
}

// Clears the form pointer first, so that FromHandle gives null for the window while it is being
// destroyed. Afterwards handle_ is null, and HandleNeeded can make the windows again.
void TForm::DestroyHandle()
{
    if (!handle_) return;
    ::SetWindowLongPtrA(handle_.Get(), GWLP_USERDATA, 0);
    handle_.Reset();  // the controls' windows go with it
    for (const auto& control : controls_) control->ParentHandleDestroyed();
    focused_ = nullptr;
}

TError TForm::Show() { return SetVisible(true); }

void TForm::Hide() { static_cast<void>(SetVisible(false)); }  // hiding makes nothing: it cannot fail

// Closing only hides: the form and its window stay, and Show can bring them back. Closing the main
// form also ends the application.
void TForm::Close()
{
    Hide();
    if (Application && Application->MainForm() == this) Application->Terminate();
}

TError TForm::SetVisible(bool visible)
{
    // Showing a visible form does nothing, so OnShow does not run again.
    if (visible == visible_) return {};
    if (!visible) {
        visible_ = false;
        if (handle_) ::ShowWindow(handle_.Get(), SW_HIDE);
        return {};
    }
    // Set before OnShow runs. Otherwise a Hide or Close inside the handler would find the form
    // already hidden and return at once, and the window would be shown after all.
    visible_ = true;
    if (TError error = HandleNeeded()) {
        visible_ = false;  // no window to show
        return error;
    }
    RunHandler(OnShow);
    if (!visible_) return {};  // hidden or closed by OnShow
    if (Application && Application->MainForm() == this) Application->ShowHandle();
    ::ShowWindow(handle_.Get(), SW_SHOWNORMAL);
    return {};
}

TControl* TForm::FindComponent(std::string_view name) const
{
    for (const auto& control : controls_) {
        if (control->Name == name) return control.get();
    }
    return nullptr;
}

TControl* TForm::ControlFromHandle(HWND window) const
{
    // Controls without a window report null, so a null argument would match the first of them.
    if (!window) return nullptr;
    for (const auto& control : controls_) {
        if (control->WindowHandle() == window) return control.get();
    }
    return nullptr;
}

TForm* TForm::FromHandle(HWND window)
{
    // Other windows may keep anything in GWLP_USERDATA; only under this window procedure is it
    // read as a TForm pointer.
    if (!window ||
        ::GetWindowLongPtrA(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&TForm::WindowProcThunk)) {
        return nullptr;
    }
    return reinterpret_cast<TForm*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Gives the focus back to the control that had it when the form was deactivated, or to the first
// tab stop if that one is gone, disabled or hidden. If neither will do, the focus is left where it
// is.
void TForm::FocusControl(HWND window)
{
    HWND target = focused_;
    if (!target || !::IsWindowEnabled(target) || !::IsWindowVisible(target)) {
        target = ::GetNextDlgTabItem(window, nullptr, FALSE);
    }
    if (target && ::IsChild(window, target) && ::IsWindowEnabled(target)) {
        ::SetFocus(target);
    }
}

// Returns true when the key has been used up. A key is left alone when the focus is in a window
// outside this form.
bool TForm::DialogKey(const MSG& message)
{
    HWND window = handle_.Get();
    HWND focus = ::GetFocus();
    if (focus && focus != window && !::IsChild(window, focus)) return false;
    if (message.wParam == VK_TAB) {
        // A negative key state means that the key is down. Tab together with Ctrl or Alt is not
        // used for moving the focus.
        if (::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_MENU) < 0) return false;
        const BOOL backwards = ::GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE;
        // When the form itself has the focus, the search has no starting control and begins at the
        // end of the tab order that the direction calls for.
        if (HWND next = ::GetNextDlgTabItem(window, focus == window ? nullptr : focus, backwards)) {
            ::SetFocus(next);
        }
        return true;
    }
    if (message.wParam == VK_RETURN) {
        // Only the focused control may take Enter: the form has no default button.
        if (TControl* control = ControlFromHandle(focus)) return control->EnterKey();
    }
    return false;
}

LRESULT CALLBACK TForm::WindowProcThunk(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DispatchToOwner(window, message, wParam, lParam, &TForm::HandleWindowMessage);
}

LRESULT TForm::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:  // from a control's window: the control's own business; what its handler returns is shown
        if (TControl* control = ControlFromHandle(reinterpret_cast<HWND>(lParam))) {
            // A count and not a flag: a handler that runs its own message loop can let in a second
            // command before the first returns. It drops again before the failure is shown, so the
            // error box does not count as a running handler.
            ++handlersRunning_;
            const TError failure = control->Command(HIWORD(wParam));
            --handlersRunning_;
            ShowFailure(failure);
        }
        return 0;
    case WM_PAINT: {
        const TPaintDC dc(window);
        // Controls paint in the order they were inserted, so a later one draws over an earlier
        // one.
        for (const auto& control : controls_) control->Paint(dc.Get());
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT client;
        ::GetClientRect(window, &client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client, background_.Get());
        // Nonzero tells the system that the background has been erased.
        return 1;
    }
    case WM_CLOSE:
        // A close request that comes while InHandler() is true is dropped, not kept for later.
        if (!InHandler()) Close();
        return 0;
    case WM_ACTIVATE:
        // The child still has the focus at this point. Remembering it lets FocusControl return
        // there when the form is activated again.
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            if (focus && ::IsChild(window, focus)) focused_ = focus;
        }
        break;  // DefWindowProc gives the form the focus, which WM_SETFOCUS passes on
    case WM_SETFOCUS:
        FocusControl(window);
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off before the
        // comparison.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && Application && Application->MainForm() == this) {
            Application->Minimize();
            return 0;
        }
        break;
    case WM_WINDOWPOSCHANGED:
        // A minimised window reports a placeholder position, so the last real bounds are kept.
        // They are the outer bounds in screen coordinates, as CreateWindowExA takes them.
        if (!::IsIconic(window)) {
            RECT bounds;
            ::GetWindowRect(window, &bounds);
            left_ = bounds.left;
            top_ = bounds.top;
            width_ = bounds.right - bounds.left;
            height_ = bounds.bottom - bounds.top;
        }
        // DefWindowProcA must still see this message, because it sends WM_SIZE and WM_MOVE from
        // it.
        break;
    default:
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}
