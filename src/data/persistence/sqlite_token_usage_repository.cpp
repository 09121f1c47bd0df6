#include "data/persistence/sqlite_token_usage_repository.h"

#include "data/persistence/perform_on_controller.h"

namespace kelvra {

SqliteTokenUsageRepository::SqliteTokenUsageRepository(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

void SqliteTokenUsageRepository::record(const TokenUsageInfo& info) {
    performOnController(*controller_, [&](StoreContext& ctx) {
        ctx.prepare(
               "INSERT INTO TokenUsage (id, providerId, model, requestType, inputTokens, outputTokens, "
               "costUsd, "
               "timestamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .bindUuid(1, info.id)
            .bindText(2, info.providerId)
            .bindText(3, info.model)
            .bindText(4, info.requestType)
            .bindInt(5, info.inputTokens)
            .bindInt(6, info.outputTokens)
            .bindReal(7, info.costUsd)
            .bindTime(8, info.timestamp)
            .run();
    });
}

TokenTotals SqliteTokenUsageRepository::allTimeTotals() {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        TokenTotals totals;
        auto q = ctx.prepare("SELECT costUsd, inputTokens, outputTokens FROM TokenUsage");
        while (q.step()) {
            totals.costUsd += q.real(0).value_or(0);
            totals.inputTokens += q.integerOr(1, 0);
            totals.outputTokens += q.integerOr(2, 0);
            totals.count += 1;
        }
        return totals;
    });
}

void SqliteTokenUsageRepository::reset() {
    performOnController(*controller_, [&](StoreContext& ctx) { ctx.execute("DELETE FROM TokenUsage"); });
}

}  // namespace kelvra
