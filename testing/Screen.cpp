/*
 * Copies screen pixels through a memory bitmap into an RGB image that can be compared and saved.
 * CaptureWindow waits for the window to come to the front and clips it to the screen,
 * CaptureSettled repeats the copy until two in a row match, and Capture does the copying.
 */
#include "Screen.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "Driver.h"
#include "Png.h"

namespace gui {

std::string Describe(Rgb colour)
{
    return '(' + std::to_string(colour.r) + ',' + std::to_string(colour.g) + ',' + std::to_string(colour.b) + ')';
}

// At 32 bits a pixel the rows need no padding, so Capture finds pixel i at byte 4 * i.
BITMAPINFO TopDownBitmapInfo(int width, int height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

namespace {

struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() { ReleaseDC(nullptr, dc); }
};

struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct GdiObjectDeleter {
    void operator()(void* object) const { DeleteObject(HGDIOBJ(object)); }
};

}  // namespace

ScreenImage ScreenImage::Capture(const RECT& area)
{
    ScreenImage image;
    image.width_ = int(area.right - area.left);
    image.height_ = int(area.bottom - area.top);
    if (image.width_ <= 0 || image.height_ <= 0) throw std::invalid_argument("empty capture area");

    ScreenDc screen;
    std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter> memory(CreateCompatibleDC(screen.dc));
    BITMAPINFO info = TopDownBitmapInfo(image.width_, image.height_);
    void* bits = nullptr;
    // The bitmap owns the memory `bits` points to, so the pixels must be copied out before it is
    // deleted.
    std::unique_ptr<void, GdiObjectDeleter> bitmap(
        CreateDIBSection(memory.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !bitmap) throw std::runtime_error("cannot make a bitmap for the capture");

    const HGDIOBJ previous = SelectObject(memory.get(), HGDIOBJ(bitmap.get()));
    BitBlt(memory.get(), 0, 0, image.width_, image.height_, screen.dc, area.left, area.top, SRCCOPY | CAPTUREBLT);
    // GDI may batch the copy; without the flush, `bits` could be read before the pixels arrive.
    GdiFlush();
    // A bitmap still selected into a DC cannot be deleted.
    SelectObject(memory.get(), previous);

    const auto* bgrx = static_cast<const std::uint8_t*>(bits);
    image.pixels_.resize(std::size_t(image.width_) * std::size_t(image.height_));
    // Bytes lie blue, green, red, unused: 10, 20, 30, 0 become {30, 20, 10}.
    for (std::size_t i = 0; i < image.pixels_.size(); ++i)
        image.pixels_[i] = {bgrx[4 * i + 2], bgrx[4 * i + 1], bgrx[4 * i]};
    return image;
}

bool ScreenImage::SavePng(const std::string& path) const
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(pixels_.size() * 3);
    for (const Rgb& p : pixels_) rgb.insert(rgb.end(), {p.r, p.g, p.b});
    return WritePng(path, width_, height_, rgb);
}

ScreenImage ScreenImage::CaptureSettled(const RECT& area, DWORD timeoutMs)
{
    ScreenImage shot = Capture(area);
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps. With a timeout of 0 the first
    // look is returned.
    while (GetTickCount() - start < timeoutMs) {
        Sleep(50);
        ScreenImage again = Capture(area);
        if (again == shot) break;
        shot = std::move(again);
    }
    return shot;
}

std::optional<ScreenImage> ScreenImage::CaptureWindow(HWND window)
{
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    RECT area = screen;
    if (window) {
        WaitUntil([&] { return GetForegroundWindow() == window; }, 5000);
        area = WindowRect(window);
        // Capture throws on an empty area, so a window wholly outside is turned away here; one
        // from -100 to 300 across is taken from 0 to 300.
        if (!IntersectRect(&area, &area, &screen)) return std::nullopt;
    }
    return CaptureSettled(area);
}

}  // namespace gui
