/*
 * Runs a small form library on the ANSI Win32 API, from a parsed layout to the message loop.
 * CreateFromLayout fills a form and its controls without touching the screen; the first Show makes
 * the windows through HandleNeeded. From then on messages go from the loop through DispatchToOwner
 * to the WndProc of the object stored in the window, and from there to the handlers. Failures are
 * thrown, and the message dispatch, the loop and the creation and showing of a form catch them and
 * pass them to TApplication::HandleException. The global Application links the parts: Initialize
 * should come before the first Show, as forms take their owner window and icon from it.
 */
#include "Forms.h"

#include <algorithm>
#include <cstring>
#include <new>

// Not owned: set by the constructor of TApplication and cleared by its destructor if it still
// points to that object.
TApplication* Application = nullptr;

namespace {

constexpr const char kOutOfMemoryText[] = "メモリが不足しています";
constexpr const char kUnknownErrorText[] = "不明なエラーが発生しました";
constexpr const char kWindowErrorText[] = "ウィンドウを作成できません";
constexpr const char kBitmapErrorText[] = "ビットマップを作成できません";
constexpr const char kApplicationClass[] = "TApplication";
constexpr const char kMainIcon[] = "MAINICON";

HINSTANCE ModuleInstance() { return ::GetModuleHandleA(nullptr); }

// The window procedure of a class whose objects own their windows: the
// object arrives with WM_NCCREATE and stays in GWLP_USERDATA until
// WM_NCDESTROY. The message dispatch shows what a handler raises; nothing is
// let through the system's frames.
template <class TOwner>
LRESULT DispatchToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT (TOwner::*wndProc)(HWND, UINT, WPARAM, LPARAM))
{
    // The system sends a top-level window some messages, such as WM_GETMINMAXINFO, before
    // WM_NCCREATE; the pointer is still null then and they go to DefWindowProc.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<TOwner*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!owner) return ::DefWindowProcA(window, message, wParam, lParam);
    // Cleared before the call: the owner still gets this last message, but nothing that might come
    // after it.
    if (message == WM_NCDESTROY) ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    try {
        return (owner->*wndProc)(window, message, wParam, lParam);
    } catch (...) {
        if (Application) Application->HandleException();
        return 0;
    }
}

// Byte offsets of the characters of `text`, a double-byte character by its
// lead byte. A lead byte with nothing behind it counts as one character.
template <class Visit>
void ForEachCharacter(std::string_view text, Visit visit)
{
    // Steps over second bytes, which can look like ASCII: in Shift-JIS 表 is 0x95 0x5C, and 0x5C
    // alone is a backslash. Only the offset of 0x95 is visited.
    for (std::size_t i = 0; i < text.size();) {
        visit(i);
        const bool lead = ::IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size();
        i += lead ? 2 : 1;
    }
}

//--- Layout values

[[noreturn]] void ThrowBadValue(const TLayoutProperty& property)
{
    // Never returns, which is why the value readers below may end with a call to it instead of a
    // return.
    ThrowLayoutError(property.Line, "プロパティ " + property.Name + " の値が不正です");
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
    // Only the exact words True and False pass; 0, 1 and "true" fall through to the error.
    if (property.Value.Kind == TLayoutValue::vaIdent) {
        if (property.Value.Text == "True") return true;
        if (property.Value.Text == "False") return false;
    }
    ThrowBadValue(property);
}

struct TNamedValue {
    const char* Name;
    int Value;
};

// The colour names a layout may use, for Color and Font.Color alike; a name without a row here
// makes the layout fail.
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
    // A number is taken as it stands, without a look at the table.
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
    // Styles are bits, so their order does not matter and a repeated member changes nothing. One
    // unknown member fails the whole property.
    TFontStyles styles = 0;
    for (const std::string& member : property.Value.Set) {
        const auto found = std::find_if(std::begin(kFontStyles), std::end(kFontStyles),
                                        [&](const TNamedValue& named) { return member == named.Name; });
        if (found == std::end(kFontStyles)) ThrowBadValue(property);
        styles |= static_cast<TFontStyles>(found->Value);
    }
    return styles;
}

// "Font.xxx" of a form.
bool ReadFontProperty(TFont& font, const TLayoutProperty& property)
{
    const std::string& name = property.Name;
    if (name == "Font.Charset") {
        font.Charset = static_cast<BYTE>(NamedValue(property, kCharsets));
    } else if (name == "Font.Color") {
        font.Color = NamedValue(property, kColors);
    } else if (name == "Font.Height") {
        font.Height = IntegerValue(property);
    } else if (name == "Font.Name") {
        font.Name = StringValue(property);
    } else if (name == "Font.Style") {
        font.Style = FontStylesValue(property);
    } else {
        // False means only that the name is not a font property; a known name with a bad value
        // throws instead.
        return false;
    }
    return true;
}

