/*
 * Turns the properties of a parsed layout into typed values for controls and fonts, and class
 * names into new controls. The readers check a value's kind before they copy it out; names of
 * colours, charsets and font styles are looked up in the tables below by exact spelling. Refused
 * values go through BadValue and unknown font properties through NoSuchProperty, so that the error
 * carries the property's line and name.
 */
#include "forms/Layout.h"

#include <algorithm>
#include <iterator>

#include "base/FormatText.h"
#include "base/Texts.h"
#include "forms/Button.h"
#include "forms/Controls.h"
#include "forms/Image.h"

namespace {

struct TNamedValue {
    const char* Name;
    int Value;
};

constexpr TNamedValue kColors[] = {
    {"clBlack", clBlack},         {"clWhite", clWhite},
    {"clBtnFace", clBtnFace},     {"clWindowText", clWindowText},
    {"clWindow", clSystemColor | COLOR_WINDOW},
};

constexpr TNamedValue kCharsets[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
};

constexpr TNamedValue kFontStyles[] = {
    {"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline}, {"fsStrikeOut", fsStrikeOut},
};

// An integer, or one of `names`.
template <std::size_t N>
TError NamedValue(const TLayoutProperty& property, const TNamedValue (&names)[N], int& value)
{
    // An integer is taken as it stands, whether or not the table has it, so a layout can give a
    // colour or charset that has no name here.
    if (property.Value.Kind == TLayoutValue::vaInteger) {
        value = property.Value.Integer;
        return {};
    }
    if (property.Value.Kind == TLayoutValue::vaIdent) {
        for (const TNamedValue& named : names) {
            if (property.Value.Text == named.Name) {
                value = named.Value;
                return {};
            }
        }
    }
    return BadValue(property);
}

TError FontStylesValue(const TLayoutProperty& property, TFontStyles& styles)
{
    if (property.Value.Kind != TLayoutValue::vaSet) return BadValue(property);
    // Cleared first, so an empty set gives no styles; the flags are then ORed, and fsBold with
    // fsItalic yields both. When a member is unknown, the styles before it stay in `styles`.
    styles = 0;
    for (const std::string& member : property.Value.Set) {
        const auto found = std::find_if(std::begin(kFontStyles), std::end(kFontStyles),
                                        [&](const TNamedValue& named) { return member == named.Name; });
        if (found == std::end(kFontStyles)) return BadValue(property);
        styles |= static_cast<TFontStyles>(found->Value);
    }
    return {};
}

}  // namespace

TError BadValue(const TLayoutProperty& property)
{
    return LayoutError(property.Line, FormatMessageText(kLayoutBadValueText, property.Name));
}

TError NoSuchProperty(const TLayoutProperty& property)
{
    return LayoutError(property.Line, FormatMessageText(kLayoutNoPropertyText, property.Name));
}

TError IntegerValue(const TLayoutProperty& property, int& value)
{
    if (property.Value.Kind != TLayoutValue::vaInteger) return BadValue(property);
    value = property.Value.Integer;
    return {};
}

TError StringValue(const TLayoutProperty& property, std::string& value)
{
    if (property.Value.Kind != TLayoutValue::vaString) return BadValue(property);
    value = property.Value.Text;
    return {};
}

TError BooleanValue(const TLayoutProperty& property, bool& value)
{
    if (property.Value.Kind == TLayoutValue::vaIdent) {
        // Case matters: "true" is refused, and so is an integer 1 by the test of the kind above.
        if (property.Value.Text == "True" || property.Value.Text == "False") {
            value = property.Value.Text == "True";
            return {};
        }
    }
    return BadValue(property);
}

TError ColorValue(const TLayoutProperty& property, TColor& value) { return NamedValue(property, kColors, value); }

TError HandlerValue(const TLayoutProperty& property, const TPublished& published, TNotifyEvent& value)
{
    if (property.Value.Kind != TLayoutValue::vaIdent) return BadValue(property);
    // `published` resolves the identifier, and its error, if there is one, is returned unchanged.
    return published.FindMethod(property.Value.Text, property.Line, value);
}

// The dot is part of the test: a property called plain "Font" or "FontSize" does not match.
bool IsFontProperty(const TLayoutProperty& property) { return property.Name.starts_with("Font."); }

TError ReadFontProperty(TFont& font, const TLayoutProperty& property)
{
    const std::string& name = property.Name;
    if (name == "Font.Charset") {
        // NamedValue writes an int, so the charset goes through a local before it is narrowed to
        // the font's BYTE; on failure the font keeps the charset it had.
        int charset = 0;
        YB_RETURN_IF_FAILED(NamedValue(property, kCharsets, charset));
        font.Charset = static_cast<BYTE>(charset);
        return {};
    }
    if (name == "Font.Color") return ColorValue(property, font.Color);
    if (name == "Font.Height") return IntegerValue(property, font.Height);
    if (name == "Font.Name") return StringValue(property, font.Name);
    if (name == "Font.Style") return FontStylesValue(property, font.Style);
    return NoSuchProperty(property);
}

TError MakeControl(const TLayoutObject& object, std::unique_ptr<TControl>& control)
{
    if (object.ClassName == TButton::kLayoutClass) {
        control = std::make_unique<TButton>();
    } else if (object.ClassName == TImage::kLayoutClass) {
        control = std::make_unique<TImage>();
    } else {
        // `control` is left as it was when the class is unknown.
        return LayoutError(object.Line, FormatMessageText(kLayoutNoClassText, object.ClassName));
    }
    return {};
}
