// The forms layer: the application object with its message loop and error
// display, forms read from their text layout, push buttons, the image
// control and its canvas. Plain Win32 (user32, gdi32), ANSI throughout: every
// text is in the system's code page.
//
// A form is built in its constructor from the layout resource named after
// its class ("TFORM1" for TForm1): the layout sets its own properties,
// creates its controls, points the form's published fields at them and
// hooks the published handlers to their events. With OldCreateOrder on, the
// creation handler runs right there, before the screen window exists.
// Errors raised by handlers are caught by whoever called them (creation,
// showing, the message dispatch) and shown with the standard error display.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "FormLoader.h"
#include "Handles.h"

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// An event: the handler gets the object that raised it.
using TNotifyEvent = std::function<void(TObject* Sender)>;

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
    // Called after each drawing operation.
    std::function<void()> OnChange;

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

//--- Published fields and handlers

class TControl;

// What a form class offers its layout: the fields that the layout's
// components are stored in, and the handlers that its events may name.
class TPublished {
public:
    template <class T>
    TPublished& Field(std::string name, T*& field)
    {
        fields_.push_back({std::move(name), [&field](TControl& control) {
                               field = dynamic_cast<T*>(&control);
                               return field != nullptr;
                           }});
        return *this;
    }

    template <class TOwner>
    TPublished& Method(std::string name, TOwner* owner, void (TOwner::*method)(TObject*))
    {
        methods_.push_back({std::move(name), [owner, method](TObject* sender) { (owner->*method)(sender); }});
        return *this;
    }

    // The handler published as `name`; a layout error at `line` when none is.
    TNotifyEvent FindMethod(const std::string& name, int line) const;
    // Stores `control` in the field published as `name`, if there is one; a
    // layout error at `line` when the field is of another class.
    void BindField(const std::string& name, TControl& control, int line) const;

private:
    struct TFieldEntry {
        std::string Name;
        std::function<bool(TControl&)> Bind;
    };
    struct TMethodEntry {
        std::string Name;
        TNotifyEvent Handler;
    };
    std::vector<TFieldEntry> fields_;
    std::vector<TMethodEntry> methods_;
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
    virtual void Click();

    // The control's own window, when it has one and it exists.
    virtual HWND WindowHandle() const { return nullptr; }

protected:
    friend class TForm;

    // Takes one property of the layout, `published` resolving handler names;
    // false when the control has no property of that name.
    virtual bool ReadProperty(const TLayoutProperty& property, const TPublished& published);
    // Draws a control without a window of its own on its form's DC.
    virtual void Paint(HDC) {}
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

//--- TButton: a push button; a click raises OnClick

class TButton : public TControl {
public:
    int TabOrder() const { return tabOrder_; }
    HWND WindowHandle() const override { return handle_; }

protected:
    bool ReadProperty(const TLayoutProperty& property, const TPublished& published) override;

private:
    friend class TForm;
    void CreateHandle(HWND parent, HFONT font);

    int tabOrder_ = 0;
    bool tabStop_ = true;
    HWND handle_ = nullptr;  // owned by the parent window: destroyed with it
};

//--- TImage: a picture on the form, drawn through its canvas

// The picture is a bitmap of the control's size, made (white) on the first
// use of Canvas() and kept for the control's life: the form paints it on
// every WM_PAINT, so what was drawn survives repaints.
class TImage : public TControl {
public:
    TCanvas& Canvas();

protected:
    void Paint(HDC dc) override;

private:
    int bitmapWidth_ = 0;
    int bitmapHeight_ = 0;
    // Declared in the order of making; released in reverse: the DC gets its
    // own bitmap back before it and then the picture go.
    TGdiObject<HBITMAP> bitmap_;
    TMemoryDC dc_;
    std::optional<TSelectObject> selection_;  // bitmap_ in dc_
    std::unique_ptr<TCanvas> canvas_;
};

//--- TForm: a top-level window with its controls

class TForm : public TControl {
public:
    TForm();
    ~TForm() override;

    TFont Font = DefaultFont();  // also the font of the buttons
    TColor Color = clBtnFace;
    // On: OnCreate runs inside construction, as soon as the layout is read.
    // Off: it runs once construction is over (TApplication::CreateForm).
    bool OldCreateOrder = false;
    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;

    // The class named by the layout; also the window class of the form.
    const std::string& ClassName() const { return className_; }

    HWND Handle() const { return handle_.Get(); }
    HWND WindowHandle() const override { return handle_.Get(); }
    bool HandleAllocated() const { return static_cast<bool>(handle_); }
    // Makes the screen window and the windows of the controls, if not yet
    // there. The window is owned by the application window.
    void HandleNeeded();

    bool Visible() const { return visible_; }
    // Makes the window if needed, runs OnShow (an error in it is shown and
    // the window is shown all the same) and shows the window, unless OnShow
    // has hidden or closed the form: then it never appears on the screen.
    void Show();
    void Hide();
    // Hides the form; closing the main form ends the application.
    void Close();

