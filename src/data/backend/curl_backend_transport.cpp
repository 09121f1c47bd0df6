/*
 * Carries out one HTTP exchange per call on a borrowed pair of libcurl handles. send() borrows a
 * slot, sets up the request, and drives the transfer in a loop while the callbacks fill an
 * Exchange on its stack with headers, body and the time of the last activity. After the loop it
 * maps the outcome to a reply or an exception. A slot goes back to the idle list only after
 * success; on an exception it is destroyed with its connections. The idle list is the state shared
 * between threads, guarded by the mutex, and a borrowed slot belongs to one call alone.
 */
#include "data/backend/curl_backend_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "data/networking/curl_support.h"
#include "shared/strings.h"
#include "shared/task.h"

namespace kelvra {

struct CurlBackendTransport::Slot {
    // Must stay declared before easy: members are initialised in this order, and the initialiser
    // of multi is the one that sets up libcurl before either handle is made.
    CURLM* multi = nullptr;
    CURL* easy = nullptr;

    // libcurl is set up with the first handle, not at start: the first window needs no request.
    Slot() : multi((curl_support::initialiseOnce(), curl_multi_init())), easy(curl_easy_init()) {}
    ~Slot() {
        if (easy) curl_easy_cleanup(easy);
        if (multi) curl_multi_cleanup(multi);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
};

namespace {

using IdleClock = std::chrono::steady_clock;

struct Exchange {
    Exchange(std::size_t cap, const std::stop_token& stop) : cap(cap), stop(stop) {}

    const std::size_t cap;
    // Refers to the stop parameter of send(), which outlives the exchange.
    const std::stop_token& stop;
    HTTPReply reply;
    bool tooLarge = false;
    // When a byte last moved either way: the idle time-out counts from here.
    IdleClock::time_point lastActivity = IdleClock::now();
    curl_off_t lastUploaded = 0;

    void touch() { lastActivity = IdleClock::now(); }
};

size_t onHeader(char* buffer, size_t size, size_t count, void* userdata) {
    auto* x = static_cast<Exchange*>(userdata);
    x->touch();
    curl_support::readHeaderLine(std::string_view(buffer, size * count), x->reply.response);
    // Any other count would make libcurl treat the header as failed and end the transfer.
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
    auto* x = static_cast<Exchange*>(userdata);
    const size_t n = size * count;
    x->touch();
    // The cap itself is allowed: with a cap of 10 and 8 bytes held, 2 more are kept, while 3 more
    // would make 11 and end the transfer.
    if (x->reply.body.size() + n > x->cap) {
        x->tooLarge = true;
        return 0;  // ends the transfer: the rest is never read
    }
    x->reply.body.append(data, n);
    return n;
}

// Uploaded bytes pass through no callback of ours, so movement is noticed by comparing the running
// total; without this a long upload would look idle. A non-zero return makes libcurl abort, which
// is how a stop request ends a transfer during perform.
int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* x = static_cast<Exchange*>(userdata);
    if (uploaded != x->lastUploaded) {
        x->lastUploaded = uploaded;
        x->touch();
    }
    return x->stop.stop_requested() ? 1 : 0;
}

// Removes the easy handle from its multi handle and frees the header list, whatever happens.
struct Attached {
    CURLM* multi;
    CURL* easy;
    curl_slist* headers = nullptr;
    bool added = false;
    ~Attached() {
        // Detaching comes first because the transfer uses the header list until then. In send()
        // this object is declared after the slot, so it is destroyed before the slot's handles
        // are.
        if (added) curl_multi_remove_handle(multi, easy);
        if (headers) curl_slist_free_all(headers);
    }
};

bool hasHeader(const HTTPHeaders& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return strings::equalsIgnoringAsciiCase(h.first, name); });
}

}  // namespace

CurlBackendTransport::CurlBackendTransport(std::size_t maxIdleSlots) : maxIdleSlots_(maxIdleSlots) {}

CurlBackendTransport::~CurlBackendTransport() = default;

std::unique_ptr<CurlBackendTransport::Slot> CurlBackendTransport::borrow() {
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            // The most recently used slot: its connection is the likeliest to be alive.
            auto slot = std::move(idle_.back());
            idle_.pop_back();
            return slot;
        }
    }
    auto slot = std::make_unique<Slot>();
    if (!slot->multi || !slot->easy)
        throw HTTPClientError(HTTPClientError::Code::other, curl_support::startFailure());
    return slot;
}

