#include "data/search/search_ranking.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "data/persistence/node_subtree.h"
#include "data/persistence/store_coding.h"
#include "shared/task.h"

namespace kelvra::concept_search {

namespace {

// One hit of a bounded search: the board, the row's place in it and the kind of match.
struct Pick {
    std::uint32_t board;
    std::uint32_t place;
    SearchMatchType kind;
};

// The rank keys of the rows a search compares across boards, each made once.
class KeyCache {
public:
    KeyCache(const TitleRankKeys& keys, const std::vector<std::shared_ptr<const BoardLayout>>& layouts)
        : keys_(keys), layouts_(layouts) {}
    const std::string& of(std::uint32_t board, std::uint32_t place) {
        const std::uint64_t at = (std::uint64_t{board} << 32) | place;
        auto it = cache_.find(at);
        if (it == cache_.end()) {
            const BoardLayout& l = *layouts_[board];
            it = cache_.emplace(at, keys_.keyOf(l.title(place))).first;
        }
        return it->second;
    }
    // Whether x ranks before y among hits of one kind.
    bool before(std::uint32_t xb, std::uint32_t xp, std::uint32_t yb, std::uint32_t yp) {
        if (xb == yb) return layouts_[xb]->titleRanks[xp] < layouts_[yb]->titleRanks[yp];
        const int c = of(xb, xp).compare(of(yb, yp));
        if (c != 0) return c < 0;
        return xb < yb;
    }

private:
    const TitleRankKeys& keys_;
    const std::vector<std::shared_ptr<const BoardLayout>>& layouts_;
    std::unordered_map<std::uint64_t, std::string> cache_;
};

// Walks the rows of every board in rank order of their titles (the boards' own orders merged),
// each board's rows taken from its list of places in title order.
class TitleOrderWalk {
public:
    TitleOrderWalk(KeyCache& keys, std::vector<std::vector<std::uint32_t>> lists,
                   std::function<bool(std::uint32_t, std::uint32_t)> eligible)
        : keys_(keys), lists_(std::move(lists)), eligible_(std::move(eligible)), at_(lists_.size(), 0) {
        for (std::uint32_t b = 0; b < lists_.size(); ++b) advance(b);
    }
    // The next row, or nothing when every list is done.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> next() {
        if (heads_.empty()) return std::nullopt;
        std::size_t best = 0;
        for (std::size_t i = 1; i < heads_.size(); ++i) {
            const auto& [b, p] = heads_[i];
            if (keys_.before(b, p, heads_[best].first, heads_[best].second)) best = i;
        }
        const auto head = heads_[best];
        heads_.erase(heads_.begin() + static_cast<std::ptrdiff_t>(best));
        advance(head.first);
        return head;
    }

private:
    void advance(std::uint32_t b) {
        auto& list = lists_[b];
        while (at_[b] < list.size()) {
            const std::uint32_t place = list[at_[b]++];
            if (!eligible_(b, place)) continue;
            heads_.emplace_back(b, place);
            return;
        }
    }
    KeyCache& keys_;
    std::vector<std::vector<std::uint32_t>> lists_;
    std::function<bool(std::uint32_t, std::uint32_t)> eligible_;
    std::vector<std::size_t> at_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> heads_;
};

// More candidate rows than this are read in title order for a while before all are read.
constexpr std::size_t kCandidatesReadInOrder = 256;
// The most candidate rows a brief search gathers (it reads them until its time is up).
constexpr std::size_t kBriefCandidates = 2048;
// The most rows holding the needle such a search ranks.
constexpr std::size_t kProvisionalRows = 256;
// The rows (or the text index's candidates) such a search goes through between two looks at the
// clock.
constexpr std::int64_t kProvisionalSlice = 256;

}  // namespace

