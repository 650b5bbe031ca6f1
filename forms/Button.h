// TButton: a push button; a click raises OnClick.
#pragma once

#include "base/Error.h"
#include "forms/Controls.h"

class TButton : public TWinControl {
public:
    // The class name that a layout gives a button.
    static constexpr char kLayoutClass[] = "TButton";

    TError ReadProperty(const TLayoutProperty& property, const TPublished& published) override;
    // BN_CLICKED clicks the button: the failure of OnClick.
    TError Command(WORD code) override;
    // Enter clicks the focused button (the form has no default button).
    bool EnterKey() override;

protected:
    HWND CreateHandle(HWND parent) override;
};
