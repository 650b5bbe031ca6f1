// Reading a parsed layout into controls: the values of properties, checked
// for their kind, and the control classes that a layout may name. Each
// refusal is a layout error (EParserError) naming the property's line.
#pragma once

#include <memory>
#include <string>

#include "Canvas.h"
#include "FormLoader.h"

class TControl;

[[noreturn]] void ThrowBadValue(const TLayoutProperty& property);

int IntegerValue(const TLayoutProperty& property);
std::string StringValue(const TLayoutProperty& property);
// True or False.
bool BooleanValue(const TLayoutProperty& property);
// An integer or a colour's name (clBlack, clWhite, clBtnFace, clWindowText,
// clWindow).
TColor ColorValue(const TLayoutProperty& property);
// The name of a handler: an identifier.
std::string HandlerName(const TLayoutProperty& property);

// Takes "Font.xxx" (Charset, Color, Height, Name, Style) into `font`; false
// for any other property.
bool ReadFontProperty(TFont& font, const TLayoutProperty& property);

// A new control of the class that `object` names (TButton, TImage); a
// layout error for any other.
std::unique_ptr<TControl> MakeControl(const TLayoutObject& object);
