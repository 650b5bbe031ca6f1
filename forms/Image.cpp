/*
 * Draws into an off-screen bitmap held by a memory DC and copies it to the form in Paint; changes
 * on the canvas come back through CanvasChanged, which invalidates the control.
 */
#include "forms/Image.h"

#include <algorithm>

TError TImage::GetCanvas(TCanvas*& canvas)
{
    if (!canvas_) {
        const int width = std::max(width_, 1);
        const int height = std::max(height_, 1);
        const TWindowDC screen(nullptr);
        // Made from the screen DC: a new memory DC holds a monochrome bitmap, and one compatible
        // with it would be monochrome too.
        TGdiObject<HBITMAP> bitmap(::CreateCompatibleBitmap(screen.Get(), width, height));
        TMemoryDC dc(::CreateCompatibleDC(screen.Get()));
        // Both handles are still local, so a failure frees them and a later call tries again.
        if (!bitmap || !dc) return TErrorKind::Bitmap;
        bitmap_ = std::move(bitmap);
        dc_ = std::move(dc);
        selection_.emplace(dc_.Get(), bitmap_.Get());
        bitmapWidth_ = width;
        bitmapHeight_ = height;
        const RECT all{0, 0, width, height};
        ::FillRect(dc_.Get(), &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));

        canvas_ = std::make_unique<TCanvas>(dc_.Get());
        canvas_->OnChange = TNotifyEvent(this, &TImage::CanvasChanged);
    }
    canvas = canvas_.get();
    return {};
}

void TImage::Paint(HDC dc)
{
    if (!dc_) return;  // no picture yet
    ::BitBlt(dc, left_, top_, std::min(width_, bitmapWidth_), std::min(height_, bitmapHeight_), dc_.Get(), 0, 0,
             SRCCOPY);
}
