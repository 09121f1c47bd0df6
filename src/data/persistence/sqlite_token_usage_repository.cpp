#include "data/persistence/sqlite_token_usage_repository.h"

#include <cmath>
#include <limits>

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
    // One aggregate over the table. TOTAL sums as a real number, so sums near the 64-bit limit
    // saturate instead of failing the query as SUM's integer overflow would (exact below 2^53);
    // a cost stored as NULL (a NaN is stored so) counts as nothing.
    return performOnController(*controller_, [&](StoreContext& ctx) {
        auto q = ctx.prepare(
            "SELECT TOTAL(costUsd), TOTAL(inputTokens), TOTAL(outputTokens), COUNT(*) FROM TokenUsage");
        TokenTotals totals;
        if (!q.step()) return totals;
        const auto saturated = [](double sum) -> std::int64_t {
            constexpr double kLimit = 9223372036854775807.0;
            if (!(sum == sum)) return 0;
            if (sum >= kLimit) return std::numeric_limits<std::int64_t>::max();
            if (sum <= -kLimit) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(std::llround(sum));
        };
        totals.costUsd = q.real(0).value_or(0);
        totals.inputTokens = saturated(q.real(1).value_or(0));
        totals.outputTokens = saturated(q.real(2).value_or(0));
        totals.count = q.integerOr(3, 0);
        return totals;
    });
}

void SqliteTokenUsageRepository::reset() {
    performOnController(*controller_, [&](StoreContext& ctx) { ctx.execute("DELETE FROM TokenUsage"); });
}

}  // namespace kelvra