// A control of the class the layout names.
std::unique_ptr<TControl> MakeControl(const TLayoutObject& object)
{
    // A class the layout may use needs a line here; one that has its own window must also be
    // handled where the form creates and destroys windows, which looks for TButton alone.
    if (object.ClassName == "TButton") return std::make_unique<TButton>();
    if (object.ClassName == "TImage") return std::make_unique<TImage>();
    ThrowLayoutError(object.Line, "クラス " + object.ClassName + " は使えません");
}

//--- Modality of the message boxes

// Disables the enabled, visible top-level windows of this thread except
// `keep` and enables them again when the scope ends.
class TTaskWindowsDisabler {
public:
    explicit TTaskWindowsDisabler(HWND keep) : keep_(keep)
    {
        ::EnumThreadWindows(::GetCurrentThreadId(), &Disable, reinterpret_cast<LPARAM>(this));
    }
    TTaskWindowsDisabler(const TTaskWindowsDisabler&) = delete;
    TTaskWindowsDisabler& operator=(const TTaskWindowsDisabler&) = delete;
    ~TTaskWindowsDisabler()
    {
        // A window may have been destroyed while the box was up, hence the IsWindow test.
        for (HWND window : disabled_) {
            if (::IsWindow(window)) ::EnableWindow(window, TRUE);
        }
    }

private:
    static BOOL CALLBACK Disable(HWND window, LPARAM self)
    {
        auto* disabler = reinterpret_cast<TTaskWindowsDisabler*>(self);
        // Windows that are already disabled are not recorded, so they stay disabled afterwards.
        // With one box opened over another, the inner scope leaves the windows of the outer one to
        // it.
        if (window != disabler->keep_ && ::IsWindowVisible(window) && ::IsWindowEnabled(window)) {
            try {
                // Recorded before it is disabled: if the vector cannot grow, the window is still
                // enabled and nothing is left locked. The exception must not leave a callback that
                // the system calls.
                disabler->disabled_.push_back(window);
            } catch (...) {
                return FALSE;  // out of memory: leave the rest alone
            }
            ::EnableWindow(window, FALSE);
        }
        return TRUE;
    }

    HWND keep_;                   // not owned
    std::vector<HWND> disabled_;  // not owned
};

}  // namespace

//--- Colours, fonts

COLORREF ColorToRGB(TColor color)
{
    // A system colour carries its index in the low byte: clWindow gives GetSysColor(COLOR_WINDOW).
    // The answer is the colour at the time of the call.
    if ((color & clSystemColor) == clSystemColor) return ::GetSysColor(color & 0xFF);
    return static_cast<COLORREF>(color);
}

TFont DefaultFont()
{
    TFont font;
    // Code page 932 is Japanese Shift-JIS. A negative height asks for the height of the characters
    // without the internal leading, a positive one for that of the whole cell.
    if (::GetACP() == 932) {
        font.Name = "ＭＳ Ｐゴシック";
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
    // Copies at most 31 bytes of the 32-byte field; the structure was zeroed, so the name stays
    // terminated even when it is cut.
    font.Name.copy(log.lfFaceName, sizeof log.lfFaceName - 1);
    return TGdiObject<HFONT>(::CreateFontIndirectA(&log));
}

//--- TCanvas

void TCanvas::FillRect(const RECT& rect)
{
    ::FillRect(dc_, &rect, BrushHandle());
    // Called after the drawing, so that whoever listens sees the finished picture; it is called
    // for a clear brush too, which paints nothing.
    Changed();
}

void TCanvas::TextOut(int x, int y, std::string_view text)
{
    const TSelectObject font(dc_, FontHandle());
    ::SetTextColor(dc_, ColorToRGB(Font.Color));
    // With a clear brush only the strokes are drawn; otherwise the cell behind each character is
    // filled with the brush colour.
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
    // A stock object, kept out of brush_ because it is not ours to delete.
    if (Brush.Style == bsClear) return static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH));
    // The brush is made again only when Brush differs from the copy it was made from, so code may
    // change Brush freely between calls. The handle stays with the canvas and is good until the
    // next change.
    if (!brush_ || !(brushMade_ == Brush)) {
        brush_.Reset(::CreateSolidBrush(ColorToRGB(Brush.Color)));
        brushMade_ = Brush;
    }
    return brush_.Get();
}

HFONT TCanvas::FontHandle()
{
    // The same cache as in BrushHandle: fontMade_ remembers what font_ was made from.
    if (!font_ || !(fontMade_ == Font)) {
        font_ = CreateFontHandle(Font);
        fontMade_ = Font;
    }
    return font_.Get();
}

void TCanvas::Changed()
{
    if (OnChange) OnChange();
}

//--- TPublished

TNotifyEvent TPublished::FindMethod(const std::string& name, int line) const
{
    // Names are compared exactly, case included. The line serves only the error message.
    for (const TMethodEntry& method : methods_) {
        if (method.Name == name) return method.Handler;
    }
    ThrowLayoutError(line, "メソッド " + name + " がありません");
}

