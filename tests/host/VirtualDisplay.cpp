#include "VirtualDisplay.h"

// Xlib comes after JUCE: its macros (None, Bool, Status, ...) would clash
// with the framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

::Display* dpy(void* d) { return static_cast<::Display*>(d); }

int ignoreXErrors(::Display*, XErrorEvent*) { return 0; }

// Starts a program that ends with this process, however this process ends
// (a crash, the host program's watchdog): its id, or 0.
pid_t startBound(const char* program) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid < 0 ? 0 : pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(1);
    const int quiet = open("/dev/null", O_RDWR);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(quiet, fd);
    execlp(program, program, static_cast<char*>(nullptr));
    _exit(127);
}

bool running(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height, bool withWindowManager) {
    // Display :0 is never taken: the framework connects to it whenever no
    // display is named (on loading a plug-in, with no window in sight), so a
    // server of a check there would draw any other test run beside it onto a
    // display that vanishes when its check ends. The numbers start apart for
    // checks started together; one taken already makes Xvfb end at once.
    // -displayfd 1: Xvfb writes the number to its standard output once it
    // accepts connections. -terminate: it ends when its last client has gone,
    // so it outlives every connection of this process (the framework's among
    // them, closed only at exit) and never outlives the process.
    std::string number;
    for (int n = 1 + getpid() % 200, tries = 0; number.empty() && tries < 100; ++n, ++tries) {
        const juce::String screen = juce::String(width) + "x" + juce::String(height) + "x24";
        const juce::StringArray command{"Xvfb", ":" + juce::String(n), "-displayfd", "1", "-terminate", "-screen", "0",
                                        screen, "-nolisten",           "tcp"};
        if (!server.start(command, juce::ChildProcess::wantStdOut))
            throw DisplayError("Xvfb does not start (install the xvfb package: tools/deps)");
        char c = 0;
        while (server.readProcessOutput(&c, 1) == 1 && c != '\n') number += c;
    }
    if (number.empty()) throw DisplayError("Xvfb found no free display");
    const std::string name = ":" + number;
    setenv("DISPLAY", name.c_str(), 1);
    XSetErrorHandler(ignoreXErrors);
    display = XOpenDisplay(name.c_str());
    if (display == nullptr) throw DisplayError("cannot connect to Xvfb on " + name);
    // A window manager would have created the atoms of its protocols; the
    // framework only looks them up, and would not understand a close
    // request without them.
    for (const char* atom : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"})
        XInternAtom(dpy(display), atom, False);
    XSync(dpy(display), False);
    if (!withWindowManager) return;
    windowManager = startBound("openbox");
    // It manages the screen once it owns the window manager selection.
    const Atom selection = XInternAtom(dpy(display), "WM_S0", False);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (XGetSelectionOwner(dpy(display), selection) == 0) {
        if (juce::Time::getMillisecondCounterHiRes() > deadline || !running(windowManager))
            throw DisplayError("Openbox does not take over the display (install the openbox package: tools/deps)");
        juce::Thread::sleep(20);
    }
}

VirtualDisplay::~VirtualDisplay() {
    // Xvfb ends with its last client: the window manager goes first.
    if (running(windowManager)) {
        kill(windowManager, SIGTERM);
        waitpid(windowManager, nullptr, 0);
    }
    if (display != nullptr) XCloseDisplay(dpy(display));
}

unsigned long VirtualDisplay::largestWindow() const {
    ::Display* d = dpy(display);
    XSync(d, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    long largest = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(d, children[i], &attributes) == 0 || attributes.map_state != IsViewable) continue;
        const long area = static_cast<long>(attributes.width) * attributes.height;
        if (area > largest) {
            largest = area;
            found = children[i];
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

void VirtualDisplay::resize(unsigned long window, int width, int height) const {
    // At the screen's corner, so that the largest size stays on the screen.
    XMoveResizeWindow(dpy(display), window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy(display), False);
}

void VirtualDisplay::move(unsigned long window, juce::Point<int> at) const {
    XMoveWindow(dpy(display), window, at.x, at.y);
    XSync(dpy(display), False);
}

void VirtualDisplay::askToClose(unsigned long window) const {
    ::Display* d = dpy(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, window, False, NoEventMask, &event);
    XSync(d, False);
}

juce::Rectangle<int> VirtualDisplay::screenBounds(unsigned long window) const {
    ::Display* d = dpy(display);
    XSync(d, False);
    XWindowAttributes attributes{};
    Window child = 0;
    int x = 0, y = 0;
    if (XGetWindowAttributes(d, window, &attributes) == 0 ||
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child) == 0)
        return {};
    return {x, y, attributes.width, attributes.height};
}

juce::Rectangle<int> VirtualDisplay::innermostBounds(unsigned long window) const {
    ::Display* d = dpy(display);
    XSync(d, False);
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr, largest = 0;
        unsigned int count = 0;
        long area = 1;
        if (XQueryTree(d, window, &root, &parent, &children, &count) != 0) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable &&
                    static_cast<long>(a.width) * a.height > area) {
                    area = static_cast<long>(a.width) * a.height;
                    largest = children[i];
                }
            }
            if (children != nullptr) XFree(children);
        }
        if (largest == 0) return screenBounds(window);
        window = largest;
    }
}

