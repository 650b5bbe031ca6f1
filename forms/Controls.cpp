/*
 * Resolves a layout's names to a form's fields and handlers, and keeps the state that controls
 * share. A property goes up the class chain: each class takes the names it knows and passes the
 * rest to its base, until TControl refuses what is left. Reading a property only stores a value,
 * which the window picks up when it is made; the setters also update a window that already exists.
 */
#include "forms/Controls.h"

#include "base/FormatText.h"
#include "base/Texts.h"
#include "forms/Form.h"
#include "forms/Layout.h"

//--- TPublished

TError TPublished::FindMethod(const std::string& name, int line, TNotifyEvent& handler) const
{
    for (const TEntry& method : entries_) {
        // An entry with Bind set is a field, so a field of the same name is never taken for a
        // handler.
        if (!method.Bind && method.Name == name) {
            handler = method.Handler;
            return {};
        }
    }
    return LayoutError(line, FormatMessageText(kLayoutNoMethodText, name));
}

TError TPublished::BindField(const TLayoutObject& object, TControl& control) const
{
    for (const TEntry& field : entries_) {
        // The name is compared before Bind is called, because Bind writes to the field even when
        // it refuses the control: the field becomes null. An object whose name matches no field is
        // not an error.
        if (field.Bind && field.Name == object.Name && !field.Bind(field.Field, control, object.ClassName)) {
            return LayoutError(object.Line, FormatMessageText(kLayoutFieldClassText, object.Name));
        }
    }
    return {};
}

//--- TControl

void TControl::SetBounds(int left, int top, int width, int height)
{
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    // Called before and after the move, so that a control without a window has both its old and
    // its new area repainted.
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

TError TControl::Click()
{
    if (!OnClick) return {};
    return OnClick(this);
}

void TControl::Invalidate() const
{
    // A control with its own window is left out, as is one whose form has no window yet.
    if (WindowHandle() || !parent_ || !parent_->HandleAllocated()) return;
    const RECT area{left_, top_, left_ + width_, top_ + height_};
    ::InvalidateRect(parent_->Handle(), &area, FALSE);
}

TError TControl::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
    const std::string& name = property.Name;
    if (name == "Left") return IntegerValue(property, left_);
    if (name == "Top") return IntegerValue(property, top_);
    if (name == "Width") return IntegerValue(property, width_);
    if (name == "Height") return IntegerValue(property, height_);
    if (name == "Enabled") return BooleanValue(property, enabled_);
    if (name == "OnClick") return HandlerValue(property, published, OnClick);
    return NoSuchProperty(property);
}

//--- TWinControl

TError TWinControl::ReadProperty(const TLayoutProperty& property, const TPublished& published)
{
    if (property.Name == "TabOrder") return IntegerValue(property, tabOrder_);
    if (property.Name == "TabStop") return BooleanValue(property, tabStop_);
    return TControl::ReadProperty(property, published);
}

TError TWinControl::ParentHandleCreated(HWND parent, HFONT font)
{
    handle_ = CreateHandle(parent);
    // After a failure handle_ is null, so WindowHandle() goes on reporting that there is no
    // window.
    if (!handle_) return TErrorKind::Window;
    ::SendMessageA(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return {};
}

DWORD TWinControl::WindowStyle() const
{
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (tabStop_) style |= WS_TABSTOP;
    if (!enabled_) style |= WS_DISABLED;
    return style;
}
