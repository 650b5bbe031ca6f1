// TImage: a picture on the form, drawn through its canvas.
#pragma once

#include <memory>
#include <optional>

#include "Canvas.h"
#include "Controls.h"
#include "Handles.h"

// The picture is a bitmap of the control's size, made (white) on the first
// use of Canvas() and kept for the control's life: the form paints it on
// every WM_PAINT, so what was drawn survives repaints.
class TImage : public TControl {
public:
    // Raises "ビットマップを作成できません" when the picture cannot be made.
    TCanvas& Canvas();

    void Paint(HDC dc) override;

private:
    void CanvasChanged(TObject*) { Invalidate(); }

    int bitmapWidth_ = 0;
    int bitmapHeight_ = 0;
    // Declared in the order of making; released in reverse: the DC gets its
    // own bitmap back before it and then the picture go.
    TGdiObject<HBITMAP> bitmap_;
    TMemoryDC dc_;
    std::optional<TSelectObject> selection_;  // bitmap_ in dc_
    std::unique_ptr<TCanvas> canvas_;
};
