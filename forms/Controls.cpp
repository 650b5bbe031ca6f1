#include "Controls.h"

#include "Form.h"
#include "Layout.h"
#include "Texts.h"

//--- TPublished

TNotifyEvent TPublished::FindMethod(const std::string& name, int line) const
{
    for (const TEntry& method : entries_) {
        if (!method.Bind && method.Name == name) return method.Handler;
    }
    ThrowLayoutError(line, FormatMessageText(kLayoutNoMethodText, name));
}

void TPublished::BindField(const std::string& name, TControl& control, int line) const
{
    for (const TEntry& field : entries_) {
        if (field.Bind && field.Name == name && !field.Bind(field.Field, control)) {
            ThrowLayoutError(line, FormatMessageText(kLayoutFieldClassText, name));
        }
    }
}

//--- TControl

void TControl::SetBounds(int left, int top, int width, int height)
{
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    Invalidate();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    if (HWND window = WindowHandle()) {
        ::SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    Invalidate();
}

void TControl::SetCaption(std::string caption)
{
    caption_ = std::move(caption);
    if (HWND window = WindowHandle()) ::SetWindowTextA(window, caption_.c_str());
}

void TControl::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (HWND window = WindowHandle()) ::EnableWindow(window, enabled ? TRUE : FALSE);
}

void TControl::Click()
{
    if (OnClick) OnClick(this);
}

void TControl::Invalidate() const
{
    if (WindowHandle() || !parent_ || !parent_->HandleAllocated()) return;
    const RECT area{left_, top_, left_ + width_, top_ + height_};
    ::InvalidateRect(parent_->Handle(), &area, FALSE);
}

bool TControl::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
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
        OnClick = published.FindMethod(HandlerName(property), property.Line);
    } else {
        return false;
    }
    return true;
}

//--- TWinControl

bool TWinControl::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
    if (property.Name == "TabOrder") {
        tabOrder_ = IntegerValue(property);
    } else if (property.Name == "TabStop") {
        tabStop_ = BooleanValue(property);
    } else {
        return TControl::ReadProperty(property, published);
    }
    return true;
}

void TWinControl::ParentHandleCreated(HWND parent, HFONT font)
{
    handle_ = CreateHandle(parent);
    if (!handle_) throw Exception(kWindowErrorText);
    ::SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

DWORD TWinControl::WindowStyle() const
{
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (tabStop_) style |= WS_TABSTOP;
    if (!enabled_) style |= WS_DISABLED;
    return style;
}