void TPublished::BindField(const std::string& name, TControl& control, int line) const
{
    // A control without a field of its name is no error; it can still be reached through
    // FindComponent. Only a matching field that refuses the class of the control fails the layout.
    for (const TFieldEntry& field : fields_) {
        if (field.Name == name && !field.Bind(control)) {
            ThrowLayoutError(line, "フィールド " + name + " のクラスが違います");
        }
    }
}

//--- TControl

void TControl::SetBounds(int left, int top, int width, int height)
{
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    // Called twice, here for the old area and at the end for the new one, since Invalidate works
    // from the stored bounds.
    Invalidate();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    // For a form, WM_WINDOWPOSCHANGED arrives during this call and stores the bounds the system
    // really gave.
    if (HWND window = WindowHandle()) {
        ::SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Invalidate();
}

void TControl::SetCaption(std::string caption)
{
    caption_ = std::move(caption);
    // Without a window the text is only kept; the window is later created with it. SetEnabled
    // works the same way.
    if (HWND window = WindowHandle()) ::SetWindowTextA(window, caption_.c_str());
}

void TControl::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (HWND window = WindowHandle()) ::EnableWindow(window, enabled ? TRUE : FALSE);
}

void TControl::Click()
{
    // What the handler throws is not caught here: it goes up to the window procedure or whoever
    // else called.
    if (OnClick) OnClick(this);
}

void TControl::Invalidate() const
{
    // Only a control drawn by its form needs this. One with its own window, without a parent, or
    // on a form whose window does not exist yet is left alone.
    if (WindowHandle() || !parent_ || !parent_->HandleAllocated()) return;
    const RECT area{left_, top_, left_ + width_, top_ + height_};
    ::InvalidateRect(parent_->Handle(), &area, FALSE);
}

bool TControl::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
    // Writes the fields directly, not through the setters, so nothing reaches a window that
    // already exists. False tells the caller the name is unknown, and CreateFromLayout makes that
    // a layout error.
    const std::string& name = property.Name;
    if (name == "Left") {
        left_ = IntegerValue(property);
    } else if (name == "Top") {
        top_ = IntegerValue(property);
    } else if (name == "Width") {
        width_ = IntegerValue(property);
    } else if (name == "Height") {
        height_ = IntegerValue(property);
    } else if (name == "Enabled") {
        enabled_ = BooleanValue(property);
    } else if (name == "OnClick") {
        if (property.Value.Kind != TLayoutValue::vaIdent) ThrowBadValue(property);
        OnClick = published.FindMethod(property.Value.Text, property.Line);
    } else {
        return false;
    }
    return true;
}

//--- TButton

bool TButton::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
    // The button's own names come first and the rest goes to TControl, which does not know
    // Caption.
    if (property.Name == "Caption") {
        caption_ = StringValue(property);
    } else if (property.Name == "TabOrder") {
        tabOrder_ = IntegerValue(property);
    } else if (property.Name == "TabStop") {
        tabStop_ = BooleanValue(property);
    } else {
        return TControl::ReadProperty(property, published);
    }
    return true;
}

