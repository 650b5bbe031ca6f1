// Reading a parsed layout into controls: the values of properties, checked
// for their kind, and the control classes that a layout may name. Each
// refusal is a layout error (TErrorKind::Layout) naming the property's line.
#pragma once

#include <memory>
#include <string>

#include "base/Error.h"
#include "forms/Canvas.h"
#include "forms/FormLoader.h"

class TControl;
class TNotifyEvent;
class TPublished;

// "プロパティ %s の値が不正です" (the property's name) at its line.
TError BadValue(const TLayoutProperty& property);
// "プロパティ %s はありません": the property is none of the control's.
TError NoSuchProperty(const TLayoutProperty& property);

// Each reads the value of `property` into its last argument, or gives
// BadValue when it is not of the kind asked for.
TError IntegerValue(const TLayoutProperty& property, int& value);
TError StringValue(const TLayoutProperty& property, std::string& value);
// True or False.
TError BooleanValue(const TLayoutProperty& property, bool& value);
// An integer or a colour's name (clBlack, clWhite, clBtnFace, clWindowText,
// clWindow).
TError ColorValue(const TLayoutProperty& property, TColor& value);
// The handler of an event: an identifier naming one of `published`'s handlers.
TError HandlerValue(const TLayoutProperty& property, const TPublished& published, TNotifyEvent& value);

// True for a "Font.xxx" property, which ReadFontProperty takes.
bool IsFontProperty(const TLayoutProperty& property);
// Takes "Font.xxx" (Charset, Color, Height, Name, Style) into `font`;
// NoSuchProperty for any other.
TError ReadFontProperty(TFont& font, const TLayoutProperty& property);

// A new control of the class that `object` names (TButton, TImage); a
// layout error for any other.
TError MakeControl(const TLayoutObject& object, std::unique_ptr<TControl>& control);
