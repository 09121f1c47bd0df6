/*
 * Keeps usage events as rows of the AnalyticsEvent table, with an event's metadata map packed into
 * one JSON text column. Recording turns the map into a JSON object and fetching unpacks it through
 * decodeMetadata, so the two must agree on that format. Recording, fetching and clearing each hand
 * performOnController a block that works on the StoreContext it is given.
 */
#include "data/persistence/sqlite_analytics_event_repository.h"

#include "data/persistence/perform_on_controller.h"
#include "shared/json_read.h"

namespace kelvra {

namespace {

// The stored metadata: members whose value is no text are left out; an absent or unreadable
// text is an empty map.
std::map<std::string, std::string> decodeMetadata(std::optional<std::string_view> text) {
    std::map<std::string, std::string> out;
    if (!text) return out;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_object()) return out;
    for (auto it = parsed->begin(); it != parsed->end(); ++it) {
        if (it.value().is_string()) out.emplace(it.key(), it.value().get<std::string>());
    }
    return out;
}

}  // namespace

SqliteAnalyticsEventRepository::SqliteAnalyticsEventRepository(
    std::shared_ptr<PersistenceController> controller, const TimeSource& clock)
    : controller_(std::move(controller)), clock_(clock) {}

void SqliteAnalyticsEventRepository::record(const std::string& eventType,
                                            const std::map<std::string, std::string>& metadata) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        // Starting from an object makes an empty map go in as {} instead of null.
        Json object = Json::object();
        for (const auto& [key, value] : metadata) object[key] = value;
        ctx.prepare("INSERT INTO AnalyticsEvent (id, eventType, metadata, timestamp) VALUES (?1, ?2, ?3, ?4)")
            .bindUuid(1, Uuid::random())
            .bindText(2, eventType)
            .bindText(3, json::dumpCompact(object))
            .bindTime(4, clock_.now())
            .run();
    });
}

std::vector<AnalyticsRecord> SqliteAnalyticsEventRepository::fetchAll() {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        std::vector<AnalyticsRecord> out;
        // Events with equal timestamps fall back to rowid, which normally puts the later insert
        // first.
        auto q = ctx.prepare(
            "SELECT id, eventType, metadata, timestamp FROM AnalyticsEvent ORDER BY timestamp DESC, "
            "rowid DESC");
        while (q.step()) {
            auto id = q.uuid(0);
            auto type = q.text(1);
            auto timestamp = q.time(3);
            // A row lacking a readable id, type or time is skipped, so it doesn't fail the whole
            // fetch; bad metadata only yields an empty map.
            if (!id || !type || !timestamp) continue;
            // The text view of column 2 dies at the next step, so it is decoded into owned strings
            // here.
            out.push_back({*id, std::move(*type), decodeMetadata(q.textView(2)), *timestamp});
        }
        return out;
    });
}

void SqliteAnalyticsEventRepository::reset() {
    performOnController(*controller_, [&](StoreContext& ctx) { ctx.execute("DELETE FROM AnalyticsEvent"); });
}

}  // namespace kelvra
