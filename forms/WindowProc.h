// What the forms layer's window classes share: the module they belong to
// and the one window-procedure thunk that hands a window's messages to the
// object that owns the window.
#pragma once

#include <windows.h>

#include "Application.h"

inline HINSTANCE ModuleInstance() { return ::GetModuleHandleA(nullptr); }

// The window procedure of a class whose objects own their windows: the
// object arrives with WM_NCCREATE and stays in GWLP_USERDATA until
// WM_NCDESTROY. The message dispatch shows what a handler raises; nothing is
// let through the system's frames.
template <class TOwner>
LRESULT DispatchToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT (TOwner::*wndProc)(HWND, UINT, WPARAM, LPARAM))
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<TOwner*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!owner) return ::DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    try {
        return (owner->*wndProc)(window, message, wParam, lParam);
    } catch (...) {
        if (Application) Application->HandleException();
        return 0;
    }
}
