#pragma once

// How the web backend's discussion answers become the community's records.
//
// Answers are read within BackendJSON's size and depth limits, strictly: a required member that
// is missing, null or of another JSON type, an optional one of another type, an id that is no
// UUID, a count outside the 64-bit range — the whole answer fails with JsonDecodeError; a date
// in neither BackendDate form fails it with BackendError::decoding. Unknown members are ignored.
// One bad post fails the whole page: nothing is returned in part.
//
// Mapping: a missing or empty author name shows as "Unknown" (a name of spaces is kept), its
// initials are made from the name as received; a missing author id or e-mail is empty text;
// reportedByMe is false; counts are kept as sent (a detail's commentCount is never recounted).

#include <optional>
#include <string>
#include <string_view>

#include "domain/entities/discussion_comment.h"
#include "domain/entities/discussion_post.h"
#include "domain/entities/feed_page.h"

namespace kelvra {

struct DiscussionWire {
    DiscussionWire() = delete;

    // Avatar letters: the first two pieces of the name split at U+0020 only (empty pieces
    // dropped; tabs and line breaks do not split), the first user-perceived character of each
    // upper-cased by full Unicode mapping ("ß" gives "SS"), joined; "?" when there are none.
    static std::string initials(const std::optional<std::string>& name);

    // {posts, hasMore?}: the posts without comments; hasMore false when missing or null.
    static FeedPage feedPage(std::string_view answer);
    // {post, comments}: the post with its comments in the answer's order.
    static DiscussionPost postDetail(std::string_view answer);
    // {post}: the post without comments.
    static DiscussionPost createdPost(std::string_view answer);
    // {comment}
    static DiscussionComment createdComment(std::string_view answer);
};

}  // namespace kelvra
