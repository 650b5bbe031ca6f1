#include "Button.h"

#include "Layout.h"
#include "WindowProc.h"

bool TButton::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
    if (property.Name == "Caption") {
        caption_ = StringValue(property);
        return true;
    }
    return TWinControl::ReadProperty(property, published);
}

void TButton::Command(WORD code)
{
    if (code == BN_CLICKED) Click();
}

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
