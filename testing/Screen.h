// What the screen shows: a rectangle of its pixels, copied as they are
// displayed (whatever window is on top), and saved as PNG screenshots.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gui {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::string Describe(Rgb colour);

// The header of a 32-bit DIB of `width` x `height` with its rows top to bottom.
BITMAPINFO TopDownBitmapInfo(int width, int height);  // "(r,g,b)"

class ScreenImage {
public:
    // The pixels of `area` (screen coordinates) as displayed now.
    static ScreenImage Capture(const RECT& area);
    // The same once the screen has settled there (two looks in a row alike),
    // or the last look after `timeoutMs`.
    static ScreenImage CaptureSettled(const RECT& area, DWORD timeoutMs = 2000);
    // What the screen shows of `window` once it is the active window (as a
    // user who has just seen it appear would) and the screen has settled;
    // the whole screen for nullptr. Nothing when the window is off screen.
    static std::optional<ScreenImage> CaptureWindow(HWND window);

    int Width() const { return width_; }
    int Height() const { return height_; }
    Rgb At(int x, int y) const { return pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }
    bool operator==(const ScreenImage&) const = default;
    // Writes the image as a PNG file; false when that fails.
    bool SavePng(const std::string& path) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<Rgb> pixels_;  // rows top to bottom
};

}  // namespace gui