    // The control named `name`, or null.
    TControl* FindComponent(std::string_view name) const;

    // The form of one of this program's form windows, or null.
    static TForm* FromHandle(HWND window);

protected:
    // Builds the form from the layout resource `resourceName`
    // (RT_RCDATA). Raises EParserError for a layout it cannot take.
    void CreateFromResource(const char* resourceName, const TPublished& published);
    // The same from a parsed layout.
    void CreateFromLayout(const TLayoutObject& layout, const TPublished& published);

    bool ReadProperty(const TLayoutProperty& property, const TPublished& published) override;

private:
    friend class TApplication;

    void AfterConstruction();
    void DoCreate();
    void DoShow();
    void SetVisible(bool visible);
    void DestroyHandle();
    void RegisterWindowClass() const;
    TControl* ControlFromHandle(HWND window) const;
    void FocusControl(HWND window);
    // Tab and Enter, which the loop gives the form before dispatching them;
    // true when the key was taken.
    bool DialogKey(const MSG& message);

    LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::string className_;
    bool visible_ = false;
    HWND focused_ = nullptr;  // not owned: the control that had the focus last
    std::vector<std::unique_ptr<TControl>> controls_;
    TGdiObject<HFONT> font_;          // made from Font for the controls
    TGdiObject<HBRUSH> background_;   // made from Color
    TWindowHandle handle_;            // released first, in the destructor
};

//--- TApplication: the program's one application object

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Takes the title from the executable's name and makes the application
    // window, which owns the program's taskbar entry and its icon
    // "MAINICON".
    void Initialize();

    // Constructs a form of class T (from `arguments`), which the
    // application owns, and stores it in `reference`. The first form made
    // becomes the main form: its window is made here.
    template <class T, class... TArguments>
    void CreateForm(T*& reference, TArguments&&... arguments)
    {
        auto form = std::make_unique<T>(std::forward<TArguments>(arguments)...);
        T* made = form.get();
        forms_.push_back(std::move(form));
        reference = made;
        made->AfterConstruction();
        if (!mainForm_) {
            made->HandleNeeded();
            mainForm_ = made;
        }
    }

    // Shows the main form and runs the message loop until the application is
    // terminated (closing the main form does that).
    void Run();
    // Handles every message waiting in the queue, then returns.
    void ProcessMessages();
    // Handles one message, waiting for it if none is there.
    void HandleMessage();
    // Ends the message loop once the messages before the end are handled.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Minimises the application (the taskbar entry): the forms go with it.
    void Minimize();

    // Shows the exception being handled; call it only inside a catch block.
    // An allocation failure shows "メモリが不足しています".
    void HandleException() noexcept;
    // The standard error display: a modal message box owned by the
    // application window, with the error icon and one OK button, the
    // application title as its caption and ErrorDisplayText(message).
    void ShowException(std::string_view message);
    // A modal message box owned by the application window; every other
    // window of the program is disabled while it is up.
    int MessageBox(const char* text, const char* caption, UINT flags);

    HWND Handle() const { return handle_.Get(); }
    const std::string& Title() const { return title_; }
    HICON Icon() const { return icon_; }
    TForm* MainForm() const { return mainForm_; }

    // When set, HandleException passes the message here instead of showing
    // it (for programs that run without anyone to click OK).
    std::function<void(const std::string& message)> OnException;

private:
    friend class TForm;

    bool ProcessMessage(MSG& message);
    bool IsKeyMessage(const MSG& message);
    void ShowHandle();
    LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::string title_;
    HICON icon_ = nullptr;  // not owned: a shared resource icon
    bool terminated_ = false;
    TForm* mainForm_ = nullptr;  // not owned: one of forms_
    TWindowHandle handle_;
    std::vector<std::unique_ptr<TForm>> forms_;  // released before handle_, which owns their windows
};

// The application object of the running program, while there is one.
extern TApplication* Application;

//--- Message dialogs

// The kind of a message dialog, which gives it its caption and icon.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
// The buttons of a message dialog: OK alone, which Enter and Esc also press.
enum TMsgDlgButtons { mbOK };
// What the user chose in a message dialog.
constexpr int mrOk = IDOK;

// Shows `text` in a modal dialog of kind `type` ("警告", "エラー", "情報" or
// "確認", with the matching icon), centred on the screen and owned by the
// application, and returns the button pressed. Help contexts are not
// supported: pass 0.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, long helpContext);

//--- Texts of the application object

// The application title for an executable path: the file name without its
// folder, cut at its first period, everything after its first byte
// lowercased ("C:\\x\\SETUP.exe" gives "Setup"). The folder ends at the last
// "\\" or ":" that is not the second byte of a double-byte character.
std::string ApplicationTitle(std::string_view modulePath);

// The text of the standard error display: `message`, with "." appended when
// it is not empty and its last character (a double-byte one by its lead
// byte) sorts after ".".
std::string ErrorDisplayText(std::string message);
