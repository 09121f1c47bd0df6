#pragma once

// The real client over the real libcurl transport, talking to the fake backend, with its tokens
// in an in-memory key store. The transport is wrapped so tests can see each request's time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/backend/backend_api_client.h"
#include "data/backend/curl_backend_transport.h"
#include "domain/entities/backend_error.h"
#include "shared/json.h"
#include "support/fake_backend_server.h"
#include "support/in_memory_key_store.h"

namespace kelvra::test {

// Hands every request to the curl transport and remembers it.
class RecordingTransport final : public BackendTransport {
public:
    HTTPReply send(const HTTPRequest& request, std::size_t maxAnswerBytes, std::stop_token stop) override {
        {
            std::lock_guard lock(mutex_);
            sent_.push_back(request);
        }
        return inner_.send(request, maxAnswerBytes, stop);
    }
    std::vector<HTTPRequest> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

private:
    CurlBackendTransport inner_;
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> sent_;
};

// Waits (polling) until `done` holds or ten seconds passed.
inline bool eventually(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What a call threw, as a BackendError; fails the test for anything else.
template <class F>
std::optional<BackendError> backendErrorOf(F&& call) {
    try {
        call();
    } catch (const BackendError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
    return std::nullopt;
}

// What a call threw: a BackendError, a decoder error, or nothing.
struct Outcome {
    std::optional<BackendError> backend;
    bool decodeError = false;
    bool threw() const { return backend || decodeError; }
};

template <class F>
Outcome outcomeOf(F&& call) {
    Outcome out;
    try {
        call();
    } catch (const BackendError& e) {
        out.backend = e;
    } catch (const JsonDecodeError&) {
        out.decodeError = true;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected " << typeid(e).name() << ": " << e.what();
    }
    return out;
}

// A fake backend, a key store and a client over them.
struct BackendEnv {
    BackendEnv() { makeClient(backend.baseUrl()); }

    void makeClient(const std::string& base) {
        client = std::make_unique<BackendAPIClient>(base, keys, transport);
    }

    // An account on the fake, active in the client, with fresh tokens stored through the client.
    TokenPair signIn(const std::string& email) {
        FakeAccount account;
        account.email = email;
        account.password = "pw";
        backend.addAccount(account);
        TokenPair tokens = backend.issueTokens(email);
        client->setActiveAccount(email);
        client->setTokens(tokens.access, tokens.refresh);
        return tokens;
    }

    BackendAPIClient::AccountSlots accountSlots() const { return client->activeSlots(); }

    FakeBackendServer backend;
    std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
    std::shared_ptr<RecordingTransport> transport = std::make_shared<RecordingTransport>();
    std::unique_ptr<BackendAPIClient> client;
};

class BackendClientTest : public ::testing::Test, public BackendEnv {};

}  // namespace kelvra::test