void TButton::CreateHandle(HWND parent, HFONT font)
{
    // Neither the default nor the cancel button: BS_PUSHBUTTON, and the form
    // has no default button.
    DWORD style = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;
    // GetNextDlgTabItem looks for this style, so a button without it is passed over by Tab and as
    // the first focus of the form.
    if (tabStop_) style |= WS_TABSTOP;
    if (!enabled_) style |= WS_DISABLED;
    // The button has no command number; the form knows a click by the window handle that comes
    // with it. The window goes with its parent, and the font is only lent, so the form must keep
    // it as long as the button lives.
    handle_ = ::CreateWindowExA(0, "BUTTON", caption_.c_str(), style, left_, top_, width_, height_, parent,
                                nullptr, ModuleInstance(), nullptr);
    if (!handle_) throw Exception(kWindowErrorText);
    ::SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

//--- TImage

TCanvas& TImage::Canvas()
{
    // The bitmap is made on first use, with the size the image has at that moment, and is kept
    // from then on.
    if (!canvas_) {
        // At least one pixel each way: for a zero size the system would give a monochrome bitmap.
        const int width = std::max(width_, 1);
        const int height = std::max(height_, 1);
        const TWindowDC screen(nullptr);
        // Made to match the screen, not the new memory DC, which starts with a monochrome bitmap
        // and would pass that format on.
        TGdiObject<HBITMAP> bitmap(::CreateCompatibleBitmap(screen.Get(), width, height));
        TMemoryDC dc(::CreateCompatibleDC(screen.Get()));
        // Both are checked while still local, so after a failure the members are unchanged and the
        // next call tries again.
        if (!bitmap || !dc) throw Exception(kBitmapErrorText);
        bitmap_ = std::move(bitmap);
        dc_ = std::move(dc);
        selection_.emplace(dc_.Get(), bitmap_.Get());
        bitmapWidth_ = width;
        bitmapHeight_ = height;
        const RECT all{0, 0, width, height};
        ::FillRect(dc_.Get(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));

        canvas_ = std::make_unique<TCanvas>(dc_.Get());
        // Drawing on the canvas thus asks for a repaint of the image's area. The function holds
        // this, so the image must stay at its address; the form keeps it behind a unique_ptr.
        canvas_->OnChange = [this] { Invalidate(); };
    }
    return *canvas_;
}

void TImage::Paint(HDC dc)
{
    // Otherwise the smaller of control and bitmap is copied: an image widened from 150 to 200
    // pixels still shows 150 and leaves the rest to the background.
    if (!dc_) return;  // no picture yet
    ::BitBlt(dc, left_, top_, std::min(width_, bitmapWidth_), std::min(height_, bitmapHeight_), dc_.Get(), 0, 0,
             SRCCOPY);
}

//--- TForm

TForm::TForm() = default;

// The window goes while the members still exist, before the controls and the font it uses are
// destroyed.
TForm::~TForm() { DestroyHandle(); }

void TForm::CreateFromResource(const char* resourceName, const TPublished& published)
{
    // The parsed tree is a temporary that lives until CreateFromLayout returns; what the form
    // keeps must be copied from it.
    CreateFromLayout(ParseLayout(LayoutResource(resourceName)), published);
}

void TForm::CreateFromLayout(const TLayoutObject& layout, const TPublished& published)
{
    Name = layout.Name;
    className_ = layout.ClassName;
    // The form's own properties come first, so OldCreateOrder is known by the end, when it decides
    // about OnCreate.
    for (const TLayoutProperty& property : layout.Properties) {
        if (!ReadProperty(property, published)) {
            ThrowLayoutError(property.Line, "プロパティ " + property.Name + " はありません");
        }
    }
    for (const TLayoutObject& object : layout.Children) {
        // Controls are one level deep: a button may not hold another control.
        if (!object.Children.empty()) ThrowLayoutError(object.Line, object.Name + " は部品を持てません");
        // FindComponent gives the first match only, so a second control of the same name could not
        // be found.
        if (FindComponent(object.Name)) ThrowLayoutError(object.Line, "名前 " + object.Name + " が重複しています");
        std::unique_ptr<TControl> control = MakeControl(object);
        control->Name = object.Name;
        control->parent_ = this;
        for (const TLayoutProperty& property : object.Properties) {
            if (!control->ReadProperty(property, published)) {
                ThrowLayoutError(property.Line, "プロパティ " + property.Name + " はありません");
            }
        }
        // Bound before OnCreate can run, so the handler may use the published fields.
        published.BindField(object.Name, *control, object.Line);
        controls_.push_back(std::move(control));
    }
    // AfterConstruction tests the opposite, so between them the handler runs in one place or the
    // other. Here the controls are complete but have no windows.
    if (OldCreateOrder) DoCreate();
}

bool TForm::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
    const std::string& name = property.Name;
    if (name == "Caption") {
        caption_ = StringValue(property);
    } else if (name == "Color") {
        Color = NamedValue(property, kColors);
    } else if (name == "OldCreateOrder") {
        OldCreateOrder = BooleanValue(property);
    } else if (name == "Scaled") {
        // Sizes are pixels and are never scaled: only "off" is honoured.
        if (BooleanValue(property)) ThrowBadValue(property);
    } else if (name == "PixelsPerInch" || name == "TextHeight") {
        // The value is dropped, but it must still be an integer.
        IntegerValue(property);  // what the layout was made at; nothing to do
    } else if (name == "OnCreate" || name == "OnShow") {
        if (property.Value.Kind != TLayoutValue::vaIdent) ThrowBadValue(property);
        (name == "OnCreate" ? OnCreate : OnShow) = published.FindMethod(property.Value.Text, property.Line);
    } else if (name == "OnClick" || name == "Enabled") {
        // Refused here because TControl::ReadProperty, which gets the names left over, would take
        // them.
        return false;
    } else if (ReadFontProperty(Font, property)) {
        return true;
    } else {
        return TControl::ReadProperty(property, published);
    }
    return true;
}

void TForm::AfterConstruction()
{
    // The counterpart of the test in CreateFromLayout; it has to be called after the layout has
    // been read.
    if (!OldCreateOrder) DoCreate();
}

void TForm::DoCreate()
{
    // A failure in the handler is shown and goes no further, so the form is kept and its creation
    // continues. DoShow does the same for OnShow.
    if (!OnCreate) return;
    try {
        OnCreate(this);
    } catch (...) {
        if (Application) Application->HandleException();
    }
}

