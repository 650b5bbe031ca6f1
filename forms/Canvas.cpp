/*
 * Turns colours, fonts and brushes into GDI objects and draws with them on a DC that the canvas
 * does not own. Brush and Font are plain fields that callers may assign between drawing calls.
 * BrushHandle and FontHandle notice a change by comparing them with the copy the last handle was
 * made from, and make a new handle only then.
 */
#include "forms/Canvas.h"

#include "base/Texts.h"

COLORREF ColorToRGB(TColor color)
{
    // All eight top bits must be set: clBtnFace is 0xFF00000F and looks up index 15, while
    // clWhite, 0x00FFFFFF, passes through as it is.
    if ((color & clSystemColor) == clSystemColor) return ::GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color);
}

TFont DefaultFont()
{
    TFont font;
    if (::GetACP() == 932) {
        font.Name = kJapaneseFontName;
        font.Charset = SHIFTJIS_CHARSET;
        font.Height = -12;
    } else {
        font.Name = "MS Sans Serif";
        font.Charset = DEFAULT_CHARSET;
        font.Height = -11;
    }
    return font;
}

TGdiObject<HFONT> CreateFontHandle(const TFont& font)
{
    LOGFONTA log{};
    log.lfHeight = font.Height;
    log.lfWeight = (font.Style & fsBold) ? FW_BOLD : FW_NORMAL;
    log.lfItalic = (font.Style & fsItalic) ? TRUE : FALSE;
    log.lfUnderline = (font.Style & fsUnderline) ? TRUE : FALSE;
    log.lfStrikeOut = (font.Style & fsStrikeOut) ? TRUE : FALSE;
    log.lfCharSet = font.Charset;
    log.lfOutPrecision = OUT_DEFAULT_PRECIS;
    log.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    log.lfQuality = DEFAULT_QUALITY;
    log.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    // copy() writes no terminator. The zeroed structure supplies it, as at most 31 of the 32
    // characters are filled.
    font.Name.copy(log.lfFaceName, sizeof log.lfFaceName - 1);
    return TGdiObject<HFONT>(::CreateFontIndirectA(&log));
}

//--- TCanvas

void TCanvas::FillRect(const RECT& rect)
{
    ::FillRect(dc_, &rect, BrushHandle());
    Changed();
}

void TCanvas::TextOut(int x, int y, std::string_view text)
{
    const TSelectObject font(dc_, FontHandle());
    ::SetTextColor(dc_, ColorToRGB(Font.Color));
    if (Brush.Style == bsClear) {
        ::SetBkMode(dc_, TRANSPARENT);
    } else {
        ::SetBkMode(dc_, OPAQUE);
        ::SetBkColor(dc_, ColorToRGB(Brush.Color));
    }
    ::TextOutA(dc_, x, y, text.data(), static_cast<int>(text.size()));
    Changed();
}

HBRUSH TCanvas::BrushHandle()
{
    if (Brush.Style == bsClear) return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    // A default Brush equals the default brushMade_ before any brush exists, so the handle has to
    // be tested as well.
    if (!brush_ || !(brushMade_ == Brush)) {
        brush_.Reset(::CreateSolidBrush(ColorToRGB(Brush.Color)));
        brushMade_ = Brush;
    }
    return brush_.Get();
}

HFONT TCanvas::FontHandle()
{
    if (!font_ || !(fontMade_ == Font)) {
        font_ = CreateFontHandle(Font);
        fontMade_ = Font;
    }
    return font_.Get();
}

void TCanvas::Changed()
{
    if (OnChange) static_cast<void>(OnChange(nullptr));
}