LayoutSearch searchLayouts(StoreContext& ctx, const std::vector<std::shared_ptr<const BoardLayout>>& layouts,
                           const TitleRankKeys& keys, const NodeSearchRequest& request,
                           std::optional<SteadyClock::time_point> until) {
    const bool thorough = !until;
    const std::stop_token& stop = request.stop;
    const std::string& needle = request.loweredNeedle;
    LayoutSearch result;
    result.boards.resize(layouts.size());
    auto counts = [&](const BoardLayout& l, std::uint32_t p) {
        return request.includeFlagged || !l.flagged(p);
    };
    KeyCache keyCache(keys, layouts);
    const std::size_t wanted = request.maxHits;

    // Titles: every exact one, and in each board the first `wanted` others that contain the needle
    // in title order (no more of a board can be among the best).
    std::vector<Pick> picks;
    {
        std::vector<std::uint32_t> contains, equal, others;
        for (std::uint32_t b = 0; b < layouts.size(); ++b) {
            throwIfCancelled(stop);
            const BoardLayout& l = *layouts[b];
            l.findTitles(needle, contains, equal);
            for (std::uint32_t p : equal) {
                if (counts(l, p)) picks.push_back({b, p, SearchMatchType::exactTitle});
            }
            others.clear();
            std::set_difference(contains.begin(), contains.end(), equal.begin(), equal.end(),
                                std::back_inserter(others));
            std::erase_if(others, [&](std::uint32_t p) { return !counts(l, p); });
            auto byRank = [&](std::uint32_t x, std::uint32_t y) { return l.titleRanks[x] < l.titleRanks[y]; };
            if (others.size() > wanted) {
                std::nth_element(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(wanted),
                                 others.end(), byRank);
                others.resize(wanted);
            }
            for (std::uint32_t p : others) picks.push_back({b, p, SearchMatchType::titleContains});
        }
    }
    auto ranksBefore = [&](const Pick& x, const Pick& y) {
        if (x.kind != y.kind) return x.kind < y.kind;
        return keyCache.before(x.board, x.place, y.board, y.place);
    };
    std::sort(picks.begin(), picks.end(), ranksBefore);
    if (picks.size() > wanted) picks.resize(wanted);

    // Too few titles: explanations, best first.
    if (picks.size() < wanted) {
        // Every title hit is known here (no board reached its share).
        std::set<std::pair<std::uint32_t, std::uint32_t>> titled;
        for (const Pick& pick : picks) titled.emplace(pick.board, pick.place);
        auto eligible = [&](std::uint32_t b, std::uint32_t p) {
            return counts(*layouts[b], p) && !titled.contains({b, p});
        };
        const std::size_t need = wanted - picks.size();
        std::vector<Pick> contents;
        auto contentQuery = ctx.prepare("SELECT content FROM Node WHERE rowid = ?1");
        // Reads the explanations of the rows of `lists` (each board's places in title order) in
        // title order across the boards until `need` hold the needle or `budget` were read (or the
        // time is up); true when that settled it (enough found, or every row read).
        bool outOfTime = false;
        auto walk = [&](std::vector<std::vector<std::uint32_t>> lists, std::size_t budget) {
            contents.clear();
            TitleOrderWalk rows(keyCache, std::move(lists), eligible);
            for (std::size_t reads = 0; contents.size() < need; ++reads) {
                if (reads == budget) return false;
                // The first few reads always run (they are what a brief search at least reads).
                if (until && reads >= kContentReadsBeforeIndex && reads % 16 == 0 &&
                    SteadyClock::now() >= *until) {
                    outOfTime = true;
                    return false;
                }
                throwIfCancelled(stop);
                auto row = rows.next();
                if (!row) return true;
                contentQuery.bindInt(1, layouts[row->first]->rowids[row->second]);
                if (contentQuery.step()) {
                    auto content = contentQuery.textView(0);
                    if (content && foldedContains(*content, needle))
                        contents.push_back({row->first, row->second, SearchMatchType::contentContains});
                }
                contentQuery.reset();
            }
            return true;
        };
        // Each board's places among `rows` (rowids, ascending) that count, in title order.
        auto placesOf = [&](const std::vector<std::int64_t>& rows) {
            std::vector<std::vector<std::uint32_t>> lists(layouts.size());
            for (std::uint32_t b = 0; b < layouts.size(); ++b) {
                const BoardLayout& l = *layouts[b];
                std::vector<std::uint32_t>& list = lists[b];
                std::size_t i = 0, k = 0;
                while (i < rows.size() && k < l.size()) {
                    if (rows[i] < l.sortedRowid(k)) {
                        ++i;
                    } else if (l.sortedRowid(k) < rows[i]) {
                        ++k;
                    } else {
                        if (eligible(b, l.byRowid[k])) list.push_back(l.byRowid[k]);
                        ++i, ++k;
                    }
                }
                std::sort(list.begin(), list.end(), [&](std::uint32_t x, std::uint32_t y) {
                    return l.titleRanks[x] < l.titleRanks[y];
                });
            }
            return lists;
        };
        std::vector<std::vector<std::uint32_t>> everyRow;
        for (const auto& l : layouts) everyRow.push_back(l->byTitle);
        // A needle in many explanations is found in the first few rows read in title order.
        bool settled = walk(everyRow, kContentReadsBeforeIndex);
        // Out of time: the hits read so far are kept (they hold the needle) and the search is
        // incomplete.
        auto giveUp = [&] {
            result.complete = false;
            settled = true;
        };
        if (!settled && outOfTime) giveUp();
        if (!settled) {
            // The rows it can be in: the text index's candidates; for two characters, the rows of
            // the boards whose explanations may hold them side by side (every row of a board whose
            // pairs are not known); else every row. Not knowing never rules a row out.
            const std::size_t most = thorough ? SIZE_MAX : kBriefCandidates;
            std::optional<std::vector<std::int64_t>> candidates;  // none: every row of the table
            if (indexAnswers(needle)) {
                candidates = indexCandidates(ctx, needle, stop, most);
                if (candidates->size() <= most) result.indexCandidates = *candidates;
            } else {
                std::vector<char32_t> pair;
                eachCodePoint(needle, [&](char32_t c) { pair.push_back(c); });
                if (pair.size() == 2) {
                    std::vector<const BoardLayout*> holding;
                    std::size_t rows = 0;
                    for (const auto& l : layouts) {
                        if (!l->contentPairs.holds(pair[0], pair[1])) continue;
                        holding.push_back(l.get());
                        rows += l->size();
                    }
                    // More rows than a brief search reads are not gathered (some `most + 1` stand
                    // for them).
                    candidates.emplace();
                    for (const BoardLayout* l : holding) {
                        for (std::size_t k = 0; k < l->size() && candidates->size() <= most; ++k)
                            candidates->push_back(l->sortedRowid(k));
                    }
                    if (rows <= most) {
                        std::sort(candidates->begin(), candidates->end());
                        candidates->erase(std::unique(candidates->begin(), candidates->end()),
                                          candidates->end());
                    }
                }
            }
            if (candidates ? candidates->size() > most : !thorough) {
                giveUp();  // too many to read in a brief search
            } else if (candidates && candidates->size() > kCandidatesReadInOrder) {
                // Many of them: read in title order for a while first.
                settled = walk(placesOf(*candidates), std::min<std::size_t>(candidates->size() / 8, 1024));
                if (!settled && outOfTime) giveUp();
            }
            if (!settled) {
                // Candidates in most rows of the table are read in one pass over it instead (the
                // table may hold many more rows than the boards searched).
                if (candidates && candidates->size() > tableRowsAtMost(ctx) / 2) candidates.reset();
                // The rows that hold it, per board in title order, merged across the boards.
                const std::optional<std::vector<std::int64_t>> holders =
                    contentHolders(ctx, needle, candidates, stop, until);
                if (!holders) {
                    giveUp();  // out of time
                } else {
                    std::vector<std::vector<std::uint32_t>> lists = placesOf(*holders);
                    for (std::uint32_t b = 0; b < layouts.size(); ++b) {
                        if (lists[b].size() > need) lists[b].resize(need);
                    }
                    contents.clear();
                    TitleOrderWalk merged(keyCache, std::move(lists),
                                          [](std::uint32_t, std::uint32_t) { return true; });
                    while (contents.size() < need) {
                        auto row = merged.next();
                        if (!row) break;
                        contents.push_back({row->first, row->second, SearchMatchType::contentContains});
                    }
                }
            }
        }
        picks.insert(picks.end(), contents.begin(), contents.end());
    }

    // The rows handed out: the hits with their explanations, and their ancestors in the page.
    std::vector<std::vector<char>> chosen(layouts.size());
    std::vector<std::int64_t> rowids, hitRowids;
    for (const Pick& pick : picks) {
        const BoardLayout& l = *layouts[pick.board];
        auto& marks = chosen[pick.board];
        if (marks.empty()) marks.assign(l.size(), 0);
        hitRowids.push_back(l.rowids[pick.place]);
        std::int32_t at = static_cast<std::int32_t>(pick.place);
        while (at >= 0 && !marks[static_cast<std::size_t>(at)]) {
            marks[static_cast<std::size_t>(at)] = 1;
            rowids.push_back(l.rowids[static_cast<std::size_t>(at)]);
            at = l.parents[static_cast<std::size_t>(at)];
        }
    }
    std::unordered_map<std::int64_t, NodeSearchRow> texts;
    if (!rowids.empty()) {
        auto jsonList = [](std::vector<std::int64_t> ids) {
            std::sort(ids.begin(), ids.end());
            std::string list = "[";
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (i) list += ',';
                list += std::to_string(ids[i]);
            }
            return list + "]";
        };
        auto q = ctx.prepare(
            "SELECT rowid, id, parentId, title, state, "
            "CASE WHEN rowid IN (SELECT value FROM json_each(?2)) THEN content END "
            "FROM Node WHERE rowid IN (SELECT value FROM json_each(?1))");
        q.bindText(1, jsonList(rowids)).bindText(2, jsonList(hitRowids));
        while (q.step()) {
            auto id = q.uuid(1);
            if (!id) continue;
            NodeSearchRow r;
            r.id = *id;
            r.parentId = q.uuid(2);
            r.title = q.text(3).value_or(std::string());
            auto state = q.textView(4);
            r.state =
                state ? enumFromString<NodeState>(*state).value_or(NodeState::preview) : NodeState::preview;
            r.content = q.text(5);
            texts.emplace(q.integerOr(0, 0), std::move(r));
        }
    }
    for (std::size_t b = 0; b < layouts.size(); ++b) {
        for (std::size_t p = 0; p < chosen[b].size(); ++p) {
            if (!chosen[b][p]) continue;
            auto it = texts.find(layouts[b]->rowids[p]);
            if (it != texts.end()) result.boards[b].push_back(it->second);
        }
    }
    return result;
}

