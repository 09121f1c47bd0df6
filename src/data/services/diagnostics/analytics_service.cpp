#include "data/services/diagnostics/analytics_service.h"

#include "domain/utilities/secret_scrubber.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace kelvra {

std::string_view AnalyticsService::eventName(Event event) {
    return toString(event);
}

AnalyticsService::AnalyticsService(std::shared_ptr<AnalyticsEventRepository> repository)
    : repository_(std::move(repository)) {}

std::map<std::string, std::string> AnalyticsService::sanitize(
    const std::map<std::string, std::string>& metadata) {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : metadata) {
        const std::string lowered = text::lowercased(key);
        bool sensitive = false;
        for (std::string_view fragment : kSensitiveKeyFragments) {
            if (lowered.find(fragment) != std::string::npos) {
                sensitive = true;
                break;
            }
        }
        if (sensitive) continue;
        // A value may still carry a credential (a pasted key, an address with a token): each kept
        // value is scrubbed before it is cut.
        out.emplace(key, text::graphemePrefix(SecretScrubber::scrub(value), kMaxValueCharacters));
    }
    return out;
}

void AnalyticsService::log(Event event, const std::map<std::string, std::string>& metadata) {
    auto clean = sanitize(metadata);
    if (!repository_) return;
    try {
        repository_->record(std::string(eventName(event)), clean);
    } catch (...) {
        // Dropped: logging never fails its caller.
    }
}

std::vector<AnalyticsRecord> AnalyticsService::fetchAll() {
    if (!repository_) return {};
    try {
        return repository_->fetchAll();
    } catch (...) {
        // the list is for display: an unreadable store shows no events
        return {};
    }
}

std::size_t AnalyticsService::count() {
    return fetchAll().size();
}

std::optional<std::string> AnalyticsService::exportJSON() {
    const auto records = fetchAll();
    try {
        Json array = Json::array();
        for (const auto& record : records) {
            Json metadata = Json::object();
            for (const auto& [key, value] : record.metadata) metadata[key] = value;
            Json object = Json::object();
            object["eventType"] = record.eventType;
            object["metadata"] = std::move(metadata);
            object["timestamp"] = formatIso8601(record.timestamp, false);
            array.push_back(std::move(object));
        }
        return json::dumpPretty(json::sortedKeys(array));
    } catch (...) {
        // no export text: the caller shows that the export failed
        return std::nullopt;
    }
}

void AnalyticsService::reset() {
    if (!repository_) return;
    repository_->reset();
}

}  // namespace kelvra
