// Starts a program and reports when the X server maps its first top-level window: the moment
// the window can be seen, taken from the server's MapNotify rather than by polling.
//   mapwatch TIMEOUT_S PROGRAM [ARGS...]
// Prints "PID MILLISECONDS" on stdout once a window whose _NET_WM_PID is the program's is mapped,
// then waits for the program to end; exits 1 on timeout or when the program ends before that.
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

long windowPid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmPid)
{
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    long pid = -1;
    if (r && xcb_get_property_value_length(r) == 4)
        pid = *static_cast<const uint32_t*>(xcb_get_property_value(r));
    std::free(r);
    return pid;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: mapwatch TIMEOUT_S PROGRAM [ARGS...]\n");
        return 2;
    }
    const double timeout = std::atof(argv[1]);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "mapwatch: cannot connect to the X display\n");
        return 2;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t netWmPid = atom(c, "_NET_WM_PID");
    xcb_flush(c);

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror("mapwatch: exec");
        _exit(127);
    }
    const int fd = xcb_get_file_descriptor(c);
    for (;;) {
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (waited > timeout || waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "mapwatch: no window of %s mapped\n", argv[2]);
            kill(child, SIGTERM);
            return 1;
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const bool map = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
            const xcb_window_t w = map ? reinterpret_cast<xcb_map_notify_event_t*>(e)->window : 0;
            std::free(e);
            if (!map)
                continue;
            const auto mapped = std::chrono::steady_clock::now();
            if (windowPid(c, w, netWmPid) != child)
                continue;
            const double ms = std::chrono::duration<double, std::milli>(mapped - start).count();
            std::printf("%d %.1f\n", int(child), ms);
            std::fflush(stdout);
            xcb_disconnect(c);
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return 0;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, 50);
    }
}
