// What the forms layer's window classes share: the module they belong to
// and the one window-procedure thunk that hands a window's messages to the
// object that owns the window.
#pragma once

#include <windows.h>

inline HINSTANCE ModuleInstance() { return ::GetModuleHandleA(nullptr); }

// The window procedure of a class whose objects own their windows, called
// by the class's own static entry (its WindowProcThunk): the object arrives
// with WM_NCCREATE and stays in GWLP_USERDATA until WM_NCDESTROY, and each
// message goes to its member `handleMessage`. A failure there is that
// member's to show: none comes back through the system's frames.
template <class TOwner>
LRESULT DispatchToOwner(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT (TOwner::*handleMessage)(HWND, UINT, WPARAM, LPARAM))
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<TOwner*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!owner) return ::DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    return (owner->*handleMessage)(window, message, wParam, lParam);
}
