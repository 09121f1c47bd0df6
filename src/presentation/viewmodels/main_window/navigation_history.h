#pragma once
// The back list of visited places: boards, the discussions tab, the user's own posts, single
// posts and the concept search. At most kCapacity entries, each place at most once, the current
// place last. Lives for the run and is not stored.

#include <QObject>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "shared/uuid.h"

namespace kelvra {

class NavigationHistory : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kCapacity = 12;

    struct Destination {
        enum class Kind { board, discussions, myPosts, postDetail, search };

        Uuid id;  // fresh for every recorded visit; names the crumb
        Kind kind = Kind::board;
        std::optional<Uuid> refId;  // the board of `board`, the post of `postDetail`
        std::string title;          // as known when first recorded; may be empty

        // A visit with a fresh id.
        static Destination make(Kind kind, std::optional<Uuid> refId, std::string title);
        // Same kind and same refId (two absent ones count as equal).
        bool isSamePlace(const Destination& other) const {
            return kind == other.kind && refId == other.refId;
        }
        // "Board" / "Board: " + title, "Post" / "Post: " + title, else the stored title.
        std::string displayName() const;
        friend bool operator==(const Destination&, const Destination&) = default;
    };
    using Kind = Destination::Kind;

    explicit NavigationHistory(QObject* parent = nullptr) : QObject(parent) {}

    // Oldest first; the last is the current place.
    const std::vector<Destination>& entries() const { return entries_; }
    // Replaces the list; an equal list notifies nobody.
    void setEntries(std::vector<Destination> entries);
    // A place already listed moves to the end with its first entry (id and title kept) and the
    // new one is dropped; a new place is appended. The oldest entries go past kCapacity.
    void record(const Destination& destination);
    // The visits of these boards go (they no longer exist); the others keep their order.
    void forgetBoards(const std::vector<Uuid>& boardIds);

signals:
    void entriesChanged();

private:
    std::vector<Destination> entries_;
};

}  // namespace kelvra