void TForm::DoShow()
{
    if (!OnShow) return;
    try {
        OnShow(this);
    } catch (...) {
        if (Application) Application->HandleException();
    }
}

void TForm::RegisterWindowClass() const
{
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // Forms of one class share a window class, so a second form finds it registered and leaves it
    // as it is.
    if (::GetClassInfoExA(ModuleInstance(), className_.c_str(), &existing)) return;

    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    // No background brush is set for the class: each form fills its own background in
    // WM_ERASEBKGND.
    windowClass.lpfnWndProc = &TForm::WindowProc;
    windowClass.hInstance = ModuleInstance();
    windowClass.hIcon = Application ? Application->Icon() : nullptr;
    windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    windowClass.lpszClassName = className_.c_str();
    if (!::RegisterClassExA(&windowClass)) throw Exception(kWindowErrorText);
}

void TForm::HandleNeeded()
{
    if (handle_) return;
    // A form that was not built from a layout has no class name, and the window class needs one.
    if (className_.empty()) className_ = "TForm";
    RegisterWindowClass();
    // Made before the window, because the background brush is needed for erasing and the font by
    // the buttons below.
    font_ = CreateFontHandle(Font);
    background_.Reset(::CreateSolidBrush(ColorToRGB(Color)));

    // Sizeable frame, system menu, minimise and maximise boxes.
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    // An owned window has no taskbar entry of its own and is hidden when its owner is minimised;
    // Minimize relies on this.
    HWND owner = Application ? Application->Handle() : nullptr;
    HWND window = ::CreateWindowExA(0, className_.c_str(), caption_.c_str(), style, left_, top_, width_, height_,
                                    owner, nullptr, ModuleInstance(), this);
    if (!window) throw Exception(kWindowErrorText);
    // Messages sent during CreateWindowEx arrive before this line, while Handle() is still null;
    // WndProc therefore works with the window it is given.
    handle_.Reset(window);

    // Windows made in tab order get the z-order that Tab follows.
    std::vector<TButton*> buttons;
    for (const auto& control : controls_) {
        if (auto* button = dynamic_cast<TButton*>(control.get())) buttons.push_back(button);
    }
    // Stable, so buttons with the same TabOrder keep the order of the layout: the orders 1, 0, 0
    // create the second, the third, then the first.
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](const TButton* a, const TButton* b) { return a->TabOrder() < b->TabOrder(); });
    for (TButton* button : buttons) button->CreateHandle(window, font_.Get());
}

void TForm::DestroyHandle()
{
    if (!handle_) return;
    ::SetWindowLongPtrA(handle_.Get(), GWLP_USERDATA, 0);
    handle_.Reset();  // the controls' windows go with it
    // The system has destroyed the button windows with their parent. Their handles are cleared so
    // that a later SetCaption or SetEnabled does not use a dead one.
    for (const auto& control : controls_) {
        if (auto* button = dynamic_cast<TButton*>(control.get())) button->handle_ = nullptr;
    }
    focused_ = nullptr;
}

void TForm::Show() { SetVisible(true); }

void TForm::Hide() { SetVisible(false); }

void TForm::Close()
{
    // The form is hidden, not destroyed, so it can be shown again with its controls as they were.
    Hide();
    if (Application && Application->MainForm() == this) Application->Terminate();
}

void TForm::SetVisible(bool visible)
{
    if (visible == visible_) return;
    // Set before OnShow runs: a Show inside the handler then returns at once, and a Hide or Close
    // inside it is seen by the test below.
    visible_ = visible;
    if (!visible) {
        if (handle_) ::ShowWindow(handle_.Get(), SW_HIDE);
        return;
    }
    HandleNeeded();
    DoShow();
    if (!visible_) return;  // hidden or closed by OnShow
    // The application window, and with it the taskbar entry, appears only along with the main
    // form.
    if (Application && Application->MainForm() == this) Application->ShowHandle();
    ::ShowWindow(handle_.Get(), SW_SHOWNORMAL);
}

TControl* TForm::FindComponent(std::string_view name) const
{
    for (const auto& control : controls_) {
        if (control->Name == name) return control.get();
    }
    return nullptr;
}

TControl* TForm::ControlFromHandle(HWND window) const
{
    // Controls without a window report a null handle, so a null argument would match the first of
    // them.
    if (!window) return nullptr;
    for (const auto& control : controls_) {
        if (control->WindowHandle() == window) return control.get();
    }
    return nullptr;
}