void CurlBackendTransport::giveBack(std::unique_ptr<Slot> slot) {
    std::lock_guard lock(mutex_);
    // A slot beyond the limit is not stored and is freed with the parameter. The limit bounds idle
    // slots only, not how many calls run at once.
    if (idle_.size() < maxIdleSlots_) idle_.push_back(std::move(slot));
}

HTTPReply CurlBackendTransport::send(const HTTPRequest& request, std::size_t maxAnswerBytes,
                                     std::stop_token stop) {
    throwIfCancelled(stop);
    std::unique_ptr<Slot> slot = borrow();
    CURL* e = slot->easy;
    curl_easy_reset(e);  // keeps the slot's connections

    Exchange x(maxAnswerBytes, stop);
    char errorBuffer[CURL_ERROR_SIZE] = {0};
    Attached attached{slot->multi, e};

    using namespace std::chrono;
    // The idle time-out: the longest the request may wait without receiving any data, timed
    // from the last byte (curl's own low-speed check averages over several seconds).
    const auto timeout = std::max(request.timeout, milliseconds(1));

    curl_support::setCommonOptions(e, request.url, errorBuffer, {onHeader, onBody, onProgress, &x});
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    if (request.timeLimit)
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::max<long long>(request.timeLimit->count(), 1)));

    for (const auto& [name, value] : request.headers)
        attached.headers = curl_support::appendHeader(attached.headers, name + ": " + value);
    // Only the caller's headers: none of curl's defaults.
    attached.headers = curl_support::appendHeader(attached.headers, "Accept:");
    // A name with a colon and no value tells libcurl to leave that header out.
    attached.headers = curl_support::appendHeader(attached.headers, "Expect:");
    // Suppressed only when the caller sets none, since libcurl would otherwise label a POST body
    // as form data.
    if (!hasHeader(request.headers, "Content-Type"))
        attached.headers = curl_support::appendHeader(attached.headers, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, attached.headers);

    curl_support::setMethodAndBody(e, request);

    if (curl_multi_add_handle(slot->multi, e) != CURLM_OK)
        throw HTTPClientError(HTTPClientError::Code::other, curl_support::startFailure());
    attached.added = true;

    {
        CURLM* multi = slot->multi;
        // A stop request from another thread interrupts the poll below. The callback lives in this
        // inner block so that it is gone before the multi handle can be given back or freed; its
        // destructor waits for a call already running.
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
        x.touch();
        for (;;) {
            int running = 0;
            CURLMcode mc = curl_multi_perform(slot->multi, &running);
            if (mc != CURLM_OK) throw HTTPClientError(HTTPClientError::Code::other, curl_multi_strerror(mc));
            // Tested before cancellation, so an exchange that has already finished is not thrown
            // away because of a late stop.
            if (running == 0) break;
            throwIfCancelled(stop);
            const auto idle = IdleClock::now() - x.lastActivity;
            if (idle >= timeout)
                throw HTTPClientError(HTTPClientError::Code::timedOut, "The request timed out");
            // Sleeps until the idle limit is due, but one second at most: with a 60 s limit and
            // 59.5 s idle it waits 500 ms. Rounding up keeps a remainder below 1 ms from becoming
            // a busy loop of zero waits.
            const auto wait = std::min<IdleClock::duration>(timeout - idle, seconds(1));
            const int waitMs = static_cast<int>(ceil<milliseconds>(wait).count());
            mc = curl_multi_poll(slot->multi, nullptr, 0, std::max(waitMs, 1), nullptr);
            if (mc != CURLM_OK) throw HTTPClientError(HTTPClientError::Code::other, curl_multi_strerror(mc));
        }
    }

    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(slot->multi, &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    x.reply.response.statusCode = static_cast<int>(status);

    // The order matters: a stop and an oversized body both end the transfer with a libcurl error,
    // so they are told apart before the general failure is raised.
    if (result == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) throw CancellationError();
    if (x.tooLarge) throw AnswerTooLargeError(x.reply.response.statusCode, maxAnswerBytes);
    if (result != CURLE_OK) curl_support::throwTransferFailure(result, errorBuffer, request.url);

    // Detached before the slot is handed over, and the flag cleared, because another thread may
    // borrow the slot at once and the destructor of attached must not touch it any more.
    curl_multi_remove_handle(slot->multi, e);
    attached.added = false;
    giveBack(std::move(slot));
    // The explicit move is needed because a member of a local is not moved automatically on
    // return, and the body may be large.
    return std::move(x.reply);
}

}  // namespace kelvra
