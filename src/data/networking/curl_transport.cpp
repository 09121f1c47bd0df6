#include "data/networking/curl_transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

#include <algorithm>
#include <chrono>
#include <exception>

#include "data/networking/curl_support.h"
#include "data/networking/line_splitter.h"
#include "domain/entities/generation_error.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxErrorBody = HTTPStreamingError::kMaxErrorBodyBytes;
constexpr std::string_view kTruncationMarker = "[the rest of the reply body was left out]";
// A 2xx reply is read up to its cap (HTTPTransport::kMaxReplyBytes unless the request sets one),
// and a streamed line up to this size; past either the reply is refused (a server that never
// stops must not fill the memory).
constexpr std::size_t kMaxLineBytes = HTTPTransport::kMaxLineBytes;
// Longest wait between two looks at the stop token and the idle clock when nothing happens (a
// stop request wakes the wait at once anyway).
constexpr std::chrono::milliseconds kMaxPollWait{250};
// After a line handler stopped, at most this much more of the reply is read (and dropped) so that
// its connection can be kept; a reply longer or slower than that gives its connection up.
constexpr std::size_t kMaxDrainBytes = 64 * 1024;
constexpr std::chrono::milliseconds kMaxDrainWait{100};

// The longest prefix of `s` of at most `max` bytes that does not end inside a UTF-8 sequence.
std::string_view utf8Prefix(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

enum class BodyMode { whole, lines, sink };

struct Transfer {
    Transfer(const HTTPRequest& request, BodyMode mode, const HTTPLineHandler* onLine, std::stop_token stop,
             const HTTPBodySink* sink = nullptr)
        : request(request),
          mode(mode),
          onLine(onLine),
          sink(sink),
          stop(std::move(stop)),
          maxReplyBytes(request.maxReplyBytes.value_or(HTTPTransport::kMaxReplyBytes)),
          lastActivity(Clock::now()) {}

    const HTTPRequest& request;
    const BodyMode mode;
    const HTTPLineHandler* onLine;
    const HTTPBodySink* sink;
    const std::stop_token stop;
    const std::size_t maxReplyBytes;
    // Bytes of a 2xx body so far; set when it or one of its lines grew past its cap.
    std::size_t received = 0;
    bool oversized = false;
    CURL* easy = nullptr;
    Clock::time_point lastActivity;
    curl_off_t lastUploaded = 0;

    HTTPResponse response;
    bool statusKnown = false;
    bool success = false;

    // `send`: the body; a streamed error reply: its lines, each followed by a line feed.
    std::string body;
    LineSplitter splitter;
    // Reading stopped on purpose at the error-body cap.
    bool bodyCapped = false;
    // What the line handler or the sink threw.
    std::exception_ptr handlerError;
    // The line handler answered stop: reading ended on purpose. What is left of the reply (the
    // end of the stream, usually) is read and dropped, within limits, so that its connection
    // stays fit for the next request.
    bool stoppedByHandler = false;
    Clock::time_point stoppedAt;
    std::size_t drained = 0;

    void touch() { lastActivity = Clock::now(); }

    void learnStatus() {
        if (statusKnown) return;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        response.statusCode = static_cast<int>(code);
        success = code >= 200 && code <= 299;
        statusKnown = true;
    }

    // Appends what fits of `data` under the error-body cap; false once the cap is reached.
    bool appendCapped(std::string_view data) {
        if (bodyCapped) return false;
        if (body.size() + data.size() <= kMaxErrorBody) {
            body.append(data);
            return true;
        }
        body.append(utf8Prefix(data, kMaxErrorBody - body.size()));
        bodyCapped = true;
        return false;
    }

    void collectErrorLine(std::string_view line) {
        if (appendCapped(line)) appendCapped("\n");
    }

    std::string finishedErrorBody() {
        if (bodyCapped) {
            if (!body.empty() && body.back() != '\n') body.push_back('\n');
            body.append(kTruncationMarker);
            body.push_back('\n');
        }
        return std::move(body);
    }
};

size_t onHeader(char* buffer, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    t->touch();
    if (curl_support::readHeaderLine(std::string_view(buffer, n), t->response)) t->statusKnown = false;
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
    auto* t = static_cast<Transfer*>(userdata);
    const size_t n = size * count;
    t->touch();
    t->learnStatus();
    // A stop ends even a reply that never pauses, at the next piece.
    if (t->stop.stop_requested()) return 0;
    std::string_view piece(data, n);
    if (t->success) {
        t->received += n;
        if (t->received > t->maxReplyBytes) {
            t->oversized = true;
            return 0;
        }
    }
    if (t->mode == BodyMode::sink && t->success) {
        try {
            (*t->sink)(piece);
        } catch (...) {
            t->handlerError = std::current_exception();
            return 0;
        }
        return n;
    }
    if (t->mode != BodyMode::lines) {
        if (t->success) {
            t->body.append(piece);
            return n;
        }
        return t->appendCapped(piece) ? n : 0;
    }
    if (t->success) {
        if (t->stoppedByHandler) {
            t->drained += n;
            return t->drained <= kMaxDrainBytes ? n : 0;
        }
        try {
            if (t->splitter.feed(piece, *t->onLine) == StreamControl::stop) {
                t->stoppedByHandler = true;
                t->stoppedAt = Clock::now();
                return n;
            }
        } catch (...) {
            t->handlerError = std::current_exception();
            return 0;
        }
        if (t->splitter.pendingSize() > kMaxLineBytes) {
            t->oversized = true;
            return 0;
        }
        return n;
    }
    t->splitter.feed(piece, [t](std::string_view line) { t->collectErrorLine(line); });
    // One endless line must not grow without bound either.
    if (!t->bodyCapped && t->body.size() + t->splitter.pendingSize() > kMaxErrorBody) {
        std::string partial = t->splitter.takePending();
        t->collectErrorLine(text::sanitizeUtf8(utf8Prefix(partial, kMaxErrorBody - t->body.size())));
        t->bodyCapped = true;
    }
    return t->bodyCapped ? 0 : n;
}

int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto* t = static_cast<Transfer*>(userdata);
    if (uploaded != t->lastUploaded) {
        t->lastUploaded = uploaded;
        t->touch();
    }
    return 0;
}

}  // namespace

