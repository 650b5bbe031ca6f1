// The window kept painted while the update run works on the UI thread.
#pragma once

// Paints the program's windows that wait for it (WM_PAINT) and nothing
// else: input, timers and posted close requests stay queued until the run
// is over. Looking at the queue also answers the messages that other
// programs send and wait for (the system's WM_NULL probe of whether a
// window still answers), so the window is never taken for hung.
void PaintWaitingWindows();
