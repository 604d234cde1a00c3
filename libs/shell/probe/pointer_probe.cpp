// Prints the pointer image the X server shows now, as a window test sees it:
// "<width> <height> <hot x> <hot y> <checksum of the pixels>". Exit 1 without a display.
#include <cstdint>
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("pointer_probe: no X display\n", stderr);
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) {
        std::fputs("pointer_probe: the X server gave no pointer image\n", stderr);
        XCloseDisplay(display);
        return 1;
    }
    std::uint64_t sum = 1469598103934665603ull;  // FNV-1a over the ARGB pixels
    for (long i = 0; i < long(image->width) * long(image->height); ++i) {
        sum ^= std::uint32_t(image->pixels[i]);
        sum *= 1099511628211ull;
    }
    std::printf("%u %u %u %u %016llx\n", unsigned(image->width), unsigned(image->height), unsigned(image->xhot),
                unsigned(image->yhot), static_cast<unsigned long long>(sum));
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
