#include "Layout.h"

#include <algorithm>
#include <iterator>

#include "Button.h"
#include "Image.h"
#include "Texts.h"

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
int NamedValue(const TLayoutProperty& property, const TNamedValue (&names)[N])
{
    if (property.Value.Kind == TLayoutValue::vaInteger) return property.Value.Integer;
    if (property.Value.Kind == TLayoutValue::vaIdent) {
        for (const TNamedValue& named : names) {
            if (property.Value.Text == named.Name) return named.Value;
        }
    }
    ThrowBadValue(property);
}

TFontStyles FontStylesValue(const TLayoutProperty& property)
{
    if (property.Value.Kind != TLayoutValue::vaSet) ThrowBadValue(property);
    TFontStyles styles = 0;
    for (const std::string& member : property.Value.Set) {
        const auto found = std::find_if(std::begin(kFontStyles), std::end(kFontStyles),
                                        [&](const TNamedValue& named) { return member == named.Name; });
        if (found == std::end(kFontStyles)) ThrowBadValue(property);
        styles |= static_cast<TFontStyles>(found->Value);
    }
    return styles;
}

}  // namespace

[[noreturn]] void ThrowBadValue(const TLayoutProperty& property)
{
    ThrowLayoutError(property.Line, FormatMessageText(kLayoutBadValueText, property.Name));
}

int IntegerValue(const TLayoutProperty& property)
{
    if (property.Value.Kind != TLayoutValue::vaInteger) ThrowBadValue(property);
    return property.Value.Integer;
}

std::string StringValue(const TLayoutProperty& property)
{
    if (property.Value.Kind != TLayoutValue::vaString) ThrowBadValue(property);
    return property.Value.Text;
}

bool BooleanValue(const TLayoutProperty& property)
{
    if (property.Value.Kind == TLayoutValue::vaIdent) {
        if (property.Value.Text == "True") return true;
        if (property.Value.Text == "False") return false;
    }
    ThrowBadValue(property);
}

TColor ColorValue(const TLayoutProperty& property) { return NamedValue(property, kColors); }

std::string HandlerName(const TLayoutProperty& property)
{
    if (property.Value.Kind != TLayoutValue::vaIdent) ThrowBadValue(property);
    return property.Value.Text;
}

bool ReadFontProperty(TFont& font, const TLayoutProperty& property)
{
    const std::string& name = property.Name;
    if (name == "Font.Charset") {
        font.Charset = static_cast<BYTE>(NamedValue(property, kCharsets));
    } else if (name == "Font.Color") {
        font.Color = ColorValue(property);
    } else if (name == "Font.Height") {
        font.Height = IntegerValue(property);
    } else if (name == "Font.Name") {
        font.Name = StringValue(property);
    } else if (name == "Font.Style") {
        font.Style = FontStylesValue(property);
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<TControl> MakeControl(const TLayoutObject& object)
{
    if (object.ClassName == "TButton") return std::make_unique<TButton>();
    if (object.ClassName == "TImage") return std::make_unique<TImage>();
    ThrowLayoutError(object.Line, FormatMessageText(kLayoutNoClassText, object.ClassName));
}
