/*
 * A push button backed by the system's BUTTON window: a mouse click and Enter both come back as a
 * BN_CLICKED notification, which the form hands to Command to run OnClick.
 */
#include "forms/Button.h"

#include "forms/Layout.h"
#include "forms/WindowProc.h"

TError TButton::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
    if (property.Name == "Caption") return StringValue(property, caption_);
    return TWinControl::ReadProperty(property, published);
}

TError TButton::Command(WORD code)
{
    if (code != BN_CLICKED) return {};
    return Click();
}

// Goes through the window instead of calling Click(), so the form counts the running handler and
// shows its failure.
bool TButton::EnterKey()
{
    ::SendMessageA(WindowHandle(), BM_CLICK, 0, 0);
    return true;
}

HWND TButton::CreateHandle(HWND parent)
{
    // Neither the default nor the cancel button: BS_PUSHBUTTON, and the form
    // has no default button.
    return ::CreateWindowExA(0, "BUTTON", caption_.c_str(), WindowStyle() | BS_PUSHBUTTON, left_, top_, width_,
                             height_, parent, nullptr, ModuleInstance(), nullptr);
}
