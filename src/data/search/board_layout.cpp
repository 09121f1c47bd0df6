/*
 * Turns one board's page of nodes into flat arrays indexed by place, and finds titles in them
 * without going back to the store. Reading takes the rows in page order and gathers the character
 * pairs of their explanations; build() then needs only those rows and the rank keys. Titles that
 * are not plain ASCII are kept twice, as they stand and folded, and findTitles() scans the two
 * forms separately and merges the hits by place. End offsets tie the joined texts back to places,
 * so the arrays have to grow in step.
 */
#include "data/search/board_layout.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "data/persistence/node_subtree.h"
#include "data/persistence/store_coding.h"
#include "data/search/search_candidates.h"
#include "shared/text.h"

namespace kelvra::concept_search {

// Pairs are taken after folding: "Ab" is noted as a, b with code 97 * 128 + 98 = 12514, which is
// bit 34 of word 195. A text of fewer than two characters notes nothing.
void BoardLayout::PairCollector::add(std::string_view text) {
    if (text::isAscii(text)) {
        for (std::size_t i = 1; i < text.size(); ++i) note(asciiFolded(text[i - 1]), asciiFolded(text[i]));
        return;
    }
    const std::string folded = searchFolded(text);
    char32_t before = 0;
    bool first = true;
    eachCodePoint(folded, [&](char32_t c) {
        // Without `first`, the initial 0 in `before` would be noted as a neighbour of the first
        // character.
        if (!first) note(before, c);
        first = false;
        before = c;
    });
}

// The target may already hold pairs, so both lists are sorted and rid of repeats after the append;
// holds() does a binary search and depends on that order. The collector itself is not emptied.
void BoardLayout::PairCollector::addTo(TextPairs& pairs) {
    for (std::uint32_t code = 0; code < 128 * 128; ++code) {
        if (ascii_[code / 64] >> (code % 64) & 1) pairs.ascii.push_back(static_cast<std::uint16_t>(code));
    }
    pairs.others.insert(pairs.others.end(), others_.begin(), others_.end());
    std::sort(pairs.ascii.begin(), pairs.ascii.end());
    pairs.ascii.erase(std::unique(pairs.ascii.begin(), pairs.ascii.end()), pairs.ascii.end());
    std::sort(pairs.others.begin(), pairs.others.end());
    pairs.others.erase(std::unique(pairs.others.begin(), pairs.others.end()), pairs.others.end());
    pairs.ascii.shrink_to_fit();
    pairs.others.shrink_to_fit();
}

BoardLayout::Source BoardLayout::read(StoreContext& ctx, const Uuid& root, std::int64_t limit,
                                      const std::function<void()>& poll) {
    std::vector<WalkEntry> board = subtreeNodes(ctx, root, poll);
    // Counted before the board is moved into pageOf() below.
    const auto total = static_cast<std::int64_t>(board.size());
    return readPage(ctx, root, limit, total, pageOf(std::move(board), 0, limit), poll);
}

BoardLayout::Source BoardLayout::readPage(StoreContext& ctx, const Uuid& root, std::int64_t limit,
                                          std::int64_t total, const std::vector<WalkEntry>& page,
                                          const std::function<void()>& poll) {
    Source source;
    source.root = root;
    source.limit = limit;
    source.total = total;
    // The total is already set, so an empty page still tells the size of the board.
    if (page.empty()) return source;
    // The statement asks for no order, so rows are parked by rowid and put back into page order
    // below.
    std::unordered_map<std::int64_t, Source::Row> read;
    read.reserve(page.size());
    {
        std::string list = "[";
        for (std::size_t i = 0; i < page.size(); ++i) {
            if (i) list += ',';
            list += std::to_string(page[i].rowid);
        }
        list += ']';
        auto q = ctx.prepare(
            "SELECT rowid, id, parentId, title, state, content FROM Node WHERE rowid IN (SELECT value "
            "FROM json_each(?1))");
        q.bindText(1, list);
        PairCollector pairs;
        while (q.step()) {
            if (poll) poll();
            auto id = q.uuid(1);
            // Skipped before its explanation is looked at, so a row that is left out adds no pairs
            // either.
            if (!id) continue;
            if (auto content = q.textView(5)) pairs.add(*content);
            auto state = q.textView(4);
            // A missing or unknown state counts as preview, hence not flagged.
            const bool flagged =
                state && enumFromString<NodeState>(*state).value_or(NodeState::preview) == NodeState::flagged;
            const std::int64_t rowid = q.integerOr(0, 0);
            read.emplace(rowid,
                         Source::Row{rowid, *id, q.uuid(2), q.text(3).value_or(std::string()), flagged});
        }
        pairs.addTo(source.contentPairs);
    }
    source.rows.reserve(read.size());
    for (const WalkEntry& entry : page) {
        auto it = read.find(entry.rowid);
        if (it != read.end()) source.rows.push_back(std::move(it->second));
    }
    return source;
}

std::shared_ptr<const BoardLayout> BoardLayout::build(Source source, const TitleRankKeys& keys) {
    auto layout = std::make_shared<BoardLayout>();
    layout->root = source.root;
    layout->limit = source.limit;
    layout->total = source.total;
    layout->locale = keys.localeName();
    layout->contentPairs = std::move(source.contentPairs);
    std::unordered_map<Uuid, std::int32_t> placeOfId;
    placeOfId.reserve(source.rows.size());
    std::size_t titleBytes = 0;
    for (std::size_t p = 0; p < source.rows.size(); ++p) {
        // Should two rows share an id, emplace keeps the first place and children link to that
        // one.
        placeOfId.emplace(source.rows[p].id, static_cast<std::int32_t>(p));
        titleBytes += source.rows[p].title.size();
    }
    const auto n = static_cast<std::uint32_t>(source.rows.size());
    layout->rowids.reserve(n);
    layout->parents.reserve(n);
    layout->titleEnds.reserve(n);
    layout->marks.reserve(n);
    layout->titles.reserve(titleBytes);
    for (std::uint32_t p = 0; p < n; ++p) {
        const Source::Row& row = source.rows[p];
        layout->rowids.push_back(row.rowid);
        // A parent cut off by the limit, or one above the root, is not in the map and gives -1.
        auto found = row.parent ? placeOfId.find(*row.parent) : placeOfId.end();
        layout->parents.push_back(found == placeOfId.end() ? -1 : found->second);
        layout->titles += row.title;
        // Titles "ab", "" and "c" end at 2, 2 and 3: an empty title repeats the end before it and
        // so keeps its place.
        layout->titleEnds.push_back(static_cast<std::uint32_t>(layout->titles.size()));
        std::uint8_t mark = row.flagged ? kFlagged : 0;
        if (!text::isAscii(row.title)) {
            mark |= kFolded;
            layout->foldedTitles += searchFolded(row.title);
            // Places are added in ascending order, which the binary search in folded() relies on.
            layout->foldedPlaces.push_back(p);
            layout->foldedEnds.push_back(static_cast<std::uint32_t>(layout->foldedTitles.size()));
        }
        layout->marks.push_back(mark);
    }
    layout->foldedTitles.shrink_to_fit();
    layout->foldedPlaces.shrink_to_fit();
    layout->foldedEnds.shrink_to_fit();
    {
        // Each key is computed once instead of in every comparison, and all are freed with this
        // block.
        std::vector<std::string> rankKeys;
        rankKeys.reserve(n);
        for (std::uint32_t p = 0; p < n; ++p) rankKeys.push_back(keys.keyOf(layout->title(p)));
        layout->byTitle.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) layout->byTitle[i] = i;
        // The places start out ascending, so a stable sort leaves equal keys in place order.
        std::stable_sort(layout->byTitle.begin(), layout->byTitle.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return rankKeys[a] < rankKeys[b]; });
    }
    layout->titleRanks.resize(n);
    // Inverts byTitle: {2, 0, 1} gives place 2 rank 0, place 0 rank 1 and place 1 rank 2.
    for (std::uint32_t i = 0; i < n; ++i) layout->titleRanks[layout->byTitle[i]] = i;
    layout->byRowid.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) layout->byRowid[i] = i;
    std::sort(layout->byRowid.begin(), layout->byRowid.end(),
              [&](std::uint32_t a, std::uint32_t b) { return layout->rowids[a] < layout->rowids[b]; });
    return layout;
}