TForm* TForm::FromHandle(HWND window)
{
    // GWLP_USERDATA of a foreign window may hold anything; the window procedure shows that the
    // value is a TForm. It is null before WM_NCCREATE and after DestroyHandle has cleared it.
    if (!window || ::GetWindowLongPtrA(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&TForm::WindowProc)) {
        return nullptr;
    }
    return reinterpret_cast<TForm*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

void TForm::FocusControl(HWND window)
{
    // Prefers the control that had the focus when the form was last deactivated; if there is none,
    // or it is hidden or disabled, the first tab stop is taken. Without a usable target the form
    // keeps the focus.
    HWND target = focused_;
    if (!target || !::IsWindowEnabled(target) || !::IsWindowVisible(target)) {
        target = ::GetNextDlgTabItem(window, nullptr, FALSE);
    }
    if (target && ::IsChild(window, target) && ::IsWindowEnabled(target)) {
        ::SetFocus(target);
    }
}

bool TForm::DialogKey(const MSG& message)
{
    HWND window = handle_.Get();
    HWND focus = ::GetFocus();
    // Keys meant for a window outside this form are left to the normal dispatch.
    if (focus && focus != window && !::IsChild(window, focus)) return false;
    if (message.wParam == VK_TAB) {
        // A negative state means the key is down. Tab together with Ctrl or Alt is not taken.
        if (::GetKeyState(VK_CONTROL) < 0 || ::GetKeyState(VK_MENU) < 0) return false;
        const BOOL backwards = ::GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE;
        // With the focus on the form itself the search starts from nothing and gives the first tab
        // stop.
        if (HWND next = ::GetNextDlgTabItem(window, focus == window ? nullptr : focus, backwards)) {
            ::SetFocus(next);
        }
        // Taken even when there is nowhere to go, so no button ever sees the key.
        return true;
    }
    if (message.wParam == VK_RETURN) {
        // The form has no default button: Enter clicks the focused button only.
        if (dynamic_cast<TButton*>(ControlFromHandle(focus))) {
            ::SendMessageA(focus, BM_CLICK, 0, 0);
            // The button answers BM_CLICK with WM_COMMAND to the form, so Enter ends in the same
            // Click as the mouse.
            return true;
        }
    }
    return false;
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DispatchToOwner(window, message, wParam, lParam, &TForm::WndProc);
}

LRESULT TForm::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            // The window handle in lParam names the sender; a command without one finds no control
            // and does nothing.
            if (TControl* control = ControlFromHandle(reinterpret_cast<HWND>(lParam))) control->Click();
        }
        return 0;
    case WM_PAINT: {
        const TPaintDC dc(window);
        // Goes in layout order, so of two overlapping images the later one lies on top.
        for (const auto& control : controls_) control->Paint(dc.Get());
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT client;
        ::GetClientRect(window, &client);
        ::FillRect(reinterpret_cast<HDC>(wParam), &client, background_.Get());
        // Non-zero tells the system that the background is done.
        return 1;
    }
    case WM_CLOSE:
        Close();
        // DefWindowProc must not see this message, as it would destroy the window that Close only
        // hides.
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = ::GetFocus();
            // While the form is being deactivated the focus is still on the old control, so this
            // is the moment to remember it for FocusControl.
            if (focus && ::IsChild(window, focus)) focused_ = focus;
        }
        break;  // DefWindowProc gives the form the focus, which WM_SETFOCUS passes on
    case WM_SETFOCUS:
        FocusControl(window);
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits itself, so they are masked off: 0xF022 is still
        // SC_MINIMIZE, 0xF020. The main form minimises the application window instead of itself,
        // and the forms it owns disappear with it.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && Application && Application->MainForm() == this) {
            Application->Minimize();
            return 0;
        }
        break;
    case WM_WINDOWPOSCHANGED:
        // A minimised window reports a place far off the screen, which must not replace the stored
        // bounds.
        if (!::IsIconic(window)) {
            RECT bounds;
            ::GetWindowRect(window, &bounds);
            left_ = bounds.left;
            top_ = bounds.top;
            width_ = bounds.right - bounds.left;
            height_ = bounds.bottom - bounds.top;
        }
        // DefWindowProc still has to run, since it sends WM_SIZE and WM_MOVE from this message.
        break;
    default:
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

//--- TApplication

TApplication::TApplication() { Application = this; }

TApplication::~TApplication()
{
    // Forms go first: their windows are owned by the application window and would be destroyed
    // with it, behind the backs of the forms. Application is still set while they are destroyed.
    forms_.clear();
    handle_.Reset();
    if (Application == this) Application = nullptr;
}

