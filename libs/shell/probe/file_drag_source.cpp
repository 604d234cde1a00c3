// Drags files (or text) over a window the way a file manager does, through the X drag-and-drop
// messages, so a window test can watch the window while the files hover and then drop them.
//   file_drag_source <target window id> <files|text> [path...]
// Then, one command a line on standard input, each answered with one line on standard output:
//   move <root x> <root y>   the drag enters (first time) and moves there: "status <accepted 0|1>
//                            <action>", the action the window would take ("XdndActionCopy", or
//                            "None"), which picks the pointer a file manager shows
//   leave                    the drag leaves the window: "left"
//   drop                     the drag drops; the list is handed over when asked: "finished"
// Exit 1 without a display or when the window does not answer within ten seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <poll.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

struct Drag {
    Display* display = nullptr;
    Window target = 0, source = 0;
    Atom enter, position, status, leave, drop, finished, selection, copy, uri_list, text;
    bool files = true;
    std::string list;  // the text/uri-list the drop hands over
    bool entered = false;
};

void send(Drag& d, Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d.display;
    e.xclient.window = d.target;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(d.source);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d.display, d.target, False, NoEventMask, &e);
    XFlush(d.display);
}

// Hands the list to a window that asks for it.
void answer_request(Drag& d, const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    if (r.target == d.uri_list || r.target == d.text) {
        XChangeProperty(d.display, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(d.list.data()), int(d.list.size()));
        reply.xselection.property = r.property;
    }
    XSendEvent(d.display, r.requestor, False, NoEventMask, &reply);
    XFlush(d.display);
}

// Waits for a client message of `type` to the source, answering selection requests meanwhile.
bool await(Drag& d, Atom type, XClientMessageEvent& got) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        while (XPending(d.display)) {
            XEvent e;
            XNextEvent(d.display, &e);
            if (e.type == SelectionRequest) answer_request(d, e.xselectionrequest);
            if (e.type == ClientMessage && e.xclient.message_type == type) {
                got = e.xclient;
                return true;
            }
        }
        pollfd fd{ConnectionNumber(d.display), POLLIN, 0};
        poll(&fd, 1, 50);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: file_drag_source <window id> <files|text> [path...]\n", stderr);
        return 2;
    }
    Drag d;
    d.display = XOpenDisplay(nullptr);
    if (!d.display) {
        std::fputs("file_drag_source: no X display\n", stderr);
        return 1;
    }
    d.target = Window(std::strtoul(argv[1], nullptr, 0));
    d.files = std::string(argv[2]) == "files";
    for (int i = 3; i < argc; ++i) d.list += std::string(d.files ? "file://" : "") + argv[i] + "\r\n";
    d.source = XCreateSimpleWindow(d.display, DefaultRootWindow(d.display), 0, 0, 1, 1, 0, 0, 0);
    d.enter = XInternAtom(d.display, "XdndEnter", False);
    d.position = XInternAtom(d.display, "XdndPosition", False);
    d.status = XInternAtom(d.display, "XdndStatus", False);
    d.leave = XInternAtom(d.display, "XdndLeave", False);
    d.drop = XInternAtom(d.display, "XdndDrop", False);
    d.finished = XInternAtom(d.display, "XdndFinished", False);
    d.selection = XInternAtom(d.display, "XdndSelection", False);
    d.copy = XInternAtom(d.display, "XdndActionCopy", False);
    d.uri_list = XInternAtom(d.display, "text/uri-list", False);
    d.text = XInternAtom(d.display, "text/plain", False);
    XSetSelectionOwner(d.display, d.selection, d.source, CurrentTime);
    std::string command;
    while (std::cin >> command) {
        XClientMessageEvent got{};
        if (command == "move") {
            long x = 0, y = 0;
            std::cin >> x >> y;
            if (!d.entered) send(d, d.enter, 5L << 24, long(d.files ? d.uri_list : d.text), 0, 0);
            d.entered = true;
            send(d, d.position, 0, (x << 16) | (y & 0xffff), CurrentTime, long(d.copy));
            if (!await(d, d.status, got)) return std::fputs("file_drag_source: no status\n", stderr), 1;
            const Atom action = Atom(got.data.l[4]);
            char* name = action != None ? XGetAtomName(d.display, action) : nullptr;
            std::printf("status %ld %s\n", got.data.l[1] & 1, name ? name : "None");
            if (name) XFree(name);
        } else if (command == "leave") {
            send(d, d.leave, 0, 0, 0, 0);
            d.entered = false;
            std::printf("left\n");
        } else if (command == "drop") {
            send(d, d.drop, 0, CurrentTime, 0, 0);
            if (!await(d, d.finished, got)) return std::fputs("file_drag_source: not finished\n", stderr), 1;
            d.entered = false;
            std::printf("finished\n");
        }
        std::fflush(stdout);
    }
    XCloseDisplay(d.display);
    return 0;
}
