#pragma once

// The top-level windows of another process on the test's X display, as the window manager lists
// them, and the requests a user makes of them through the window manager: minimise, close.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace kelvra::test {

class XWindows {
public:
    explicit XWindows(const QString& display) : display_(XOpenDisplay(display.toLocal8Bit().constData())) {}
    ~XWindows() {
        if (display_) XCloseDisplay(display_);
    }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool isOpen() const { return display_ != nullptr; }

    // The managed windows of process `pid` whose title is `title`.
    std::vector<Window> windowsOf(qint64 pid, const QString& title) {
        std::vector<Window> found;
        for (Window w : cardinals(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) {
            const auto owner = cardinals(w, "_NET_WM_PID");
            if (owner.empty() || static_cast<qint64>(owner.front()) != pid) continue;
            if (titleOf(w) == title) found.push_back(w);
        }
        return found;
    }

    // Whether the window is minimised (its WM_STATE is iconic).
    bool isIconic(Window w) {
        const auto state = cardinals(w, "WM_STATE", "WM_STATE");
        return !state.empty() && state.front() == IconicState;
    }
    void minimise(Window w) {
        XIconifyWindow(display_, w, DefaultScreen(display_));
        XFlush(display_);
    }
    // The close button of the window's frame: the window manager asks the application to close it.
    void close(Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = atom("WM_PROTOCOLS");
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    std::vector<unsigned long> cardinals(Window w, const char* property, const char* type = nullptr) {
        std::vector<unsigned long> out;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom wanted = type ? atom(type) : AnyPropertyType;
        if (XGetWindowProperty(display_, w, atom(property), 0, 4096, False, wanted, &actualType, &format,
                               &count, &after, &data) == Success &&
            data && format == 32) {
            const auto* values = reinterpret_cast<unsigned long*>(data);
            out.assign(values, values + count);
        }
        if (data) XFree(data);
        return out;
    }

    QString titleOf(Window w) {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        QString title;
        if (XGetWindowProperty(display_, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                               &actualType, &format, &count, &after, &data) == Success &&
            data) {
            title = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        }
        if (data) XFree(data);
        return title;
    }

    Display* display_;
};

}  // namespace kelvra::test
