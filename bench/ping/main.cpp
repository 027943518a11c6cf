// kelvo-ping WINDOW SECONDS [INTERVAL_MS]
//
// Measures, from outside the process, how long a window's client takes to answer: it sends the
// window manager's ping (_NET_WM_PING) to WINDOW, waits for the answer the client sends back to the
// root window, waits INTERVAL_MS (10 by default) and sends the next, for SECONDS. A Qt program
// answers the ping on its GUI thread, from its event loop, so each answer's delay is how long that
// thread was busy with something else when the ping came (plus the X server's round trip).
//
// Prints one line per ping, "<ms since start of this program> <delay ms>", the delay of a ping
// still unanswered at the end as "<ms> unanswered <ms waited>", and nothing else on standard output.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <poll.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: kelvo-ping WINDOW SECONDS [INTERVAL_MS]\n");
        return 2;
    }
    const auto window = xcb_window_t(std::strtoul(argv[1], nullptr, 0));
    const double seconds = std::atof(argv[2]);
    const int intervalMs = argc > 3 ? std::atoi(argv[3]) : 10;

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "kelvo-ping: cannot open the display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");

    // The client sends its answer to the root window for the window manager, which holds the
    // redirect; the same answer reaches whoever listens for the root's structure changes (Qt's
    // mask) or its children's (other toolkits'), so this program listens for both.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    const Clock::time_point start = Clock::now();
    const int fd = xcb_get_file_descriptor(connection);
    for (uint32_t serial = 1; msSince(start) < seconds * 1000; ++serial) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = serial; // a timestamp for the window manager; ours tells the answers apart
        message.data.data32[2] = window;
        const double sentAt = msSince(start);
        const Clock::time_point sent = Clock::now();
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection);

        bool answered = false;
        while (!answered) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
                    answered = reply->window == root && reply->data.data32[0] == ping
                               && reply->data.data32[1] == serial;
                }
                std::free(event);
            }
            if (answered)
                break;
            if (xcb_connection_has_error(connection))
                return 1;
            if (msSince(start) >= seconds * 1000) {
                std::printf("%.1f unanswered %.1f\n", sentAt, msSince(sent));
                return 0;
            }
            pollfd readable{fd, POLLIN, 0};
            ::poll(&readable, 1, 50);
        }
        std::printf("%.1f %.1f\n", sentAt, msSince(sent));
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
    xcb_disconnect(connection);
    return 0;
}