Provisional provisionalHits(StoreContext& ctx, const std::vector<Uuid>& roots, const TitleRankKeys& keys,
                            const NodeSearchRequest& request, SteadyClock::time_point until,
                            const std::optional<std::vector<std::int64_t>>& indexCandidates) {
    const std::string& needle = request.loweredNeedle;
    const bool indexed = indexAnswers(needle);
    struct Row {
        std::int64_t rowid;
        NodeSearchRow row;
    };
    auto readRow = [](const StoreStatement& s) -> std::optional<Row> {
        auto id = s.uuid(1);
        if (!id) return std::nullopt;
        Row r{s.integerOr(0, 0), {}};
        r.row.id = *id;
        r.row.parentId = s.uuid(2);
        r.row.title = s.text(3).value_or(std::string());
        auto state = s.textView(4);
        r.row.state =
            state ? enumFromString<NodeState>(*state).value_or(NodeState::preview) : NodeState::preview;
        return r;
    };
    struct Found {
        Row row;
        SearchMatchType kind;
        std::string key;
    };
    std::vector<Found> found;
    std::size_t holders = 0;
    auto bindNeedle = [&](StoreStatement& s) { s.bindText(2, needle); };
    auto take = [&](StoreStatement& s) {
        ++holders;
        std::optional<Row> r = readRow(s);
        if (!r || (r->row.state == NodeState::flagged && !request.includeFlagged)) return true;
        SearchMatchType kind = SearchMatchType::contentContains;
        if (s.integerOr(5, 0) != 0)
            kind = foldedEquals(r->row.title, needle) ? SearchMatchType::exactTitle
                                                      : SearchMatchType::titleContains;
        found.push_back({std::move(*r), kind, {}});
        return found.size() < kProvisionalRows;
    };
    bool whole = false;
    {
        if (indexed) {
            // The index's candidates a batch at a time, each read as soon as it is found (or
            // those already found).
            auto fts = ctx.prepare("SELECT rowid FROM NodeSearchIndex WHERE NodeSearchIndex MATCH ?1");
            std::size_t given = 0;  // the next of `indexCandidates`
            auto nextCandidate = [&]() -> std::optional<std::int64_t> {
                if (indexCandidates) {
                    if (given == indexCandidates->size()) return std::nullopt;
                    return (*indexCandidates)[given++];
                }
                if (!fts.step()) return std::nullopt;
                return fts.integerOr(0, 0);
            };
            if (!indexCandidates) fts.bindText(1, indexQuery(needle));
            auto q = ctx.prepare(
                "SELECT rowid, id, parentId, title, state, kelvra_search_holds(title, ?2) FROM Node WHERE "
                "rowid IN (SELECT value FROM json_each(?1)) AND (kelvra_search_holds(title, ?2) OR "
                "kelvra_search_holds(content, ?2))");
            std::vector<std::int64_t> batch;
            whole = true;
            for (bool first = true, more = true; more; first = false) {
                batch.clear();
                while (batch.size() < static_cast<std::size_t>(kProvisionalSlice)) {
                    const std::optional<std::int64_t> candidate = nextCandidate();
                    if (!(more = candidate.has_value())) break;
                    batch.push_back(*candidate);
                }
                if (batch.empty()) break;
                if ((!first && SteadyClock::now() >= until) ||
                    !eachBatch(q, batch, request.stop, std::nullopt, bindNeedle, take)) {
                    whole = false;
                    break;
                }
            }
        } else {
            auto q = ctx.prepare(
                "SELECT rowid, id, parentId, title, state, kelvra_search_holds(title, ?2) FROM Node WHERE "
                "rowid "
                "BETWEEN ?3 AND ?4 AND (kelvra_search_holds(title, ?2) OR kelvra_search_holds(content, ?2))");
            whole = eachSlice(ctx, q, request.stop, until, bindNeedle, take, kProvisionalSlice);
        }
    }
    Provisional out;
    out.boards.resize(roots.size());
    out.noneAnywhere = whole && holders == 0;
    for (Found& f : found) f.key = keys.keyOf(f.row.row.title);
    std::stable_sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
        if (x.kind != y.kind) return x.kind < y.kind;
        return x.key < y.key;
    });

    // The best of them go to every searched board above them, with the rows on the way up.
    std::unordered_map<Uuid, std::vector<std::size_t>> boardsOf;
    for (std::size_t b = 0; b < roots.size(); ++b) boardsOf[roots[b]].push_back(b);
    auto up = ctx.prepare("SELECT rowid, id, parentId, title, state FROM Node WHERE id = ?1 LIMIT 1");
    std::unordered_map<Uuid, std::optional<Row>> parents;  // the rows read on the way up, by id
    std::vector<std::vector<Row>> rows(roots.size());
    std::vector<std::unordered_set<std::int64_t>> taken(roots.size());
    std::unordered_set<std::int64_t> hits;
    for (const Found& f : found) {
        if (hits.size() >= request.maxHits) break;
        throwIfCancelled(request.stop);
        std::vector<const Row*> chain{&f.row};
        std::unordered_set<Uuid> seen{f.row.row.id};
        for (std::size_t k = 0;; ++k) {
            const Row& at = *chain[k];
            if (auto it = boardsOf.find(at.row.id); it != boardsOf.end()) {
                hits.insert(f.row.rowid);
                for (std::size_t b : it->second) {
                    for (std::size_t j = 0; j <= k; ++j) {
                        if (taken[b].insert(chain[j]->rowid).second) rows[b].push_back(*chain[j]);
                    }
                }
            }
            if (!at.row.parentId || k >= static_cast<std::size_t>(kMaxChainSteps)) break;
            const Uuid parent = *at.row.parentId;
            if (!seen.insert(parent).second) break;  // a cycle of parent links
            auto [it, fresh] = parents.try_emplace(parent);
            if (fresh) {
                up.bindUuid(1, parent);
                if (up.step()) it->second = readRow(up);
                up.reset();
            }
            if (!it->second) break;
            chain.push_back(&*it->second);
        }
    }
    // The hits with their explanations.
    auto content = ctx.prepare("SELECT content FROM Node WHERE rowid = ?1");
    for (std::size_t b = 0; b < roots.size(); ++b) {
        for (Row& r : rows[b]) {
            if (hits.contains(r.rowid)) {
                content.bindInt(1, r.rowid);
                if (content.step()) r.row.content = content.text(0);
                content.reset();
            }
            out.boards[b].push_back(std::move(r.row));
        }
    }
    return out;
}

}  // namespace kelvra::concept_search
