#pragma once

// The local usage-event log: a small fixed set of events, each stored with a sanitised metadata
// map and a timestamp. Nothing is sent anywhere. Logging never fails the caller.

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/repositories/analytics_event_repository.h"
#include "domain/repositories/usage_event_log.h"

namespace kelvra {

class AnalyticsService final : public UsageEventLog {
public:
    using Event = AnalyticsEvent;

    // "app_launched", "graph_created", "node_expanded", "node_deleted", "chat_message",
    // "export_workspace", "export_pdf", "login", "logout", "memory_eviction".
    static std::string_view eventName(Event event);

    // Metadata keys whose lower-cased form contains one of these are never stored.
    static constexpr std::array<std::string_view, 15> kSensitiveKeyFragments{
        "title", "content", "prompt",   "note",   "email", "name",    "surname", "key",
        "token", "secret",  "password", "apikey", "auth",  "address", "phone"};
    static constexpr std::size_t kMaxValueCharacters = 120;

    // A service over `repository`; without one it records nothing and reads nothing.
    explicit AnalyticsService(std::shared_ptr<AnalyticsEventRepository> repository);

    // Records one event with the sanitised metadata. Returns after the store work; a failure is
    // dropped silently.
    void log(Event event, const std::map<std::string, std::string>& metadata = {}) override;
    // Every event, newest first; empty without a repository or on any failure.
    std::vector<AnalyticsRecord> fetchAll() override;
    // The number of events fetchAll() returns.
    std::size_t count() override;
    // UTF-8 JSON: an array, newest first, of objects with exactly "eventType", "metadata" (an
    // object of strings) and "timestamp" (ISO 8601 UTC, whole seconds), keys sorted, pretty;
    // "[]" for no events. Nothing when the JSON cannot be written.
    std::optional<std::string> exportJSON() override;
    // Deletes every event. Throws the store's failure unchanged; does nothing without a
    // repository.
    void reset() override;

    // Drops every entry whose lower-cased key contains a sensitive fragment and cuts each kept
    // value to its first 120 user-perceived characters. Keys keep their own case.
    static std::map<std::string, std::string> sanitize(const std::map<std::string, std::string>& metadata);

private:
    const std::shared_ptr<AnalyticsEventRepository> repository_;
};

}  // namespace kelvra