void TApplication::Initialize()
{
    // A second call does nothing.
    if (handle_) return;
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    title_ = ApplicationTitle(std::string_view(path, length));

    icon_ = ::LoadIconA(ModuleInstance(), kMainIcon);
    // A program without its own icon gets the standard one.
    if (!icon_) icon_ = ::LoadIconA(nullptr, IDI_APPLICATION);

    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    if (!::GetClassInfoExA(ModuleInstance(), kApplicationClass, &existing)) {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &TApplication::WindowProc;
        windowClass.hInstance = ModuleInstance();
        windowClass.hIcon = icon_;
        windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kApplicationClass;
        if (!::RegisterClassExA(&windowClass)) throw Exception(kWindowErrorText);
    }

    // A window without area in the middle of the screen: only its taskbar
    // entry is ever seen.
    HWND window = ::CreateWindowExA(0, kApplicationClass, title_.c_str(),
                                    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                                    ::GetSystemMetrics(SM_CXSCREEN) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                                    nullptr, nullptr, ModuleInstance(), this);
    if (!window) throw Exception(kWindowErrorText);
    handle_.Reset(window);
    ::SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    // Moving, sizing and maximising mean nothing for a window without area, so the menu of the
    // taskbar entry loses them.
    HMENU menu = ::GetSystemMenu(window, FALSE);
    ::DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
}

void TApplication::Run()
{
    // Without a main form nothing could end the loop in the usual way, so it is not started.
    if (!mainForm_) return;
    try {
        mainForm_->Show();
    } catch (...) {
        // The failure is shown and the loop starts all the same.
        HandleException();
    }
    // terminated_ is set when ProcessMessage takes WM_QUIT from the queue. A handler that is still
    // running finishes first.
    while (!terminated_) {
        try {
            HandleMessage();
        } catch (...) {
            HandleException();
        }
    }
}

void TApplication::ProcessMessages()
{
    MSG message;
    // Empties the queue without waiting, so a long handler can keep the windows alive. Other
    // handlers may run inside this call.
    while (ProcessMessage(message)) {
    }
}

void TApplication::HandleMessage()
{
    MSG message;
    // Sleeps only when the queue is empty, so the loop does not spin.
    if (!ProcessMessage(message)) ::WaitMessage();
}

// The quit message is given out only after the messages already posted, so those are still
// handled.
void TApplication::Terminate() { ::PostQuitMessage(0); }

void TApplication::Minimize()
{
    if (handle_) ::ShowWindow(handle_.Get(), SW_MINIMIZE);
}

