#include "data/search/sqlite_concept_search.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <unordered_map>

#include "data/persistence/node_subtree.h"
#include "data/persistence/perform_on_controller.h"
#include "data/search/board_rows.h"
#include "data/search/search_candidates.h"
#include "data/search/search_ranking.h"
#include "domain/repositories/diagnostic_log.h"
#include "shared/task.h"

namespace kelvra {

using namespace concept_search;

SqliteConceptSearch::SqliteConceptSearch(std::shared_ptr<PersistenceController> controller)
    : controller_(std::move(controller)) {}

SqliteConceptSearch::~SqliteConceptSearch() {
    if (!background_.joinable()) return;
    {
        std::lock_guard lock(layoutMutex_);
        background_.request_stop();
    }
    layoutsWanted_.notify_all();
    background_.join();
}

bool SqliteConceptSearch::followsNodeWrites() {
    return hasLayouts();
}

void SqliteConceptSearch::explanationWriteBegins() {
    beginContentWrite();
}

void SqliteConceptSearch::nodesWritten(StoreContext& ctx, const NodeTableWrite& write) {
    forgetLayouts(ctx, write.changeCountBefore, write.touched, !write.known);
}

void SqliteConceptSearch::explanationWritten(const NodeTableWrite& write,
                                             const std::optional<std::string>& content) {
    noteContent(write.touched, write.known, content);
}

std::vector<NodeSearchRow> SqliteConceptSearch::fetchSearchRows(const Uuid& rootId, std::int64_t limit) {
    return performOnController(*controller_, [&](StoreContext& ctx) {
        const std::vector<WalkEntry> rows = subtreePage(ctx, rootId, 0, limit);
        // Only the columns the search reads, the JSON columns left undecoded; the rows are then
        // put in the subtree's order.
        std::vector<std::int64_t> rowids;
        rowids.reserve(rows.size());
        for (const auto& row : rows) rowids.push_back(row.rowid);
        auto read = searchRowsOf(ctx, std::move(rowids));
        std::vector<NodeSearchRow> out;
        out.reserve(rows.size());
        for (const auto& row : rows) {
            if (auto it = read.find(row.rowid); it != read.end()) out.push_back(std::move(it->second));
        }
        return out;
    });
}

std::vector<std::vector<NodeSearchRow>> SqliteConceptSearch::fetchSearchRowsOfBoards(
    const std::vector<Uuid>& rootIds, std::int64_t limit) {
    return performOnController(*controller_,
                               [&](StoreContext& ctx) { return searchRowsOfBoards(ctx, rootIds, limit); });
}

void SqliteConceptSearch::keepBoards(const std::vector<Uuid>& rootIds, std::int64_t limit) {
    // Under layoutMutex_.
    bool added = false;
    for (const Uuid& root : rootIds) {
        auto [it, fresh] = keptBoards_.try_emplace(root, limit);
        if (!fresh && it->second == limit) continue;
        it->second = limit;
        added = true;
    }
    if (!added) return;
    workWanted_ = true;
    if (!background_.joinable()) startBackground();
    layoutsWanted_.notify_all();
}

void SqliteConceptSearch::checkVersion(std::int64_t version) {
    // Under layoutMutex_.
    if (version != knownVersion_) {
        layouts_.clear();  // a change the bookkeeping did not see
        knownVersion_ = version;
    }
}

std::vector<std::vector<NodeSearchRow>> SqliteConceptSearch::fetchSearchHitsOfBoards(
    const std::vector<Uuid>& rootIds, std::int64_t limit, const NodeSearchRequest& request) {
    throwIfCancelled(request.stop);
    return performOnController(*controller_, [&](StoreContext& ctx) {
        const TitleRankKeys keys;
        {
            std::lock_guard lock(layoutMutex_);
            for (const Uuid& root : rootIds) keptBoards_[root] = limit;
        }
        std::vector<std::shared_ptr<const BoardLayout>> layouts;
        layouts.reserve(rootIds.size());
        for (const Uuid& root : rootIds) {
            throwIfCancelled(request.stop);
            layouts.push_back(layoutOf(ctx, root, limit, keys));
        }
        return searchLayouts(ctx, layouts, keys, request, std::nullopt).boards;
    });
}

NodeSearchFindings SqliteConceptSearch::fetchSearchHitsNow(const std::vector<Uuid>& rootIds,
                                                           std::int64_t limit,
                                                           const NodeSearchRequest& request) {
    throwIfCancelled(request.stop);
    const auto start = SteadyClock::now();
    const auto until = start + kProvisionalBudget;
    return performOnController(*controller_, [&](StoreContext& ctx) {
        const TitleRankKeys keys;
        std::vector<std::shared_ptr<const BoardLayout>> layouts(rootIds.size());
        std::vector<std::size_t> missing;
        {
            const std::int64_t version = nodeChangeCount(ctx);
            std::lock_guard lock(layoutMutex_);
            checkVersion(version);
            for (std::size_t b = 0; b < rootIds.size(); ++b) {
                auto it = layouts_.find(rootIds[b]);
                if (it != layouts_.end() && it->second->limit == limit &&
                    it->second->locale == keys.localeName())
                    layouts[b] = it->second;
                else
                    missing.push_back(b);
            }
            keepBoards(rootIds, limit);
            if (!missing.empty()) {
                workWanted_ = true;
                layoutsWanted_.notify_all();
            }
        }
        NodeSearchFindings findings;
        std::optional<std::vector<std::int64_t>> indexCandidates;  // as the search of the layouts found them
        if (missing.empty()) {
            LayoutSearch laidOut = searchLayouts(ctx, layouts, keys, request, start + kBriefLayoutBudget);
            findings.boards = std::move(laidOut.boards);
            if (laidOut.complete) return findings;
            indexCandidates = std::move(laidOut.indexCandidates);
        }
        // The boards laid out as far as a brief pass goes, and every board with what a brief look
        // straight in the store finds.
        if (!missing.empty()) {
            std::vector<std::shared_ptr<const BoardLayout>> ready;
            std::vector<std::size_t> readyAt;
            for (std::size_t b = 0; b < rootIds.size(); ++b) {
                if (!layouts[b]) continue;
                ready.push_back(layouts[b]);
                readyAt.push_back(b);
            }
            findings.boards.resize(rootIds.size());
            LayoutSearch laidOut = searchLayouts(ctx, ready, keys, request, start + kBriefLayoutBudget);
            for (std::size_t k = 0; k < readyAt.size(); ++k)
                findings.boards[readyAt[k]] = std::move(laidOut.boards[k]);
            indexCandidates = std::move(laidOut.indexCandidates);
        }
        Provisional found = provisionalHits(ctx, rootIds, keys, request, until, indexCandidates);
        for (std::size_t b = 0; b < rootIds.size(); ++b) {
            std::vector<NodeSearchRow>& rows = findings.boards[b];
            std::unordered_map<Uuid, std::size_t> at;
            for (std::size_t i = 0; i < rows.size(); ++i) at.emplace(rows[i].id, i);
            for (NodeSearchRow& row : found.boards[b]) {
                auto it = at.find(row.id);
                if (it == at.end()) {
                    rows.push_back(std::move(row));
                } else if (!rows[it->second].content) {
                    rows[it->second].content = std::move(row.content);
                }
            }
        }
        // No row anywhere holds the needle: nothing more can be found.
        findings.settled = found.noneAnywhere;
        return findings;
    });
}

void SqliteConceptSearch::waitForSearchReadiness(const std::vector<Uuid>& rootIds, std::int64_t limit,
                                                 std::stop_token stop) {
    std::unique_lock lock(layoutMutex_);
    keepBoards(rootIds, limit);
    layoutsMade_.wait(lock, stop, [&] {
        for (const Uuid& root : rootIds) {
            auto kept = keptBoards_.find(root);
            if (kept == keptBoards_.end()) continue;  // the background gave it up
            auto it = layouts_.find(root);
            if (it == layouts_.end() || it->second->limit != kept->second) return false;
        }
        return true;
    });
    lock.unlock();
    throwIfCancelled(stop);
}

std::shared_ptr<const BoardLayout> SqliteConceptSearch::layoutOf(StoreContext& ctx, const Uuid& root,
                                                                 std::int64_t limit,
                                                                 const TitleRankKeys& keys) {
    const std::int64_t version = nodeChangeCount(ctx);
    std::shared_ptr<const BoardLayout> layout;
    {
        std::lock_guard lock(layoutMutex_);
        checkVersion(version);
        if (auto it = layouts_.find(root); it != layouts_.end()) layout = it->second;
    }
    if (layout && layout->limit == limit && layout->locale == keys.localeName()) return layout;
    {
        SmallPageCache cache(ctx, kLayoutPageCacheKiB);
        layout = BoardLayout::make(ctx, root, limit, keys);
    }
    std::lock_guard lock(layoutMutex_);
    layouts_[root] = layout;
    layoutsMade_.notify_all();
    return layout;
}

bool SqliteConceptSearch::hasLayouts() {
    std::lock_guard lock(layoutMutex_);
    return !layouts_.empty();
}

void SqliteConceptSearch::forgetLayouts(StoreContext& ctx, std::int64_t before,
                                        const std::set<std::string>& touched, bool all) {
    const std::int64_t after = nodeChangeCount(ctx);
    std::lock_guard lock(layoutMutex_);
    if (layouts_.empty() || after == before) {
        if (before == knownVersion_) knownVersion_ = after;
        return;
    }
    if (all || before != knownVersion_) {
        layouts_.clear();
    } else {
        std::erase_if(layouts_, [&](const auto& entry) { return touched.contains(entry.first.toString()); });
    }
    knownVersion_ = after;
    if (!keptBoards_.empty()) {
        workWanted_ = true;
        if (!background_.joinable()) startBackground();
        layoutsWanted_.notify_all();
    }
}

void SqliteConceptSearch::beginContentWrite() {
    std::lock_guard lock(layoutMutex_);
    ++contentWrites_;
}

void SqliteConceptSearch::noteContent(const std::set<std::string>& touched, bool known,
                                      const std::optional<std::string>& content) {
    std::lock_guard lock(layoutMutex_);
    if (layouts_.empty() || !content || content->empty()) return;
    BoardLayout::TextPairs added;
    {
        BoardLayout::PairCollector collector;
        collector.add(*content);
        collector.addTo(added);
    }
    for (auto& [root, layout] : layouts_) {
        BoardLayout::TextPairs& pairs = layout->contentPairs;
        // When the boards holding the node are not known, every board learns its pairs: a board
        // may then name pairs it does not hold, never miss one it holds.
        if (known && !touched.contains(root.toString())) continue;
        auto merged = [](auto& into, const auto& more) {
            std::decay_t<decltype(into)> both;
            both.reserve(into.size() + more.size());
            std::set_union(into.begin(), into.end(), more.begin(), more.end(), std::back_inserter(both));
            into = std::move(both);
        };
        merged(pairs.ascii, added.ascii);
        merged(pairs.others, added.others);
    }
}

void SqliteConceptSearch::prepareSearch(const std::vector<Uuid>& rootIds, std::int64_t limit,
                                        std::stop_token stop) {
    {
        std::lock_guard lock(layoutMutex_);
        keptBoards_.clear();
    }
    waitForSearchReadiness(rootIds, limit, stop);
}

void SqliteConceptSearch::startBackground() {
    background_ = std::jthread([this](std::stop_token stop) {
        // The layouts are work for idle moments: woken while the user's work runs (a keystroke's
        // search), this thread must not take the processor from it, as a thread of the ordinary
        // kind would until the scheduler moved one of them (milliseconds later).
        sched_param batch{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
        pthread_setname_np(pthread_self(), "search-layouts");
        backgroundLoop(stop);
    });
}

namespace {

// Thrown inside the background's unit of work when other work waits for the store.
struct GiveWay {};

// How long the store has to be free of other work before the background takes it again.
constexpr auto kQuietBeforeBackground = std::chrono::milliseconds(2);

}  // namespace

void SqliteConceptSearch::backgroundLoop(std::stop_token stop) {
    std::unique_lock lock(layoutMutex_);
    // The units of work begun when the background's last one ended.
    std::uint64_t unitsAfterOwn = controller_->unitsBegun();
    // A board walked, and the page chosen from it, whose rows are still to be read.
    struct Walked {
        Uuid root;
        std::int64_t limit = 0;
        std::int64_t version = 0;  // the node table's change count the walk saw
        std::int64_t total = 0;
        std::vector<WalkEntry> page;
    };
    std::optional<Walked> walked;
    // The boards whose failure to be laid out is in the diagnostic log (until one is laid out).
    std::set<Uuid> reported;
    while (!stop.stop_requested()) {
        std::optional<std::pair<Uuid, std::int64_t>> missing;
        for (const auto& [root, limit] : keptBoards_) {
            auto it = layouts_.find(root);
            if (it == layouts_.end() || it->second->limit != limit) {
                missing.emplace(root, limit);
                break;
            }
        }
        if (!missing) {
            walked.reset();
            backgroundBusy_ = false;
            layoutsMade_.notify_all();
            layoutsWanted_.wait(lock, stop, [&] { return workWanted_; });
            workWanted_ = false;
            continue;
        }
        backgroundBusy_ = true;
        // Other work goes first: the store is taken only once it has been free of other units for
        // a moment, and handed back as soon as one waits (what the unit read is then read again).
        const std::uint64_t seen = controller_->unitsBegun();
        if (seen != unitsAfterOwn || controller_->hasWaitingUnits()) {
            unitsAfterOwn = seen;
            layoutsWanted_.wait_for(lock, stop, kQuietBeforeBackground, [] { return false; });
            continue;
        }
        const std::shared_ptr<DiagnosticLog> log = log_;
        lock.unlock();
        const Uuid root = missing->first;
        const std::int64_t limit = missing->second;
        if (walked && (walked->root != root || walked->limit != limit)) walked.reset();
        auto poll = [&] {
            if (stop.stop_requested() || controller_->hasWaitingUnits()) throw GiveWay{};
        };
        // Inside a unit: whether the layout is still to be made with the node table as it is
        // now (a change the bookkeeping did not see drops every layout).
        auto stillMissing = [&](std::int64_t version) {
            std::lock_guard guard(layoutMutex_);
            checkVersion(version);
            auto it = layouts_.find(root);
            return it == layouts_.end() || it->second->limit != limit;
        };
        std::optional<std::string> failure;
        bool gaveWay = false;
        try {
            if (!walked) {
                // First the walk of the board, then (in a unit of its own, so that the store is
                // not held while the page is chosen) the rows of its page.
                std::optional<Walked> read;
                std::vector<WalkEntry> board;
                controller_->runUnitOfWorkGivingWay([&](StoreContext& ctx) {
                    const std::int64_t version = nodeChangeCount(ctx);
                    if (!stillMissing(version)) return;  // made meanwhile
                    SmallPageCache cache(ctx, kLayoutPageCacheKiB);
                    board = subtreeNodes(ctx, root, poll);
                    read.emplace(Walked{root, limit, version, 0, {}});
                });
                if (read) {
                    read->total = static_cast<std::int64_t>(board.size());
                    read->page = pageOf(std::move(board), 0, limit);
                    walked = std::move(read);
                }
            } else {
                std::uint64_t contentWrites = 0;
                std::optional<BoardLayout::Source> source;
                controller_->runUnitOfWorkGivingWay([&](StoreContext& ctx) {
                    const std::int64_t version = nodeChangeCount(ctx);
                    if (version != walked->version || !stillMissing(version)) return;
                    {
                        std::lock_guard guard(layoutMutex_);
                        contentWrites = contentWrites_;
                    }
                    SmallPageCache cache(ctx, kLayoutPageCacheKiB);
                    source = BoardLayout::readPage(ctx, root, limit, walked->total, walked->page, poll);
                });
                const std::int64_t version = walked->version;
                walked.reset();  // read, or walked again (the table changed since the walk)
                if (source) {
                    auto layout = BoardLayout::build(std::move(*source), TitleRankKeys());
                    reported.erase(root);
                    std::lock_guard guard(layoutMutex_);
                    // A change since the read leaves it out; it is made again.
                    if (knownVersion_ == version && contentWrites_ == contentWrites)
                        layouts_[root] = std::move(layout);
                    layoutsMade_.notify_all();
                }
            }
        } catch (const GiveWay&) {
            gaveWay = true;
        } catch (const UnitGaveWay&) {
            gaveWay = true;
        } catch (const std::exception& e) {
            walked.reset();
            failure = e.what();
        }
        unitsAfterOwn = controller_->unitsBegun();
        // A board that cannot be laid out is left to the next search of it; its failure goes to
        // the diagnostic log once, not at every search that tries it again.
        if (failure && log && reported.insert(root).second)
            log->log(LogLevel::error, LogCategory::persistence, "The concept search could not read a board.",
                     "Board root " + root.toString() + ": " + *failure);
        lock.lock();
        if (failure) {
            keptBoards_.erase(root);
            layoutsMade_.notify_all();
        }
        // The store went to other work (which may still hold it): it is taken again only once
        // it has been quiet for a moment.
        if (gaveWay) layoutsWanted_.wait_for(lock, stop, kQuietBeforeBackground, [] { return false; });
    }
    backgroundBusy_ = false;
    layoutsMade_.notify_all();
}

void SqliteConceptSearch::reportFailuresTo(std::shared_ptr<DiagnosticLog> log) {
    std::lock_guard lock(layoutMutex_);
    log_ = std::move(log);
}

void SqliteConceptSearch::waitForSearchLayouts() {
    std::unique_lock lock(layoutMutex_);
    layoutsMade_.wait(lock, [&] {
        if (!background_.joinable()) return true;
        if (backgroundBusy_ || workWanted_) return false;
        for (const auto& [root, limit] : keptBoards_) {
            auto it = layouts_.find(root);
            if (it == layouts_.end() || it->second->limit != limit) return false;
        }
        return true;
    });
}

std::size_t SqliteConceptSearch::searchLayoutBytes() {
    std::lock_guard lock(layoutMutex_);
    std::size_t bytes = 0;
    for (const auto& [root, layout] : layouts_) bytes += layout->bytes();
    return bytes;
}

std::int64_t SqliteConceptSearch::countNodesBeyond(const std::vector<Uuid>& rootIds, std::int64_t limit) {
    std::lock_guard lock(layoutMutex_);
    std::int64_t beyond = 0;
    for (const Uuid& root : rootIds) {
        auto it = layouts_.find(root);
        if (it != layouts_.end() && it->second->limit == limit && it->second->total > limit)
            beyond += it->second->total - limit;
    }
    return beyond;
}

}  // namespace kelvra
