// Colours, fonts and brushes, and TCanvas: drawing on a DC with the current
// brush and font.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "forms/Object.h"
#include "win/Handles.h"

//--- Colours

// 0x00BBGGRR, or clSystemColor with a COLOR_xxx index in the low byte.
using TColor = std::int32_t;
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
inline constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

inline TColor ColorFromRGB(int red, int green, int blue)
{
    return static_cast<TColor>(RGB(red, green, blue));
}

// The RGB value of `color`; a system colour is looked up now.
COLORREF ColorToRGB(TColor color);

//--- Fonts and brushes

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;  // TFontStyle bits

struct TFont {
    std::string Name;
    BYTE Charset = DEFAULT_CHARSET;
    int Height = 0;  // negative: character height; positive: cell height (pixels)
    TColor Color = clWindowText;
    TFontStyles Style = 0;
    bool operator==(const TFont&) const = default;
};

// The font a new canvas or form starts with: "ＭＳ Ｐゴシック" with
// SHIFTJIS_CHARSET where the system's code page is Shift-JIS, otherwise
// "MS Sans Serif" with DEFAULT_CHARSET.
TFont DefaultFont();

// A GDI font made from `font`.
TGdiObject<HFONT> CreateFontHandle(const TFont& font);

enum TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    bool operator==(const TBrush&) const = default;
};

//--- TCanvas: drawing on a DC with the current brush and font

class TCanvas {
public:
    explicit TCanvas(HDC dc) : dc_(dc) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBrush Brush;
    TFont Font = DefaultFont();
    // Raised after each drawing operation, with no sender. Drawing has no
    // caller to hand a failure to: the handler's result is not looked at.
    TNotifyEvent OnChange;

    // Fills `rect` (right and bottom edges excluded) with the brush; a clear
    // brush paints nothing.
    void FillRect(const RECT& rect);
    // Draws `text` with its top left corner at (x, y) in the font's colour;
    // with a clear brush the background shows through, otherwise the
    // brush's colour is behind the text.
    void TextOut(int x, int y, std::string_view text);

    HDC Handle() const { return dc_; }

private:
    HBRUSH BrushHandle();
    HFONT FontHandle();
    void Changed();

    HDC dc_;  // not owned
    TBrush brushMade_;
    TGdiObject<HBRUSH> brush_;  // made from brushMade_; never selected into dc_
    TFont fontMade_;
    TGdiObject<HFONT> font_;  // made from fontMade_; selected only while drawing text
};
