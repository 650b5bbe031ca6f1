// TImage: a picture on the form, drawn through its canvas.
#pragma once

#include <memory>
#include <optional>

#include "base/Error.h"
#include "forms/Canvas.h"
#include "forms/Controls.h"
#include "win/Handles.h"

// The picture is a bitmap of the control's size, made (white) on the first
// use of GetCanvas and kept for the control's life: the form paints it on
// every WM_PAINT, so what was drawn survives repaints.
class TImage : public TControl {
public:
    // The class name that a layout gives an image.
    static constexpr char kLayoutClass[] = "TImage";

    // The canvas of the picture, into `canvas`; TErrorKind::Bitmap when the
    // picture cannot be made (`canvas` is left as it was).
    TError GetCanvas(TCanvas*& canvas);

    void Paint(HDC dc) override;

private:
    TError CanvasChanged(TObject*)
    {
        Invalidate();
        return {};
    }

    int bitmapWidth_ = 0;
    int bitmapHeight_ = 0;
    // Declared in the order of making; released in reverse: the DC gets its
    // own bitmap back before it and then the picture go.
    TGdiObject<HBITMAP> bitmap_;
    TMemoryDC dc_;
    std::optional<TSelectObject> selection_;  // bitmap_ in dc_
    std::unique_ptr<TCanvas> canvas_;
};
