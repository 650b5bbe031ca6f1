// Owners of Win32 handles: each releases its handle when it goes out of
// scope, on every path. Copying is not allowed; moving hands the handle on.
#pragma once

#include <windows.h>

#include <utility>

//--- TUniqueHandle: one handle and the call that releases it

// Traits: `Handle` (the handle type), `Empty()` (the value that owns
// nothing) and `Close(handle)`.
template <class Traits>
class TUniqueHandle {
public:
    using Handle = typename Traits::Handle;

    TUniqueHandle() = default;
    explicit TUniqueHandle(Handle handle) : handle_(handle) {}
    TUniqueHandle(TUniqueHandle&& other) noexcept : handle_(other.Release()) {}
    TUniqueHandle& operator=(TUniqueHandle&& other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;
    ~TUniqueHandle() { Reset(); }

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != Traits::Empty(); }

    // Gives the handle up without releasing it.
    Handle Release() { return std::exchange(handle_, Traits::Empty()); }
    // Releases the handle held and takes `handle` instead.
    void Reset(Handle handle = Traits::Empty())
    {
        const Handle old = std::exchange(handle_, handle);
        if (old != Traits::Empty()) Traits::Close(old);
    }

private:
    Handle handle_ = Traits::Empty();  // owned
};

struct TKernelHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() { return nullptr; }
    static void Close(Handle handle) { ::CloseHandle(handle); }
};
// A kernel object (mutex, event, process...). Not for file handles, whose
// "nothing" is INVALID_HANDLE_VALUE.
using TKernelHandle = TUniqueHandle<TKernelHandleTraits>;

struct TFileHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) { ::CloseHandle(handle); }
};
// A file opened or created with CreateFile.
using TFileHandle = TUniqueHandle<TFileHandleTraits>;

struct TFindHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) { ::FindClose(handle); }
};
// A directory search from FindFirstFile.
using TFindHandle = TUniqueHandle<TFindHandleTraits>;

struct TRegKeyTraits {
    using Handle = HKEY;
    static Handle Empty() { return nullptr; }
    static void Close(Handle handle) { ::RegCloseKey(handle); }
};
using TRegKey = TUniqueHandle<TRegKeyTraits>;

template <class T>
struct TGdiObjectTraits {
    using Handle = T;
    static Handle Empty() { return nullptr; }
    static void Close(Handle handle) { ::DeleteObject(handle); }
};
// A pen, brush, font or bitmap made by this program. It must not be selected
// into a DC when it is released: TSelectObject puts the DC's own one back.
template <class T>
using TGdiObject = TUniqueHandle<TGdiObjectTraits<T>>;

struct TMemoryDCTraits {
    using Handle = HDC;
    static Handle Empty() { return nullptr; }
    static void Close(Handle handle) { ::DeleteDC(handle); }
};
// A DC from CreateCompatibleDC.
using TMemoryDC = TUniqueHandle<TMemoryDCTraits>;

struct TWindowTraits {
    using Handle = HWND;
    static Handle Empty() { return nullptr; }
    static void Close(Handle handle) { ::DestroyWindow(handle); }
};
// A window made by this program. Child windows are destroyed with their
// parent and are not held in one of these.
using TWindowHandle = TUniqueHandle<TWindowTraits>;

//--- DCs that are borrowed from a window

// GetDC / ReleaseDC. A null window gives the screen's DC.
class TWindowDC {
public:
    explicit TWindowDC(HWND window) : window_(window), dc_(::GetDC(window)) {}
    TWindowDC(const TWindowDC&) = delete;
    TWindowDC& operator=(const TWindowDC&) = delete;
    ~TWindowDC()
    {
        if (dc_) ::ReleaseDC(window_, dc_);
    }
    HDC Get() const { return dc_; }

private:
    HWND window_;  // not owned
    HDC dc_;       // owned: given back to window_
};

// BeginPaint / EndPaint, for WM_PAINT.
class TPaintDC {
public:
    explicit TPaintDC(HWND window) : window_(window) { dc_ = ::BeginPaint(window, &paint_); }
    TPaintDC(const TPaintDC&) = delete;
    TPaintDC& operator=(const TPaintDC&) = delete;
    ~TPaintDC() { ::EndPaint(window_, &paint_); }
    HDC Get() const { return dc_; }
    const RECT& PaintRect() const { return paint_.rcPaint; }

private:
    HWND window_;  // not owned
    PAINTSTRUCT paint_{};
    HDC dc_;  // owned by the paint cycle: EndPaint gives it back
};

// Selects a GDI object into a DC and puts the DC's previous object back when
// the scope ends.
class TSelectObject {
public:
    TSelectObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    TSelectObject(const TSelectObject&) = delete;
    TSelectObject& operator=(const TSelectObject&) = delete;
    ~TSelectObject()
    {
        if (previous_ && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
    }

private:
    HDC dc_;             // not owned
    HGDIOBJ previous_;   // not owned: the DC's own object
};
