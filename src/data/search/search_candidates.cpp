/*
 * Finds the nodes whose explanation holds a needle, in two steps. indexCandidates() asks the index
 * for rows with the needle's three-character runs, which may lie scattered, so contentHolders()
 * tests the text itself, for those candidates or, when none are given, for the whole table. The
 * other functions judge whether the index can serve a needle, bound the table's size and limit the
 * page cache during a long scan.
 */
#include "data/search/search_candidates.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "domain/utilities/search_folding.h"

namespace kelvra::concept_search {

std::size_t codePointCount(std::string_view s) {
    std::size_t n = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so "né" is 3 bytes but 2 code points.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

std::string indexQuery(std::string_view needle) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < needle.size(); ++i) {
        if ((static_cast<unsigned char>(needle[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    // The end of the needle serves as a last start, so starts[k + 3] exists for the final run.
    starts.push_back(needle.size());
    std::string query;
    auto term = [&](std::size_t k) {
        if (!query.empty()) query += " AND ";
        query += '"';
        for (char c : needle.substr(starts[k], starts[k + 3] - starts[k])) {
            // A quote inside a quoted term is written twice.
            if (c == '"') query += '"';
            query += c;
        }
        query += '"';
    };
    if (starts.size() < 4) return query;
    // The last run may overlap the one before it, so no tail is lost: "abcdefgh" gives "abc" AND
    // "def" AND "fgh". Under three characters the query stays empty.
    const std::size_t last = starts.size() - 4;  // the start of the last run
    for (std::size_t k = 0; k < last; k += 3) term(k);
    term(last);
    return query;
}

bool indexAnswers(std::string_view needle) {
    return codePointCount(needle) >= kIndexedNeedleLength;
}

std::size_t tableRowsAtMost(StoreContext& ctx) {
    // Each bound on its own: so each is one step down the table's tree, not a pass over it.
    auto q = ctx.prepare("SELECT (SELECT max(rowid) FROM Node) - (SELECT min(rowid) FROM Node) + 1");
    // Gaps count as rows, hence an upper bound; an empty table gives NULL and so 0.
    return q.step() ? static_cast<std::size_t>(std::max<std::int64_t>(q.integerOr(0, 0), 0)) : 0;
}

SmallPageCache::SmallPageCache(StoreContext& ctx, std::int64_t kib) : ctx_(ctx) {
    auto q = ctx.prepare("PRAGMA cache_size");
    if (q.step()) before_ = q.integer(0);
    // SQLite reads a positive size as pages and a negative one as KiB. With kib 2048, -8192 is
    // lowered, while -1000 is smaller already and stays, with nothing to restore.
    if (before_ && (*before_ > 0 || *before_ < -kib))
        ctx.execute("PRAGMA cache_size = " + std::to_string(-kib));
    else
        before_.reset();
}

SmallPageCache::~SmallPageCache() {
    if (!before_) return;
    try {
        ctx_.execute("PRAGMA cache_size = " + std::to_string(*before_));
    } catch (const std::exception&) {  // the smaller cache then stays for this connection
    }
}

std::vector<std::int64_t> indexCandidates(StoreContext& ctx, std::string_view needle,
                                          const std::stop_token& stop, std::size_t most) {
    auto q = ctx.prepare("SELECT rowid FROM NodeSearchIndex WHERE NodeSearchIndex MATCH ?1");
    q.bindText(1, indexQuery(needle));
    std::vector<std::int64_t> rows;
    // Reads up to most + 1 rows, so a longer result than `most` tells the caller that the limit
    // was passed.
    while (rows.size() <= most && q.step()) {
        if (rows.size() % 4096 == 4095) throwIfCancelled(stop);
        rows.push_back(q.integerOr(0, 0));
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::optional<std::vector<std::int64_t>> contentHolders(
    StoreContext& ctx, const std::string& needle, const std::optional<std::vector<std::int64_t>>& candidates,
    const std::stop_token& stop, std::optional<SteadyClock::time_point> until) {
    std::vector<std::int64_t> rows;
    std::optional<SmallPageCache> cache;
    // Only a scan without a deadline shrinks the cache; the old size returns when `cache` goes out
    // of scope.
    if (!until) cache.emplace(ctx, kScanPageCacheKiB);
    auto bindNeedle = [&](StoreStatement& s) { s.bindText(2, needle); };
    auto take = [&](StoreStatement& s) {
        rows.push_back(s.integerOr(0, 0));
        return true;
    };
    if (candidates) {
        auto q = ctx.prepare(
            "SELECT rowid FROM Node WHERE rowid IN (SELECT value FROM json_each(?1)) AND "
            "kelvra_search_holds(content, ?2)");
        // When the helper reports false, the rows found so far are dropped rather than returned as
        // a full answer.
        if (!eachBatch(q, *candidates, stop, until, bindNeedle, take, until ? kBriefBatch : 1024))
            return std::nullopt;
    } else {
        auto q = ctx.prepare(
            "SELECT rowid FROM Node WHERE rowid BETWEEN ?3 AND ?4 AND kelvra_search_holds(content, ?2)");
        if (!eachSlice(ctx, q, stop, until, bindNeedle, take,
                       until ? static_cast<std::int64_t>(kBriefBatch) : kRowidSlice))
            return std::nullopt;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace kelvra::concept_search
