// TButton: a push button; a click raises OnClick.
#pragma once

#include "Controls.h"

class TButton : public TWinControl {
public:
    bool ReadProperty(const TLayoutProperty& property, const TPublished& published) override;
    // BN_CLICKED clicks the button.
    void Command(WORD code) override;
    // Enter clicks the focused button (the form has no default button).
    bool EnterKey() override;

protected:
    HWND CreateHandle(HWND parent) override;
};
