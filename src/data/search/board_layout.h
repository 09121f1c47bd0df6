#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "data/persistence/node_subtree.h"
#include "data/persistence/persistence_controller.h"
#include "domain/entities/search_result.h"
#include "domain/utilities/search_folding.h"
#include "shared/uuid.h"

namespace kelvra::concept_search {

// The search's picture of one board: its page (the rows fetchSearchRows() gives, in that order)
// as flat arrays by place in the page: each row's store rowid, its parent's place, its title and
// flag, and the order of the titles; no identifiers and no explanations. About 30 bytes a row
// besides its title.
struct BoardLayout {
    // Which pairs of characters stand side by side somewhere in a set of folded texts: a pair of
    // ASCII characters as (first << 7 | second), any other as (first << 21 | second).
    struct TextPairs {
        std::vector<std::uint16_t> ascii;   // ascending, each once
        std::vector<std::uint64_t> others;  // ascending, each once

        bool holds(char32_t a, char32_t b) const {
            if (a < 0x80 && b < 0x80)
                return std::binary_search(ascii.begin(), ascii.end(), static_cast<std::uint16_t>(a << 7 | b));
            return std::binary_search(others.begin(), others.end(), std::uint64_t{a} << 21 | b);
        }
        std::size_t bytes() const { return ascii.capacity() * 2 + others.capacity() * 8; }
    };

    // Collects the pairs of texts, each folded as the search folds it.
    class PairCollector {
    public:
        void add(std::string_view text);
        void addTo(TextPairs& pairs);

    private:
        void note(char32_t a, char32_t b) {
            if (a < 0x80 && b < 0x80) {
                const std::uint32_t code = a << 7 | b;
                ascii_[code / 64] |= std::uint64_t{1} << (code % 64);
            } else {
                others_.insert(std::uint64_t{a} << 21 | b);
            }
        }
        std::vector<std::uint64_t> ascii_ = std::vector<std::uint64_t>(128 * 128 / 64);
        std::unordered_set<std::uint64_t> others_;
    };

    Uuid root;
    std::int64_t limit = 0;
    std::int64_t total = 0;  // the nodes of the whole board, within its page and beyond it
    std::string locale;      // the locale of the title order
    std::vector<std::int64_t> rowids;
    std::vector<std::int32_t> parents;  // the parent's place in the page; -1 when outside it
    // The titles one after another; the title at place p ends at titleEnds[p].
    std::string titles;
    std::vector<std::uint32_t> titleEnds;
    std::vector<std::uint32_t> titleRanks;  // the place in byTitle
    std::vector<std::uint8_t> marks;        // kFlagged, kFolded
    // The places of the rows by title, as sortByRank() orders them; ties by place.
    std::vector<std::uint32_t> byTitle;
    // The places in ascending order of their rowids.
    std::vector<std::uint32_t> byRowid;
    // The folded titles of the titles that are not plain ASCII (an ASCII one is folded in place):
    // their places in ascending order, and where each ends in `foldedTitles`.
    std::vector<std::uint32_t> foldedPlaces, foldedEnds;
    std::string foldedTitles;
    // The pairs of characters side by side in the page's folded explanations: an explanation
    // changed through the node store adds its own (kept only inside units of work, under the
    // search's layout lock).
    mutable TextPairs contentPairs;

    static constexpr std::uint8_t kFlagged = 1, kFolded = 2;

    std::uint32_t size() const { return static_cast<std::uint32_t>(rowids.size()); }
    bool flagged(std::uint32_t p) const { return (marks[p] & kFlagged) != 0; }
    std::string_view title(std::uint32_t p) const {
        const std::uint32_t begin = p == 0 ? 0 : titleEnds[p - 1];
        return std::string_view(titles).substr(begin, titleEnds[p] - begin);
    }
    // The k-th smallest rowid.
    std::int64_t sortedRowid(std::size_t k) const { return rowids[byRowid[k]]; }
    // The memory the layout holds, in bytes.
    std::size_t bytes() const {
        return sizeof(*this) + locale.capacity() + titles.capacity() + foldedTitles.capacity() +
               rowids.capacity() * sizeof(std::int64_t) +
               (parents.capacity() + titleEnds.capacity() + titleRanks.capacity() + byTitle.capacity() +
                byRowid.capacity() + foldedPlaces.capacity() + foldedEnds.capacity()) *
                   sizeof(std::uint32_t) +
               marks.capacity() + contentPairs.bytes();
    }

    // What a layout is made of, as read from the store: the rows of the board's page in page
    // order (a row without a usable id left out).
    struct Source {
        struct Row {
            std::int64_t rowid;
            Uuid id;
            std::optional<Uuid> parent;
            std::string title;
            bool flagged;
        };
        Uuid root;
        std::int64_t limit = 0;
        std::int64_t total = 0;
        std::vector<Row> rows;
        TextPairs contentPairs;
    };

    // Inside a unit of work: the rows a layout is made of. `poll` (when given) is called between
    // every two rows read and may throw to end the read.
    static Source read(StoreContext& ctx, const Uuid& root, std::int64_t limit,
                       const std::function<void()>& poll = {});
    // The second half of read(), inside a unit of work of its own: the rows of `page`, the page
    // (pageOf()) of the board's `total` rows as a walk read them, with no change of the node
    // table since.
    static Source readPage(StoreContext& ctx, const Uuid& root, std::int64_t limit, std::int64_t total,
                           const std::vector<WalkEntry>& page, const std::function<void()>& poll = {});

    // The layout of what read() gave; needs no store.
    static std::shared_ptr<const BoardLayout> build(Source source, const TitleRankKeys& keys);

    static std::shared_ptr<const BoardLayout> make(StoreContext& ctx, const Uuid& root, std::int64_t limit,
                                                   const TitleRankKeys& keys) {
        return build(read(ctx, root, limit), keys);
    }

    // The places whose folded title contains `needle` (folded, not empty), in ascending order,
    // and among them those whose folded title equals it. Every title is searched in one pass over
    // the titles held: an ASCII title as it stands, ignoring ASCII case, any other in its folded
    // form.
    void findTitles(std::string_view needle, std::vector<std::uint32_t>& contains,
                    std::vector<std::uint32_t>& equal) const;

private:
    std::string_view folded(std::uint32_t p) const {
        const auto at = static_cast<std::size_t>(
            std::lower_bound(foldedPlaces.begin(), foldedPlaces.end(), p) - foldedPlaces.begin());
        const std::uint32_t begin = at == 0 ? 0 : foldedEnds[at - 1];
        return std::string_view(foldedTitles).substr(begin, foldedEnds[at] - begin);
    }
};

}  // namespace kelvra::concept_search