// Idle transfer handles kept between requests: a multi handle keeps the connections (and TLS
// sessions) its transfers opened, so the next request to the same server goes out on a kept one.
struct CurlTransport::Pool {
    struct Slot {
        CURLM* multi = nullptr;
        CURL* easy = nullptr;
        // libcurl is set up with the first handle, not at start: the first window needs no request.
        Slot() : multi((curl_support::initialiseOnce(), curl_multi_init())), easy(curl_easy_init()) {}
        ~Slot() {
            if (easy) curl_easy_cleanup(easy);
            if (multi) curl_multi_cleanup(multi);
        }
    };
    static constexpr std::size_t kMaxIdle = 4;
    std::mutex mutex;
    std::vector<std::unique_ptr<Slot>> idle;

    std::unique_ptr<Slot> borrow() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                auto slot = std::move(idle.back());
                idle.pop_back();
                curl_easy_reset(slot->easy);  // the options go; the connections stay
                return slot;
            }
        }
        return std::make_unique<Slot>();
    }
    void giveBack(std::unique_ptr<Slot> slot) {
        std::lock_guard lock(mutex);
        if (idle.size() < kMaxIdle) idle.push_back(std::move(slot));
    }
};

namespace {

// The handles of one transfer: a slot of the pool, given back when the transfer ended well (a
// transfer that failed or was stopped takes its connection with it), and the request's headers.
struct Handles {
    CurlTransport::Pool& pool;
    std::unique_ptr<CurlTransport::Pool::Slot> slot;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    bool added = false;
    bool reusable = false;

    explicit Handles(CurlTransport::Pool& pool) : pool(pool), slot(pool.borrow()) {
        easy = slot->easy;
        multi = slot->multi;
    }
    ~Handles() {
        if (multi && easy && added) curl_multi_remove_handle(multi, easy);
        if (headers) curl_slist_free_all(headers);
        if (reusable) pool.giveBack(std::move(slot));
    }
};

// Runs one transfer to its end on the calling thread. Returns normally when the reply has been
// read (or reading stopped on purpose); throws for every other outcome.
void perform(CurlTransport::Pool& pool, Transfer& t, const std::stop_token& stop) {
    throwIfCancelled(stop);
    const HTTPRequest& request = t.request;

    Handles h(pool);
    if (!h.easy || !h.multi)
        throw HTTPClientError(HTTPClientError::Code::other, curl_support::startFailure());
    t.easy = h.easy;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    CURL* e = h.easy;
    curl_support::setCommonOptions(e, request.url, errorBuffer, {onHeader, onBody, onProgress, &t});

    for (const auto& [name, value] : request.headers)
        h.headers = curl_support::appendHeader(h.headers, name + ": " + value);
    // No "Expect: 100-continue" round trip before the body.
    h.headers = curl_support::appendHeader(h.headers, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, h.headers);

    // HTTP/2 where the server offers it (over TLS), so concurrent requests share one connection.
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_support::setMethodAndBody(e, request);
    if (request.maxRedirects > 0) {
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, request.maxRedirects);
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }

    if (curl_multi_add_handle(h.multi, e) != CURLM_OK)
        throw HTTPClientError(HTTPClientError::Code::other, curl_support::startFailure());
    h.added = true;

    // Declared after the handles, so it is gone before they are released.
    CURLM* multi = h.multi;
    std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

    const auto idleLimit = std::max(request.timeout, std::chrono::milliseconds(1));
    const auto started = Clock::now();
    bool abandoned = false;
    t.touch();
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(h.multi, &running);
        if (mc != CURLM_OK) throw HTTPClientError(HTTPClientError::Code::other, curl_multi_strerror(mc));
        if (running == 0) break;
        if (stop.stop_requested()) throw CancellationError();
        const auto now = Clock::now();
        // A reply that goes on after its reader stopped is not waited for: its connection goes.
        if (t.stoppedByHandler && now - t.stoppedAt >= kMaxDrainWait) {
            abandoned = true;
            break;
        }
        auto idle = now - t.lastActivity;
        if (idle >= idleLimit || (request.timeLimit && now - started >= *request.timeLimit))
            throw HTTPClientError(HTTPClientError::Code::timedOut, "The request timed out");
        auto wait = std::min<Clock::duration>(idleLimit - idle, kMaxPollWait);
        if (t.stoppedByHandler) wait = std::min<Clock::duration>(wait, kMaxDrainWait - (now - t.stoppedAt));
        if (request.timeLimit) wait = std::min<Clock::duration>(wait, *request.timeLimit - (now - started));
        int waitMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
        mc = curl_multi_poll(h.multi, nullptr, 0, std::max(waitMs, 1), nullptr);
        if (mc != CURLM_OK) throw HTTPClientError(HTTPClientError::Code::other, curl_multi_strerror(mc));
    }

    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;

    if (stop.stop_requested()) throw CancellationError();
    if (t.handlerError) std::rethrow_exception(t.handlerError);
    if (t.oversized)
        throw GenerationError::malformedResponse(std::string(HTTPTransport::kOversizedReplyText));
    // The handler has all it wanted once it stopped: what became of the rest is no failure, but
    // only a reply read to its end leaves its connection fit for the next request.
    const bool readToTheEnd = result == CURLE_OK && !abandoned;
    if (t.stoppedByHandler) result = CURLE_OK;
    if (result == CURLE_WRITE_ERROR && t.bodyCapped) result = CURLE_OK;
    if (result != CURLE_OK) curl_support::throwTransferFailure(result, errorBuffer, request.url);
    t.learnStatus();
    h.reusable = readToTheEnd && !t.bodyCapped;
}

}  // namespace

CurlTransport::CurlTransport() : pool_(std::make_unique<Pool>()) {}

CurlTransport::~CurlTransport() = default;

HTTPReply CurlTransport::send(const HTTPRequest& request, std::stop_token stop) {
    Transfer t(request, BodyMode::whole, nullptr, stop);
    perform(*pool_, t, stop);
    HTTPReply reply;
    if (!t.success && t.bodyCapped) {
        reply.body = t.finishedErrorBody();
    } else {
        reply.body = std::move(t.body);
    }
    reply.response = std::move(t.response);
    return reply;
}

HTTPReply CurlTransport::sendToSink(const HTTPRequest& request, const HTTPBodySink& sink,
                                    std::stop_token stop) {
    Transfer t(request, BodyMode::sink, nullptr, stop, &sink);
    perform(*pool_, t, stop);
    HTTPReply reply;
    if (!t.success) reply.body = t.bodyCapped ? t.finishedErrorBody() : std::move(t.body);
    reply.response = std::move(t.response);
    return reply;
}

void CurlTransport::sendStream(const HTTPRequest& request, const HTTPLineHandler& onLine,
                               std::stop_token stop) {
    Transfer t(request, BodyMode::lines, &onLine, stop);
    perform(*pool_, t, stop);
    if (t.success) {
        if (!t.stoppedByHandler) t.splitter.finish(onLine);
        return;
    }
    if (!t.bodyCapped) t.splitter.finish([&t](std::string_view line) { t.collectErrorLine(line); });
    throw HTTPStreamingError(t.response.statusCode, t.finishedErrorBody(), t.response.header("Retry-After"));
}

}  // namespace kelvra