juce::Image VirtualDisplay::grab(unsigned long window) const { return grabScreen(screenBounds(window)); }

juce::Image VirtualDisplay::grabScreen(juce::Rectangle<int> area) const {
    ::Display* d = dpy(display);
    XSync(d, False);
    // What the screen shows there: windows embedded from other connections
    // are part of the picture.
    const Window root = DefaultRootWindow(d);
    XWindowAttributes screen{};
    if (XGetWindowAttributes(d, root, &screen) == 0) return {};
    area = area.getIntersection({screen.width, screen.height});
    if (area.isEmpty()) return {};
    const int w = area.getWidth(), h = area.getHeight();
    XImage* shot = XGetImage(d, root, area.getX(), area.getY(), static_cast<unsigned>(w), static_cast<unsigned>(h),
                             AllPlanes, ZPixmap);
    if (shot == nullptr) return {};
    juce::Image image(juce::Image::RGB, w, h, false);
    {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                const unsigned long p = XGetPixel(shot, col, row);
                pixels.setPixelColour(col, row,
                                      juce::Colour(static_cast<juce::uint8>((p & shot->red_mask) >> 16),
                                                   static_cast<juce::uint8>((p & shot->green_mask) >> 8),
                                                   static_cast<juce::uint8>(p & shot->blue_mask)));
            }
    }
    XDestroyImage(shot);
    return image;
}

void VirtualDisplay::click(juce::Point<int> at, const std::function<void()>& wait) const {
    ::Display* d = dpy(display);
    XTestFakeMotionEvent(d, -1, at.x, at.y, CurrentTime);
    XSync(d, False);
    wait();
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    wait();
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

juce::Rectangle<int> VirtualDisplay::popupBounds() const {
    ::Display* d = dpy(display);
    XSync(d, False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    juce::Rectangle<int> found;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) return found;
    // Children come bottom to top.
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable && a.override_redirect &&
            a.width > 1 && a.height > 1)
            found = {a.x, a.y, a.width, a.height};
    }
    if (children != nullptr) XFree(children);
    return found;
}

juce::Image VirtualDisplay::grabDrawn(unsigned long window, const std::function<void()>& wait, int& tries) const {
    juce::Image shot;
    const int limit = tries;
    for (tries = 0; tries < limit && litFraction(shot) <= kDrawnFraction; ++tries) {
        wait();
        shot = grab(window);
    }
    return shot;
}

unsigned long VirtualDisplay::cover(juce::Rectangle<int> area, juce::Colour colour) const {
    ::Display* d = dpy(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = colour.getARGB() & 0xffffffu;
    const Window w =
        XCreateWindow(d, DefaultRootWindow(d), area.getX(), area.getY(), static_cast<unsigned>(area.getWidth()),
                      static_cast<unsigned>(area.getHeight()), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(d, w);
    XSync(d, False);
    return w;
}

void VirtualDisplay::uncover(unsigned long window) const {
    XDestroyWindow(dpy(display), window);
    XSync(dpy(display), False);
}

double litFraction(const juce::Image& image) {
    if (!image.isValid()) return 0.0;
    long lit = 0, total = 0;
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4, ++total)
            if (image.getPixelAt(x, y).getBrightness() > 0.05f) ++lit;
    return total > 0 ? static_cast<double>(lit) / static_cast<double>(total) : 0.0;
}

int differingPixels(const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>& outside) {
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) {
            if (outside.containsPoint(x, y)) continue;
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            if (std::abs(p.getRed() - q.getRed()) > 2 || std::abs(p.getGreen() - q.getGreen()) > 2 ||
                std::abs(p.getBlue() - q.getBlue()) > 2)
                ++n;
        }
    return n;
}

bool writePng(const juce::Image& image, const juce::File& file) {
    if (!image.isValid()) return false;
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

juce::File shotFolder() {
    const juce::String dir = juce::SystemStats::getEnvironmentVariable("TARVEL_SHOTS", {});
    const juce::File folder = dir.isEmpty() ? juce::File::getCurrentWorkingDirectory() : juce::File(dir);
    folder.createDirectory();
    return folder;
}

long residentKb() {
    // Heap pages freed by the program stay resident until they are handed
    // back; an arena that a thread opened under contention would otherwise
    // read as growth.
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}
