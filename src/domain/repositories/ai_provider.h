#pragma once

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/ai_records.h"
#include "domain/entities/generation_error.h"
#include "shared/stream_control.h"

namespace kelvra {

// Receives the events of one streamed generation, on the thread that called `stream`, and
// answers whether to read on.
using AIStreamHandler = std::function<StreamControl(const AIStreamEvent&)>;

// An AI text provider. Implementations hold no mutable state, so one provider serves any number
// of concurrent calls from any threads. Every operation may block.
//
// Stream contract of `stream`:
//  - the handler receives zero or more `delta` events in arrival order, then exactly one
//    `complete` event, and then `stream` returns normally;
//  - the `complete` response's text equals the concatenation of the deltas; its token counts are
//    those the service reported (0 where it reported none) and its model is the model really used;
//  - a failure throws GenerationError, also after deltas were delivered; nothing follows it.
//    Failures before the first event (no key, a refused request) arrive the same way;
//  - when `stop` is requested the provider aborts its HTTP request promptly and throws
//    CancellationError (shared/task.h), which callers treat as "no result, nothing to report";
//  - a handler that answers `stop` ends the stream: the provider aborts its request, delivers
//    nothing more and `stream` returns normally (a consumer that has what it needs stops so);
//  - an exception thrown by the handler aborts the request and propagates unchanged.
class AIProvider {
public:
    virtual ~AIProvider() = default;

    // Stable identifier: the key-store account of the provider's key, the registry key and the
    // provider of token-usage records ("openai", "apple-ondevice", "apple-pcc").
    virtual std::string providerId() const = 0;
    // Name shown to the user and used inside error texts ("OpenAI").
    virtual std::string displayName() const = 0;

    // One completion without streaming. Throws GenerationError (and CancellationError).
    virtual AIResponse generate(const AIRequest& request, std::stop_token stop = {}) = 0;

    // Whether the provider can be used with what is configured for it (for OpenAI: whether a key
    // is stored). Never throws.
    virtual bool validateAPIKey() = 0;

    // The models the user may pick for this provider, in display order.
    virtual std::vector<AIModel> availableModels() const = 0;

    // One streamed generation, run on the calling (worker) thread; see the contract above.
    virtual void stream(const AIRequest& request, const AIStreamHandler& onEvent, std::stop_token stop) = 0;
};

}  // namespace kelvra
