/*
 * Asks the X server to report drawing on the root window, turns the reports into rectangles and
 * reads pixels back. `open` does the setup in a fixed order (connect, find the screen, check the
 * extension, announce its version, create the damage object) and hands out an object only when
 * every step succeeded. From then on the reports gather in the connection's one event queue, which
 * `watch` and `discard` both empty, so a report taken by one is gone for the other.
 */
#include "screen_watch.h"

#include <poll.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

namespace kelvra::bench {

namespace {

// The damage extension's requests and report, written out here: the system has the library but
// not its headers.
xcb_extension_t damageExtension = {"DAMAGE", 0};
constexpr std::uint8_t kQueryVersion = 0;
constexpr std::uint8_t kCreate = 1;
constexpr std::uint8_t kRawRectangles = 0;  // a report for every drawing, nothing to acknowledge

// Laid out byte for byte as the server expects. `major`, `minor` and `length` stay zero here
// because `xcb_send_request` writes them into the request.
struct QueryVersionRequest {
    std::uint8_t major = 0, minor = 0;
    std::uint16_t length = 0;
    std::uint32_t clientMajor = 1, clientMinor = 1;
};
struct CreateRequest {
    std::uint8_t major = 0, minor = 0;
    std::uint16_t length = 0;
    std::uint32_t damage = 0, drawable = 0;
    std::uint8_t level = kRawRectangles;
    std::uint8_t pad[3] = {};
};
struct DamageNotify {
    std::uint8_t responseType, level;
    std::uint16_t sequence;
    std::uint32_t drawable, damage, timestamp;
    std::int16_t x, y;
    std::uint16_t width, height;
    std::int16_t gx, gy;
    std::uint16_t gwidth, gheight;
};
static_assert(sizeof(DamageNotify) == 32);

// Returns the sequence number by which the caller fetches the reply or error. xcb may use the two
// entries before those it is given, hence four parts with the data in the third. The last pads to
// a multiple of four: `-len & 3` gives 0 for the 12 and 16 bytes sent here and would give 3 for
// 13.
template <class Request>
unsigned send(xcb_connection_t* c, std::uint8_t opcode, bool isVoid, Request& request) {
    const xcb_protocol_request_t header = {2, &damageExtension, opcode,
                                           isVoid ? std::uint8_t{1} : std::uint8_t{0}};
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof(Request);
    parts[3].iov_base = nullptr;
    parts[3].iov_len = -parts[2].iov_len & 3;
    return xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &header);
}

}  // namespace

struct ScreenWatch::Impl {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
    std::uint8_t damageEvent = 0;

    // `xcb_connect` returns an object even when it fails, so the early returns in `open` release
    // it here too. `screen` points into the connection's data and must not be used afterwards.
    ~Impl() {
        if (connection) xcb_disconnect(connection);
    }
};

ScreenWatch::ScreenWatch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ScreenWatch::~ScreenWatch() = default;

std::unique_ptr<ScreenWatch> ScreenWatch::open(std::string& why) {
    if (!std::getenv("DISPLAY")) {
        why = "no X server: DISPLAY is not set";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    int screenNumber = 0;
    impl->connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(impl->connection)) {
        why = "the X server of DISPLAY does not answer";
        return nullptr;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(impl->connection));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    impl->screen = it.data;

    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(impl->connection, &damageExtension);
    if (!damage || !damage->present) {
        why = "the X server reports no drawing (no DAMAGE extension)";
        return nullptr;
    }
    impl->damageEvent = damage->first_event;
    QueryVersionRequest query;
    const unsigned sequence = send(impl->connection, kQueryVersion, false, query);
    xcb_generic_error_t* error = nullptr;
    std::free(xcb_wait_for_reply(impl->connection, sequence, &error));
    if (error) {
        std::free(error);
        why = "the X server refused the damage extension's version";
        return nullptr;
    }
    CreateRequest create;
    create.damage = xcb_generate_id(impl->connection);
    create.drawable = impl->screen->root;
    const xcb_void_cookie_t created = {send(impl->connection, kCreate, true, create)};
    if (xcb_generic_error_t* failed = xcb_request_check(impl->connection, created)) {
        std::free(failed);
        why = "the X server refused to report the root window's drawing";
        return nullptr;
    }
    return std::unique_ptr<ScreenWatch>(new ScreenWatch(std::move(impl)));
}

ScreenRect ScreenWatch::screen() const {
    return {0, 0, impl_->screen->width_in_pixels, impl_->screen->height_in_pixels};
}

// A rectangle that leaves the screen makes the server answer with an error, so there is no reply
// and the result is empty.
std::vector<std::uint8_t> ScreenWatch::read(const ScreenRect& rect) {
    xcb_get_image_cookie_t cookie =
        xcb_get_image(impl_->connection, XCB_IMAGE_FORMAT_Z_PIXMAP, impl_->screen->root,
                      static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                      static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(impl_->connection, cookie, nullptr);
    if (!reply) return {};
    const std::uint8_t* data = xcb_get_image_data(reply);
    std::vector<std::uint8_t> pixels(data, data + xcb_get_image_data_length(reply));
    std::free(reply);
    return pixels;
}

void ScreenWatch::discard() {
    // Replies and events arrive in order, so once this reply is here, the reports of earlier
    // drawing are in the queue for the loop below.
    std::free(xcb_get_input_focus_reply(impl_->connection, xcb_get_input_focus(impl_->connection), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(impl_->connection)) std::free(event);
}

bool ScreenWatch::watch(Clock::time_point deadline, const std::function<bool(const Drawn&)>& drawn) {
    pollfd fd{xcb_get_file_descriptor(impl_->connection), POLLIN, 0};
    for (;;) {
        Drawn batch;
        // The queue must be empty before `poll`: events xcb has already read no longer make the
        // descriptor readable, and the wait would miss them.
        while (xcb_generic_event_t* event = xcb_poll_for_event(impl_->connection)) {
            if ((event->response_type & 0x7f) == impl_->damageEvent) {
                DamageNotify notify;
                std::memcpy(&notify, event, sizeof notify);
                batch.rects.push_back({notify.x, notify.y, notify.width, notify.height});
            }
            std::free(event);
        }
        if (!batch.rects.empty()) {
            batch.at = Clock::now();
            if (drawn(batch)) return true;
            continue;
        }
        // On a lost connection `poll` would return at once each time; the result is false, as at
        // the deadline.
        if (xcb_connection_has_error(impl_->connection)) return false;
        // Reached only with nothing to hand over, so reports already queued at the deadline still
        // go to `drawn`. The cast drops fractions: 2.7 ms waits 2, and under 1 ms ends the watch.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        ::poll(&fd, 1, static_cast<int>(left));
    }
}

}  // namespace kelvra::bench
