// The base of everything on a form: TObject and events, the published
// fields and handlers that a layout binds to, TControl (position, size,
// caption, state, and the calls its form makes on it) and TWinControl (a
// control with a window of its own).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/Error.h"
#include "forms/FormLoader.h"
#include "forms/Object.h"

//--- Published fields and handlers

class TControl;

// What a form class offers its layout: the fields that the layout's
// components are stored in, and the handlers that its events may name.
// The names are the class's own literals. A field takes a control of its
// own class only (a TButton* field a TButton), as the layout names it: T is
// one of the classes a layout can make, named by T::kLayoutClass.
class TPublished {
public:
    template <class T>
    TPublished& Field(const char* name, T*& field)
    {
        entries_.push_back({name, &field,
                            [](void* bound, TControl& control, std::string_view className) {
                                // The layout's class name is the class that made the control.
                                T* typed = className == T::kLayoutClass ? static_cast<T*>(&control) : nullptr;
                                *static_cast<T**>(bound) = typed;
                                return typed != nullptr;
                            },
                            {}});
        return *this;
    }

    template <class TOwner>
    TPublished& Method(const char* name, TOwner* owner, TError (TOwner::*method)(TObject*))
    {
        entries_.push_back({name, nullptr, nullptr, TNotifyEvent(owner, method)});
        return *this;
    }

    // The handler published as `name`, into `handler`; a layout error at
    // `line` when none is.
    TError FindMethod(const std::string& name, int line, TNotifyEvent& handler) const;
    // Stores `control`, made as the layout's `object` says, in the field
    // published under its name, if there is one; a layout error at the
    // object's line when the field is of another class.
    TError BindField(const TLayoutObject& object, TControl& control) const;

private:
    // A field (Bind set) or a handler (Handler set).
    struct TEntry {
        const char* Name;
        void* Field;  // a T*, not owned
        // Stores the control, made as `className`, in Field when it is a T;
        // false when it is not.
        bool (*Bind)(void* field, TControl& control, std::string_view className);
        TNotifyEvent Handler;
    };
    std::vector<TEntry> entries_;
};

//--- TControl: position, size, caption and state of anything on a form

class TForm;

class TControl : public TObject {
public:
    std::string Name;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
    void SetTop(int top) { SetBounds(left_, top, width_, height_); }
    void SetWidth(int width) { SetBounds(left_, top_, width, height_); }
    void SetHeight(int height) { SetBounds(left_, top_, width_, height); }
    void SetBounds(int left, int top, int width, int height);

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // The form the control sits on (none for a form).
    TForm* Parent() const { return parent_; }

    TNotifyEvent OnClick;
    // Runs OnClick, if set, and returns its failure.
    virtual TError Click();

    // The control's own window, when it has one and it exists.
    virtual HWND WindowHandle() const { return nullptr; }

    //--- What the form that holds the control calls

    // Sets the form the control sits on; the form owns it.
    void SetParent(TForm* parent) { parent_ = parent; }
    // Takes one property of the layout, `published` resolving handler names;
    // a layout error for a value it cannot take, and NoSuchProperty (Layout.h)
    // when the control has no property of that name.
    virtual TError ReadProperty(const TLayoutProperty& property, const TPublished& published);
    // Draws a control without a window of its own on its form's DC.
    virtual void Paint(HDC) {}
    // The control's place in the Tab sequence, which is also the order in
    // which the form makes the controls' windows.
    virtual int TabOrder() const { return 0; }
    // The form's window `parent` now exists, with `font` for its controls:
    // a windowed control makes its own window, and returns its failure.
    virtual TError ParentHandleCreated(HWND /*parent*/, HFONT /*font*/) { return {}; }
    // The form's window and with it the windows of its controls are gone.
    virtual void ParentHandleDestroyed() {}
    // A WM_COMMAND notification `code` from the control's own window, which
    // its form passes on to it; the failure of the handler it runs.
    virtual TError Command(WORD /*code*/) { return {}; }
    // Enter was pressed while the control's window had the focus; true when
    // the control took the key.
    virtual bool EnterKey() { return false; }

protected:
    // Has the form repaint the control's area.
    void Invalidate() const;

    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::string caption_;
    bool enabled_ = true;
    TForm* parent_ = nullptr;  // not owned: the form owns its controls
};

//--- TWinControl: a control with a window of its own

// Its window is a child of the form's window, made when the form's is (in
// tab order) and destroyed with it.
class TWinControl : public TControl {
public:
    int TabOrder() const override { return tabOrder_; }
    bool TabStop() const { return tabStop_; }
    HWND WindowHandle() const override { return handle_; }

    TError ReadProperty(const TLayoutProperty& property, const TPublished& published) override;
    // Makes the window (CreateHandle) and gives it the form's font;
    // TErrorKind::Window when it cannot be made.
    TError ParentHandleCreated(HWND parent, HFONT font) override;
    void ParentHandleDestroyed() override { DestroyHandle(); }

protected:
    // Makes the control's window, a child of `parent` at the control's
    // bounds; null when the system refuses. WindowStyle() gives the style
    // bits that every windowed control takes from its properties.
    virtual HWND CreateHandle(HWND parent) = 0;
    // Lets go of the window, which its parent has destroyed.
    virtual void DestroyHandle() { handle_ = nullptr; }
    // WS_CHILD and WS_VISIBLE; WS_TABSTOP and WS_DISABLED as the properties say.
    DWORD WindowStyle() const;

private:
    int tabOrder_ = 0;
    bool tabStop_ = true;
    HWND handle_ = nullptr;  // owned by the parent window: destroyed with it
};
