#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "shared/task.h"

namespace kelvra::concept_search {

// The candidates of a needle: the rows of the node table that may hold it, found through the
// store's text index or by passes over the table, and the reads those passes are made of. Each
// runs inside a unit of work.

using SteadyClock = std::chrono::steady_clock;

// The shortest needle the text index answers (it is cut into trigrams).
constexpr std::size_t kIndexedNeedleLength = 3;
// The page cache a board's layout is made through, in KiB.
constexpr std::int64_t kLayoutPageCacheKiB = 1024;
// The page cache a pass over the rows goes through, in KiB: rows read once do not fill the store's
// cache.
constexpr std::int64_t kScanPageCacheKiB = 1024;
// The node table is gone through in slices of this many rowids, with a look at the stop between
// them.
constexpr std::int64_t kRowidSlice = 16384;
// The rows a brief search reads between two looks at the clock.
constexpr std::size_t kBriefBatch = 128;

std::size_t codePointCount(std::string_view s);

// The needle as a query of the text index: runs of three characters (code points) of it that
// together cover it (one from every third character, and the last one), each a term of its own,
// all of them required. The index keeps no positions, so this finds a superset of the rows that
// hold the needle (the rows are then read to be sure), and fewer terms read less of the index than
// every run would; each term is quoted, inner quotes doubled, so every character stands for itself.
std::string indexQuery(std::string_view needle);

// Whether the text index answers the needle (it is long enough).
bool indexAnswers(std::string_view needle);

// The most rows the node table can hold: the span of its rowids (a few reads of the table's tree).
std::size_t tableRowsAtMost(StoreContext& ctx);

// While it lives, the connection's page cache keeps at most `kib` KiB, and its size before comes
// back at the end: reading a whole board once for its layout neither takes the cache over nor
// leaves it holding most of the store once every board is laid out.
class SmallPageCache {
public:
    SmallPageCache(StoreContext& ctx, std::int64_t kib);
    ~SmallPageCache();
    SmallPageCache(const SmallPageCache&) = delete;
    SmallPageCache& operator=(const SmallPageCache&) = delete;

private:
    StoreContext& ctx_;
    std::optional<std::int64_t> before_;
};

inline char asciiFolded(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The code points of valid UTF-8 text (as the fold gives it), one after another.
template <class F>
void eachCodePoint(std::string_view s, const F& f) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        f(c);
        i += n;
    }
}

// Runs `q`, whose ?3 and ?4 bound a range of rowids (`bind` binds the rest), once per slice of the
// node table's rowids in ascending order, and calls `row` for each row it gives. Ends early, and
// returns false, when `row` returns false or `until` has passed before a slice (the first always
// runs); true when every slice was run. A slice starts at a stored row, so a table of scattered rowids is no
// longer to go through than its rows.
template <class Bind, class Row>
bool eachSlice(StoreContext& ctx, StoreStatement& q, const std::stop_token& stop,
               std::optional<SteadyClock::time_point> until, const Bind& bind, const Row& row,
               std::int64_t slice = kRowidSlice) {
    auto next = ctx.prepare("SELECT rowid FROM Node WHERE rowid > ?1 ORDER BY rowid LIMIT 1");
    std::optional<std::int64_t> from;
    {
        auto first = ctx.prepare("SELECT min(rowid) FROM Node");
        if (first.step()) from = first.integer(0);
    }
    for (bool first = true; from; first = false) {
        throwIfCancelled(stop);
        if (!first && until && SteadyClock::now() >= *until) return false;
        const std::int64_t to = *from > std::numeric_limits<std::int64_t>::max() - slice
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : *from + slice - 1;
        bind(q);
        q.bindInt(3, *from).bindInt(4, to);
        bool more = true;
        while (more && q.step()) more = row(q);
        q.reset();
        if (!more) return false;
        if (to == std::numeric_limits<std::int64_t>::max()) break;
        next.bindInt(1, to);
        from = next.step() ? next.integer(0) : std::nullopt;
        next.reset();
    }
    return true;
}

// Runs `q`, whose ?1 takes a JSON list of rowids (`bind` binds the rest), over `rows` a batch at a
// time in their order, and calls `row` for each row it gives. Ends early, and returns false, when
// `row` returns false or `until` has passed before a batch (the first always runs); true when
// every batch was run.
template <class Bind, class Row>
bool eachBatch(StoreStatement& q, const std::vector<std::int64_t>& rows, const std::stop_token& stop,
               std::optional<SteadyClock::time_point> until, const Bind& bind, const Row& row,
               std::size_t batch = 1024) {
    for (std::size_t at = 0; at < rows.size(); at += batch) {
        throwIfCancelled(stop);
        if (at > 0 && until && SteadyClock::now() >= *until) return false;
        std::string list = "[";
        for (std::size_t i = at; i < rows.size() && i < at + batch; ++i) {
            if (i > at) list += ',';
            list += std::to_string(rows[i]);
        }
        list += ']';
        bind(q);
        q.bindText(1, list);
        bool more = true;
        while (more && q.step()) more = row(q);
        q.reset();
        if (!more) return false;
    }
    return true;
}

// The rows the text index may hold the needle in (a superset of the rows that hold it), as
// rowids in ascending order; when there are more than `most`, some `most + 1` of them.
std::vector<std::int64_t> indexCandidates(StoreContext& ctx, std::string_view needle,
                                          const std::stop_token& stop, std::size_t most = SIZE_MAX);

// Of `candidates` (rowids, ascending; none: every row of the table), the rows whose explanation,
// folded, holds the needle, as rowids in ascending order; nothing when `until` passed before all
// were read. A pass without `until` goes through a small page cache; a brief one reads too few rows
// to crowd the store's cache, and keeps what the cache holds for the keystrokes after it.
std::optional<std::vector<std::int64_t>> contentHolders(
    StoreContext& ctx, const std::string& needle, const std::optional<std::vector<std::int64_t>>& candidates,
    const std::stop_token& stop, std::optional<SteadyClock::time_point> until);

}  // namespace kelvra::concept_search
