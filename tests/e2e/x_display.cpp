#include "e2e/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kelvra::test {

// A window manager says it manages the display by naming its check window on the root window.
// Windows mapped before that may stay unmanaged (never exposed, never minimised), so the display
// is handed to the tests only once the property is there.
bool waitForWindowManager(const QString& display, int timeoutMs) {
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x) return false;
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    const bool managed = QTest::qWaitFor(
        [&] {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            const int status = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW,
                                                  &type, &format, &count, &after, &data);
            const bool found = status == Success && type == XA_WINDOW && count == 1;
            if (data) XFree(data);
            return found;
        },
        timeoutMs);
    XCloseDisplay(x);
    return managed;
}

}  // namespace kelvra::test