bool TApplication::ProcessMessage(MSG& message)
{
    if (!::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
    if (message.message == WM_QUIT) {
        // Only noted here: Run sees it on its next round, even when the message was taken by
        // ProcessMessages inside a handler.
        terminated_ = true;
    } else if (!IsKeyMessage(message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
    }
    return true;
}

bool TApplication::IsKeyMessage(const MSG& message)
{
    if (message.message != WM_KEYDOWN || (message.wParam != VK_TAB && message.wParam != VK_RETURN)) return false;
    // The key goes to the focused button, so the form is looked up from the top-level window above
    // it. Windows that are no forms give null and keep their keys.
    TForm* form = TForm::FromHandle(::GetAncestor(message.hwnd, GA_ROOT));
    return form && form->DialogKey(message);
}

void TApplication::ShowHandle()
{
    // Shown without being activated. A minimised window counts as visible and is left as it is.
    if (handle_ && !::IsWindowVisible(handle_.Get())) ::ShowWindow(handle_.Get(), SW_SHOWNA);
}

void TApplication::HandleException() noexcept
{
    try {
        std::string message;
        try {
            // Throws the exception being handled once more to learn its type, so this method may
            // be called only from inside a catch block; elsewhere the program would end. The order
            // matters: std::bad_alloc is a std::exception and has to be caught before it.
            throw;
        } catch (const Exception& error) {
            message = error.Message();
        } catch (const std::bad_alloc&) {
            message = kOutOfMemoryText;
        } catch (const std::exception& error) {
            message = error.what();
        } catch (...) {
            message = kUnknownErrorText;
        }
        // A handler set by the program replaces the message box.
        if (OnException) {
            OnException(message);
        } else {
            ShowException(message);
        }
    } catch (...) {
        // Nothing is left to tell the user with.
    }
}

void TApplication::ShowException(std::string_view message)
{
    const std::string text = ErrorDisplayText(std::string(message));
    MessageBox(text.c_str(), title_.c_str(), MB_OK | MB_ICONERROR);
}

int TApplication::MessageBox(const char* text, const char* caption, UINT flags)
{
    // Remembered because the box takes the activation away.
    HWND active = ::GetActiveWindow();
    int result = 0;
    {
        // The scope ends before SetActiveWindow below, so the window is enabled again when it is
        // activated. The application window is left out, since MessageBox disables and enables its
        // owner itself.
        const TTaskWindowsDisabler disabled(handle_.Get());
        result = ::MessageBoxA(handle_.Get(), text, caption, flags);
    }
    if (active && ::IsWindow(active)) ::SetActiveWindow(active);
    return result;
}

LRESULT CALLBACK TApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DispatchToOwner(window, message, wParam, lParam, &TApplication::WndProc);
}

LRESULT TApplication::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Worked out before the message is handled, as restoring or closing may change it.
    const bool mainFormShown = mainForm_ && mainForm_->Visible() && mainForm_->HandleAllocated();
    switch (message) {
    case WM_CLOSE:  // from the taskbar entry
        if (mainForm_) mainForm_->Close();
        // The application window stays; it is destroyed with TApplication, after the loop.
        return 0;
    case WM_SETFOCUS:
        // The application window has nothing to type into, so it hands the focus on, except while
        // a message box keeps the main form disabled.
        if (mainFormShown && ::IsWindowEnabled(mainForm_->Handle())) ::SetFocus(mainForm_->Handle());
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            const LRESULT result = ::DefWindowProcA(window, message, wParam, lParam);
            // Comes after DefWindowProc, which brings the owned forms back to the screen; only
            // then can the main form be activated.
            if (mainFormShown) ::SetActiveWindow(mainForm_->Handle());
            return result;
        }
        break;
    default:
        break;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

//--- Texts

std::string ApplicationTitle(std::string_view modulePath)
{
    // For C:\TOOLS\UPDATER.EXE the last separator is at 8, so the name starts at 9. The cut at the
    // first period leaves UPDATER, and lowering from the second byte on gives Updater.
    std::size_t nameStart = 0;
    ForEachCharacter(modulePath, [&](std::size_t at) {
        if (modulePath[at] == '\\' || modulePath[at] == ':') nameStart = at + 1;
    });
    std::string title(modulePath.substr(nameStart));
    // No second byte of a double-byte character is a period (all are 0x40 or above).
    if (const std::size_t period = title.find('.'); period != std::string::npos) title.resize(period);
    // A name of one byte or none has nothing left to lower.
    if (title.size() > 1) ::CharLowerBuffA(title.data() + 1, static_cast<DWORD>(title.size() - 1));
    return title;
}

std::string ErrorDisplayText(std::string message)
{
    if (message.empty()) return message;
    std::size_t last = 0;
    // Ends on the start of the last character, so its second byte is never compared by itself.
    ForEachCharacter(message, [&](std::size_t at) { last = at; });
    // Adds a period when the last character sorts after one: "Not found" becomes "Not found.",
    // while "Done." and "Done!" stay. A question mark sorts after it and gets one too, as does a
    // double-byte character. The casts keep bytes from 0x80 up from being negative.
    if (static_cast<unsigned char>(message[last]) > static_cast<unsigned char>('.')) message += '.';
    return message;
}

//--- Message dialogs

namespace {

// While a message dialog is being made, moves it to the middle of the
// screen when it is first activated, before it is drawn.
class TScreenCentring {
public:
    // The hook covers this thread only. If it cannot be set, the dialog simply appears where the
    // system puts it.
    TScreenCentring() : hook_(::SetWindowsHookExA(WH_CBT, &TScreenCentring::Hook, nullptr, ::GetCurrentThreadId()))
    {
        active_ = this;
    }
    ~TScreenCentring()
    {
        // Cleared without restoring an earlier value, so only one such object may exist at a time.
        active_ = nullptr;
        if (hook_) ::UnhookWindowsHookEx(hook_);
    }
    TScreenCentring(const TScreenCentring&) = delete;
    TScreenCentring& operator=(const TScreenCentring&) = delete;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        TScreenCentring* self = active_;
        // done_ limits the move to the first activation; a dialog the user has dragged elsewhere
        // stays there when activated again.
        if (code == HCBT_ACTIVATE && self && !self->done_) {
            HWND window = reinterpret_cast<HWND>(wParam);
            char className[16] = {};
            ::GetClassNameA(window, className, sizeof className);
            if (std::strcmp(className, "#32770") == 0) {  // the dialog box class
                RECT bounds;
                ::GetWindowRect(window, &bounds);
                // Half of what remains lies on each side: a box of 400 by 200 on a screen of 1920
                // by 1080 goes to 760, 440.
                const int width = bounds.right - bounds.left;
                const int height = bounds.bottom - bounds.top;
                ::SetWindowPos(window, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                               (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                self->done_ = true;
            }
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }

    // The system passes no pointer of ours to a hook, so the object is found through this one.
    static inline TScreenCentring* active_ = nullptr;
    HHOOK hook_;
    bool done_ = false;
};

}  // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons, long)
{
    struct TKind {
        const char* Caption;
        UINT Icon;
    };
    // Indexed by type, so the rows must stand in the order of TMsgDlgType.
    static constexpr TKind kinds[] = {
        {"警告", MB_ICONWARNING},
        {"エラー", MB_ICONERROR},
        {"情報", MB_ICONINFORMATION},
        {"確認", MB_ICONQUESTION},
    };
    const TKind& kind = kinds[type];
    // Must live until MessageBox returns, as the dialog is activated inside that call.
    const TScreenCentring centred;
    // Needs a living TApplication. The buttons asked for are not looked at: there is just OK.
    return Application->MessageBox(text.c_str(), kind.Caption, MB_OK | kind.Icon);
}