void BoardLayout::findTitles(std::string_view needle, std::vector<std::uint32_t>& contains,
                             std::vector<std::uint32_t>& equal) const {
    contains.clear();
    equal.clear();
    if (needle.empty() || rowids.empty()) return;
    // To be called with ascending places, each once; both results get their order from that.
    auto note = [&](std::uint32_t p, bool whole) {
        contains.push_back(p);
        if (whole) equal.push_back(p);
    };
    std::vector<std::uint32_t> folds;  // places of folded titles that hold it, ascending
    {
        const std::string_view all(foldedTitles);
        for (std::size_t at = all.find(needle); at != std::string_view::npos;) {
            // The first end beyond `at` belongs to the title in which the match starts.
            const auto k = static_cast<std::uint32_t>(
                std::upper_bound(foldedEnds.begin(), foldedEnds.end(), at) - foldedEnds.begin());
            // A match may run over the seam of two titles: with "äb" and "bé" (ends 3 and 6 in
            // bytes), "bb" is found at 2 but would end at 4, past 3, so it is refused and the
            // search resumes one byte on. After a real hit it resumes at the title's end, so a
            // title is listed once.
            if (at + needle.size() <= foldedEnds[k]) {
                folds.push_back(k);
                at = all.find(needle, foldedEnds[k]);
            } else {
                at = all.find(needle, at + 1);
            }
        }
    }
    // A needle outside ASCII is never in an ASCII title.
    if (text::isAscii(needle)) {
        const char first = needle.front();
        const char firstUpper = (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
        const char* data = titles.data();
        const std::size_t size = titles.size();
        auto nextOf = [&](char c, std::size_t from) -> std::size_t {
            if (from >= size) return std::string_view::npos;
            const void* hit = std::memchr(data + from, c, size - from);
            return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data)
                       : std::string_view::npos;
        };
        // Two cursors follow the lower and upper case form of the needle's first character, and
        // the nearer one is tried. For "ea" in "Tea" and "Eat", joined as "TeaEat", they start at
        // 1 and 3 and hit both titles. A first character without an upper case form leaves the
        // second cursor at npos.
        std::size_t lower = nextOf(first, 0);
        std::size_t upper = firstUpper == first ? std::string_view::npos : nextOf(firstUpper, 0);
        std::size_t f = 0;    // the next of `folds` to hand out, in place order
        std::uint32_t p = 0;  // the title the position is in (positions only grow)
        while (lower != std::string_view::npos || upper != std::string_view::npos) {
            const std::size_t at = std::min(lower, upper);
            while (titleEnds[p] <= at) ++p;
            std::size_t next = at + 1;
            // Titles marked kFolded were already searched in their folded form, and the end check
            // keeps a match from running into the next title.
            if ((marks[p] & kFolded) == 0 && at + needle.size() <= titleEnds[p]) {
                std::size_t k = 1;
                while (k < needle.size() && asciiFolded(data[at + k]) == needle[k]) ++k;
                if (k == needle.size()) {
                    const std::uint32_t begin = p == 0 ? 0 : titleEnds[p - 1];
                    // Folded hits at earlier places go out first, which keeps the merged result
                    // ascending.
                    for (; f < folds.size() && foldedPlaces[folds[f]] < p; ++f) {
                        const std::uint32_t q = foldedPlaces[folds[f]];
                        // A title that contains the needle and has its length is equal to it.
                        note(q, folded(q).size() == needle.size());
                    }
                    note(p, at == begin && titleEnds[p] - begin == needle.size());
                    next = titleEnds[p];  // the title is in; on to the next one
                }
            }
            // Only a cursor that has fallen behind is moved; one already further ahead is still
            // right and needs no new scan.
            if (lower != std::string_view::npos && lower < next) lower = nextOf(first, next);
            if (upper != std::string_view::npos && upper < next) upper = nextOf(firstUpper, next);
        }
        // Folded hits that lie after the last ASCII hit, or all of them when there was none.
        for (; f < folds.size(); ++f) {
            const std::uint32_t q = foldedPlaces[folds[f]];
            note(q, folded(q).size() == needle.size());
        }
    } else {
        for (std::uint32_t k : folds) {
            const std::uint32_t q = foldedPlaces[k];
            note(q, folded(q).size() == needle.size());
        }
    }
}

}  // namespace kelvra::concept_search
