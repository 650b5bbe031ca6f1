#include "app/KeepPainting.h"

#include <windows.h>

namespace {

// A window's WM_PAINT comes back until its handler validates it; a window
// that never does must not keep the run here.
constexpr int kPaintsAtOnce = 32;

}  // namespace

void PaintWaitingWindows()
{
    MSG message;
    for (int i = 0; i < kPaintsAtOnce && ::PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i)
        ::DispatchMessageA(&message);
}
