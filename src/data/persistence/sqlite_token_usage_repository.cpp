#include "data/persistence/sqlite_token_usage_repository.h"

namespace kelvra {

SqliteTokenUsageRepository::SqliteTokenUsageRepository(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

void SqliteTokenUsageRepository::record(const TokenUsageInfo& info) {
    controller_->performBackgroundTask([&](StoreContext& ctx) {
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
    try {
        return controller_->performBackgroundTask([&](StoreContext& ctx) {
            TokenTotals totals;
            try {
                auto q = ctx.prepare("SELECT costUsd, inputTokens, outputTokens FROM TokenUsage");
                while (q.step()) {
                    totals.costUsd += q.real(0).value_or(0);
                    totals.inputTokens += q.integerOr(1, 0);
                    totals.outputTokens += q.integerOr(2, 0);
                    totals.count += 1;
                }
            } catch (const StoreError&) {
                return TokenTotals{};  // a failed read counts as no rows
            }
            return totals;
        });
    } catch (...) {
        return TokenTotals{};
    }
}

void SqliteTokenUsageRepository::reset() {
    controller_->performBackgroundTask([&](StoreContext& ctx) { ctx.execute("DELETE FROM TokenUsage"); });
}

}  // namespace kelvra
