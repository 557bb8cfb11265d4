// The pixels are copied from the window's own device context, frame and
// caption included, into a 32-bit top-down DIB; where that gives nothing
// (a window off the screen), the window is asked to draw itself into the
// DIB instead (PrintWindow).  The window is not asked to repaint first:
// the picture shows what the screen shows, so a window that left its
// screen behind its lines is seen as it is.
#include "WindowPicture.h"

#include "PngFile.h"

#include <vector>

static bool AllOneColour(const unsigned int *pixels, size_t count)
{
    for (size_t i = 1; i < count; i++) {
        if ((pixels[i] & 0xFFFFFF) != (pixels[0] & 0xFFFFFF))
            return false;
    }
    return true;
}

bool SaveWindowPicture(HWND window, const std::string &path)
{
    RECT frame;
    if (!GetWindowRect(window, &frame))
        return false;
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0)
        return false;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;   // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!memory || !bitmap) {
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        return false;
    }
    HGDIOBJ previous = SelectObject(memory, bitmap);

    const unsigned int *pixels = static_cast<const unsigned int *>(bits);
    size_t count = static_cast<size_t>(width) * height;
    HDC windowDc = GetWindowDC(window);
    BOOL copied = BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
    ReleaseDC(window, windowDc);
    GdiFlush();
    if (!copied || AllOneColour(pixels, count))
        PrintWindow(window, memory, 0);
    GdiFlush();

    std::vector<unsigned char> rgb;
    rgb.reserve(count * 3);
    for (size_t i = 0; i < count; i++) {
        rgb.push_back(static_cast<unsigned char>(pixels[i] >> 16));   // DIB pixels are 0x00RRGGBB
        rgb.push_back(static_cast<unsigned char>(pixels[i] >> 8));
        rgb.push_back(static_cast<unsigned char>(pixels[i]));
    }

    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return WritePngFile(path, width, height, rgb);
}
