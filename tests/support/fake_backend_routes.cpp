// The built-in routes of FakeBackendServer: each works out its answer from the request and the
// state, under the state's mutex.

#include <algorithm>
#include <cctype>

#include "support/fake_backend_state.h"

namespace kelvra::test {

namespace {

using Email = std::optional<std::string>;

// Each createdAt and issuedAt in the answers carries this one value, so a run gives the same text
// every time and a test can compare it literally. Entries therefore can't be told apart or ordered
// by time, and lists simply keep the order of the stored state.
constexpr const char* kCreatedAt = "2025-01-01T12:00:00.000Z";

using route::bad;
using route::integer;
using route::notFound;
using route::objectBody;
using route::ok;

// Works on a view and copies only at the end, so the result doesn't depend on the life of the
// argument. Text made of blanks alone comes back empty, which the guest checkout relies on to
// refuse a blank email.
std::string trimmed(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::string displayName(const FakeAccount& a) {
    return a.firstName + " " + a.surname;
}

// Takes the first byte of each non-empty name, so "ada" and "lovelace" give "AL", and an account
// with just a surname gives one letter. The emptiness test has to come first because front() on an
// empty string is undefined.
std::string initials(const FakeAccount& a) {
    std::string out;
    // The list holds pointers so the names aren't copied. The inner cast to unsigned char is
    // needed because std::toupper is undefined for negative values other than EOF, which a plain
    // char may hold.
    for (const std::string* part : {&a.firstName, &a.surname})
        if (!part->empty()) out += static_cast<char>(std::toupper(static_cast<unsigned char>(part->front())));
    return out;
}

// Leaves the key out when there is no value, where handleOrNull writes an explicit null. Clients
// can tell the two apart, so changing a field from one style to the other changes the answer's
// shape.
template <class T>
void putIf(Json& object, const char* key, const std::optional<T>& value) {
    // Tests presence and not the value itself: a stored 0, false or empty string is still written.
    if (value) object[key] = *value;
}

Json profileJson(const FakeAccount& a) {
    Json out{
        {"firstName", a.firstName}, {"surname", a.surname}, {"email", a.email}, {"verified", a.verified}};
    putIf(out, "about", a.about);
    return out;
}

// For answers where the handle key must be present even when the account has none. The public
// profile route omits the key instead.
Json handleOrNull(const FakeAccount& a) {
    return a.handle.empty() ? Json(nullptr) : Json(a.handle);
}

// The average stays unset when there are no reviews, so "not rated" can't be mistaken for a rating
// of 0.
struct Rating {
    std::optional<double> average;
    std::int64_t count = 0;
};

// Sums as double so the division keeps its fraction: ratings 4 and 5 give 4.5 with a count of 2.
// Skipping the empty case avoids 0/0 and leaves the average unset, with a count of 0.
Rating ratingOf(const std::vector<const FakeCourseReview*>& reviews) {
    Rating r;
    r.count = static_cast<std::int64_t>(reviews.size());
    if (!reviews.empty()) {
        double sum = 0;
        for (const auto* review : reviews) sum += static_cast<double>(review->rating);
        r.average = sum / static_cast<double>(reviews.size());
    }
    return r;
}

// The pointers refer into the course's own reviews and are used up before this returns, so the
// course must merely stay unchanged during the call.
Rating ratingOf(const FakeCourse& course) {
    std::vector<const FakeCourseReview*> all;
    for (const auto& review : course.reviews) all.push_back(&review);
    return ratingOf(all);
}

// The card shown to people looking for a reviewer. It leaves out the status, since the suggest
// route lists active reviewers alone; reviewerSelfJson is the view for the reviewer's own account
// and does include it.
Json reviewerJson(const FakeReviewer& r) {
    Json out{{"userId", r.userId}};
    putIf(out, "displayName", r.displayName);
    putIf(out, "bio", r.bio);
    putIf(out, "rankingTier", r.rankingTier);
    putIf(out, "rankingScore", r.rankingScore);
    putIf(out, "reviewsCount", r.reviewsCount);
    putIf(out, "avgReviewRating", r.avgReviewRating);
    putIf(out, "feeCents", r.feeCents);
    // An empty list is treated like an unset optional: the key is omitted, not sent as [].
    if (!r.domains.empty()) out["domains"] = r.domains;
    putIf(out, "matchScore", r.matchScore);
    return out;
}

Json reviewerSelfJson(const FakeReviewer& r) {
    Json out{{"userId", r.userId}};
    putIf(out, "displayName", r.displayName);
    putIf(out, "bio", r.bio);
    out["status"] = r.status;
    putIf(out, "rankingTier", r.rankingTier);
    if (!r.domains.empty()) out["domains"] = r.domains;
    return out;
}

Json conceptReviewJson(const FakeConceptReview& r) {
    return Json{{"id", r.id}, {"rating", r.rating}, {"body", r.body}, {"createdAt", kCreatedAt}};
}

// Reports how many chunks are held, not their text. An uploader can use that number as the start
// of its next batch, since the chunks route accepts a start equal to the current count.
Json bookJson(const FakeBook& b) {
    Json out{{"id", b.id}, {"title", b.title}};
    putIf(out, "authorName", b.authorName);
    putIf(out, "blurb", b.blurb);
    putIf(out, "category", b.category);
    out["status"] = b.status;
    out["chunksUploaded"] = b.chunks.size();
    return out;
}

}  // namespace

// Registers the handlers, which run later against the state reached through the captured this, so
// the Impl has to outlive them. Helpers such as publish, join and ownBook are locals of this
// method and are captured by copy for the same reason. Bearer handlers dereference email and call
// accounts.at without a check: they depend on being run with the key of an existing account, which
// is the lower-cased address. Handlers registered with none ignore that argument. Most checks go
// from missing object, to wrong caller, to bad body, to wrong status, and state changes come after
// them.
void FakeBackendServer::Impl::registerRoutes() {
    auto route = [this](const char* method, const char* pattern, RouteAuth auth, Own own) {
        addRoute(method, pattern, auth, std::move(own), true);
    };
    const RouteAuth none = RouteAuth::none;
    const RouteAuth bearer = RouteAuth::bearer;

    // ---- accounts and tokens

    route("POST", "/api/auth/login", none, [this](const HttpRequest& r, const Email&) {
        auto body = objectBody(r);
        if (!body) return bad("Invalid request");
        auto email = json::lenient<std::string>(*body, "email");
        auto password = json::lenient<std::string>(*body, "password");
        if (!email || !password) return bad("Email and password are required");
        // Accounts are keyed by lower-cased address, so the case typed at login doesn't matter.
        auto it = accounts.find(strings::asciiLowercased(*email));
        // An account with no password set can't log in; without the empty test, sending an empty
        // password would match it. An unknown address and a wrong password get the same 401.
        if (it == accounts.end() || it->second.password.empty() || it->second.password != *password)
            return Answer::error(401, "Invalid email or password");
        // Checked after the password, so this 403 is given only to a caller who knew it.
        if (!it->second.verified) return Answer::error(403, "Please confirm your email before logging in.");
        // Issues for the map key, not the address as typed, because later lookups by a token's
        // email need the lower-cased form.
        TokenPair pair = issue(it->first);
        return ok(Json{{"accessToken", pair.access},
                       {"refreshToken", pair.refresh},
                       {"profile", profileJson(it->second)}});
    });

    route("POST", "/api/auth/refresh", none, [this](const HttpRequest& r, const Email&) {
        auto body = objectBody(r);
        // A body that isn't an object ends as an empty optional here, so one check below covers
        // both it and a missing field. Other handlers use the same form.
        auto presented = body ? json::lenient<std::string>(*body, "refreshToken") : std::nullopt;
        if (!presented) return bad("refreshToken is required");
        auto it = tokens.find(*presented);
        // An access token presented here is refused because its refresh flag is false. The account
        // test covers tokens whose account has been deleted.
        if (it == tokens.end() || !it->second.refresh || it->second.expired || it->second.revoked ||
            !accounts.contains(it->second.email))
            return Answer::error(401, "Invalid refresh token");
        // Copied out before new tokens are inserted, so nothing below reads through the iterator
        // while the container changes.
        const std::string email = it->second.email;
        const std::string access = newToken("access");
        tokens[access] = Token{email, false};
        Json out{{"accessToken", access}};
        // With rotation on, a refresh token works once: the presented one is revoked and its
        // successor returned, so using the old one again gives 401. With rotation off, no
        // refreshToken key is sent and the client keeps using the one it has.
        if (rotation) {
            const std::string refresh = newToken("refresh");
            tokens[refresh] = Token{email, true};
            tokens[*presented].revoked = true;
            out["refreshToken"] = refresh;
        }
        return ok(out);
    });

    route("GET", "/api/auth/me", bearer,
          [this](const HttpRequest&, const Email& email) { return ok(profileJson(accounts.at(*email))); });

    route("POST", "/api/auth/logout", none, [this](const HttpRequest& r, const Email&) {
        // The body is optional: logout succeeds without one, and also when the token is unknown.
        if (auto body = objectBody(r)) {
            if (auto presented = json::lenient<std::string>(*body, "refreshToken");
                presented && !presented->empty()) {
                // Records whatever non-empty string was presented, known or not, so a test can see
                // what the client sent. The token itself is marked just below, and only if it is a
                // known refresh token; an access token put in this field stays valid.
                revoked.push_back(*presented);
                if (auto it = tokens.find(*presented); it != tokens.end() && it->second.refresh)
                    it->second.revoked = true;
            }
        }
        // Drops the 7 characters of "Bearer " to get the token: "Bearer abc" gives "abc". The
        // bearerAccount test comes first because the header is dereferenced here without a check
        // of its own.
        if (bearerAccount(r)) tokens[r.header("Authorization")->substr(7)].revoked = true;
        return ok(Json{{"ok", true}});
    });

    // Answers the same whether or not the address has an account, and changes no state.
    route("POST", "/api/auth/forgot-password", none, [](const HttpRequest& r, const Email&) {
        auto body = objectBody(r);
        if (!body || !json::lenient<std::string>(*body, "email")) return bad("Email is required");
        return ok(Json{{"ok", true}});
    });

    route("POST", "/api/delete", bearer, [this](const HttpRequest&, const Email& email) {
        // Tokens are tied to an address, not to an account id. If they were left unrevoked, a new
        // account made later with the same address would make the old refresh tokens work again.
        for (auto& [value, token] : tokens)
            if (token.email == *email) token.revoked = true;
        accounts.erase(*email);
        return ok(Json{{"ok", true}});
    });

    // ---- profile

    route("PATCH", "/api/me/profile", bearer, [this](const HttpRequest& r, const Email& email) {
        auto body = objectBody(r);
        auto about = body ? json::lenient<std::string>(*body, "about") : std::nullopt;
        if (!about) return bad("about is required");
        FakeAccount& a = accounts.at(*email);
        a.about = *about;
        return ok(Json{{"about", *a.about}, {"handle", handleOrNull(a)}});
    });

    route("GET", "/api/me/profile", bearer, [this](const HttpRequest&, const Email& email) {
        const FakeAccount& a = accounts.at(*email);
        Json out{{"handle", handleOrNull(a)}};
        putIf(out, "about", a.about);
        return ok(out);
    });

    // Builds on profileJson and adds the id and handle. Courses and books are matched by owner
    // address and cut down to id and title, so payloads and chunks aren't part of the export.
    route("GET", "/api/me/export", bearer, [this](const HttpRequest&, const Email& email) {
        const FakeAccount& a = accounts.at(*email);
        Json profile = profileJson(a);
        profile["id"] = a.id;
        profile["handle"] = handleOrNull(a);
        Json ownCourses = Json::array(), ownBooks = Json::array();
        for (const auto& c : courses)
            if (c.ownerEmail == *email) ownCourses.push_back(Json{{"id", c.id}, {"title", c.title}});
        for (const auto& b : books)
            if (b.ownerEmail == *email) ownBooks.push_back(Json{{"id", b.id}, {"title", b.title}});
        return ok(Json{{"profile", profile}, {"courses", ownCourses}, {"books", ownBooks}});
    });

    // The caller's own address isn't used: whoever holds a valid token may look up another account
    // by id.
    route("GET", "/api/users/{id}/profile-summary", bearer, [this](const HttpRequest& r, const Email&) {
        const FakeAccount* a = findAccount(r.param("id"));
        if (!a) return notFound("User not found");
        std::vector<const FakeCourseReview*> reviews;
        std::int64_t lectures = 0;
        for (const auto& c : courses) {
            // An account's email field keeps the case it was registered with, while ownerEmail
            // holds the lower-cased key. Comparing without lowering would miss the courses of
            // someone who registered with capitals.
            if (c.ownerEmail != strings::asciiLowercased(a->email)) continue;
            ++lectures;
            // Pools the reviews of all the owner's courses before averaging, so a course weighs by
            // its number of reviews. One course rated 5 and another rated 1 and 1 give 7 / 3,
            // about 2.33, and not the 3 that averaging the two course averages would give.
            for (const auto& review : c.reviews) reviews.push_back(&review);
        }
        const Rating rating = ratingOf(reviews);
        Json out{{"displayName", displayName(*a)}, {"initials", initials(*a)}};
        putIf(out, "about", a->about);
        // Owning a course is enough to count as a lecturer, even when the account's flag is off.
        out["isLecturer"] = a->lecturer || lectures > 0;
        out["stats"] = Json{{"lectures", lectures}, {"posts", 0}, {"comments", 0}};
        // Sends null when there are no reviews, while the public profile below omits avgRating in
        // that case. A client has to handle both forms.
        out["avgRating"] = rating.average ? Json(*rating.average) : Json(nullptr);
        out["reviewCount"] = rating.count;
        return ok(out);
    });

    // Open to callers without a token, so it shows the id, handle, name and about text but not the
    // email address or the verified flag.
    route("GET", "/api/users/{handleOrId}", none, [this](const HttpRequest& r, const Email&) {
        const FakeAccount* a = findAccountByHandleOrId(r.param("handleOrId"));
        if (!a) return notFound("User not found");
        Json out{{"id", a->id}};
        if (!a->handle.empty()) out["handle"] = a->handle;
        out["displayName"] = displayName(*a);
        putIf(out, "about", a->about);
        Json courseItems = Json::array(), recent = Json::array();
        // Collects the reviews across courses for the overall average, next to the per-course
        // ratings. The pointers stay good because nothing changes the courses while the answer is
        // built.
        std::vector<const FakeCourseReview*> all;
        for (const auto& c : courses) {
            if (c.ownerEmail != strings::asciiLowercased(a->email)) continue;
            const Rating rating = ratingOf(c);
            Json item{
                {"id", c.id}, {"title", c.title}, {"priceCents", c.priceCents}, {"category", c.category}};
            putIf(item, "avgRating", rating.average);
            item["reviewCount"] = rating.count;
            courseItems.push_back(item);
            for (const auto& review : c.reviews) {
                all.push_back(&review);
                Json entry{{"id", review.id}, {"rating", review.rating}};
                putIf(entry, "comment", review.comment);
                entry["createdAt"] = kCreatedAt;
                // The reviewer's account may have been deleted since. The review still counts and
                // is still listed, without a reviewerName.
                if (auto it = accounts.find(review.email); it != accounts.end())
                    entry["reviewerName"] = displayName(it->second);
                entry["courseTitle"] = c.title;
                // Holds the reviews of all the owner's courses, grouped by course in stored order,
                // with no sorting and no cut-off.
                recent.push_back(entry);
            }
        }
        const Rating rating = ratingOf(all);
        putIf(out, "avgRating", rating.average);
        out["reviewCount"] = rating.count;
        out["recentReviews"] = recent;
        out["courses"] = courseItems;
        return ok(out);
    });

    // ---- market

    route("GET", "/api/stripe/connect/status", bearer, [this](const HttpRequest&, const Email&) {
        // Starts as an explicit object, so the answer is {} when neither flag is set. An unset
        // flag is omitted and so differs from a flag set to false.
        Json out = Json::object();
        putIf(out, "onboardingStarted", onboardingStarted);
        putIf(out, "chargesEnabled", chargesEnabled);
        return ok(out);
    });

    route("GET", "/api/courses/categories", none, [this](const HttpRequest&, const Email&) {
        return ok(Json{{"categories", categories}});
    });

    route("GET", "/api/me/licenses", bearer, [this](const HttpRequest&, const Email& email) {
        Json list = Json::array();
        for (const auto& l : licenses) {
            // A licence may hold its address in mixed case, so it is lowered before the comparison
            // with the account key.
            if (strings::asciiLowercased(l.email) != *email) continue;
            Json entry{{"status", l.status}, {"issuedAt", kCreatedAt}};
            // A licence can name a course that isn't in the list. It is still reported, with a
            // course object holding just the id and with no rating fields.
            if (const FakeCourse* c = findCourse(l.courseId)) {
                Json ref{{"id", c->id}, {"title", c->title}, {"category", c->category}};
                // The author's name is looked up at request time, so a rename shows at once; if
                // the owner's account is gone, both author fields are left out.
                if (auto it = accounts.find(c->ownerEmail); it != accounts.end()) {
                    ref["authorName"] = displayName(it->second);
                    if (!it->second.handle.empty()) ref["authorHandle"] = it->second.handle;
                }
                entry["course"] = ref;
                const Rating rating = ratingOf(*c);
                putIf(entry, "avgRating", rating.average);
                entry["reviewCount"] = rating.count;
            } else {
                entry["course"] = Json{{"id", l.courseId}};
            }
            list.push_back(entry);
        }
        return ok(Json{{"licenses", list}});
    });

    route("GET", "/api/courses/{id}/payload", bearer, [this](const HttpRequest& r, const Email& email) {
        const FakeCourse* c = findCourse(r.param("id"));
        if (!c) return notFound("Course not found");
        // Two ways in: owning the course or holding a licence for it. An unknown course has
        // already been answered with 404, so 403 means that it exists.
        if (c->ownerEmail != *email && !holdsLicense(*email, c->id))
            return Answer::error(403, "You don't own this course");
        // Sent as the stored text without parsing it again, so a client gets back the very bytes
        // that were uploaded in pieces.
        Answer a = Answer::raw(200, c->payload, "application/json");
        // Only the exact value "1" adds the header that makes a client save the file, named after
        // the course id. The body is the same either way.
        if (r.queryValue("download") == "1")
            a.headers.push_back({"Content-Disposition", "attachment; filename=\"" + c->id + ".json\""});
        return a;
    });

    route("POST", "/api/courses/{id}/review", bearer, [this](const HttpRequest& r, const Email& email) {
        FakeCourse* c = findCourse(r.param("id"));
        if (!c) return notFound("Course not found");
        if (!holdsLicense(*email, c->id))
            return Answer::error(403, "Only owners of the course can review it");
        auto body = objectBody(r);
        auto rating = body ? json::lenient<std::int64_t>(*body, "rating") : std::nullopt;
        if (!rating) return bad("rating is required");
        // Appends without looking for an earlier review by the same account, so posting twice adds
        // two entries and both count in the averages.
        c->reviews.push_back(
            {nextId("course-review"), *email, *rating, json::lenient<std::string>(*body, "comment")});
        return ok(Json{{"ok", true}});
    });

    // ---- publishing

    // One piece of an upload: its id and index in the query, its bytes as the body.
    auto piece = [](std::map<std::string, FakeUpload>& uploads, std::string idName,
                    std::string indexName) -> Own {
        // The map is captured by reference and has to outlive the handler; the two parameter names
        // are copied because they are gone once registration ends. One factory thus serves both
        // upload routes, each with its own map and query names.
        return [&uploads, idName, indexName](const HttpRequest& r, const Email&) {
            auto upload = r.queryValue(idName);
            auto index = integer(r.queryValue(indexName));
            if (!upload || upload->empty() || !index)
                return bad(idName + " and " + indexName + " are required");
            // Creates the upload on its first piece. Pieces are keyed by index, so they may arrive
            // in any order, and sending an index again replaces that piece instead of adding a
            // second.
            uploads[*upload].pieces[*index] = r.body;
            return ok(Json{{"ok", true}});
        };
    };
    // The pieces 0 to total - 1 joined, or the answer naming the first one missing.
    auto join = [](FakeUpload& u, std::int64_t total) -> std::optional<Answer> {
        // Builds into a local string so a missing piece leaves the upload's earlier bytes and its
        // assembled flag as they were. The pieces are kept, so a client can send the missing one
        // and assemble again. With a total of 3 and pieces 0 and 2, the answer names chunk 1; a
        // total of 0 joins to empty bytes.
        std::string bytes;
        for (std::int64_t i = 0; i < total; ++i) {
            auto it = u.pieces.find(i);
            if (it == u.pieces.end()) return bad("Missing chunk " + std::to_string(i));
            bytes += it->second;
        }
        u.bytes = std::move(bytes);
        u.assembled = true;
        return std::nullopt;
    };

    route("POST", "/api/course-media/chunk", bearer, piece(mediaUploads, "upload", "idx"));

    route("POST", "/api/course-media/assemble", bearer, [this, join](const HttpRequest& r, const Email&) {
        auto upload = r.queryValue("upload");
        auto ext = r.queryValue("ext");
        if (!upload || upload->empty() || !ext) return bad("upload and ext are required");
        FakeUpload& u = mediaUploads[*upload];
        // No total is sent here, so it is worked out from the highest index, which rbegin gives
        // because the map is ordered. Pieces 0, 1 and 3 give a total of 4, and join then reports 2
        // as missing. Pieces lost after the highest one received can't be noticed. An upload
        // without pieces is joined as 0 pieces.
        if (auto missing = join(u, u.pieces.empty() ? 0 : u.pieces.rbegin()->first + 1)) return *missing;
        u.ext = *ext;
        // The dot is added here, so ext is expected without one: upload "u1" with ext "png" ends
        // in /media/u1.png.
        u.url = http.baseUrl() + "/media/" + *upload + "." + *ext;
        return ok(Json{{"url", u.url}});
    });

    // Creates a course from a listing or assemble document, or replaces the owner's earlier
    // listing of the same board when the document asks to.
    auto publish = [this](const std::string& email, const Json& doc, std::string payload,
                          const std::string& sent) -> Answer {
        const bool override = json::lenientOr<bool>(doc, "override", false);
        const std::string board = json::lenientOr<std::string>(doc, "sourceBoardUUID", "");
        FakeCourse* target = nullptr;
        // The board must be non-empty because courses published without one store an empty string,
        // and an override without a board would otherwise replace one of those. The owner is
        // compared too, so one account can't overwrite another's listing.
        if (override && !board.empty())
            for (auto& c : courses)
                if (c.ownerEmail == email && c.sourceBoardUUID == board) target = &c;
        // Taken before a new course is created, since target is non-null in both cases afterwards.
        const bool updated = target != nullptr;
        if (!target) {
            courses.push_back(FakeCourse{});
            // This pointer holds only until courses grows again, so nothing may be added to it
            // before the fields below are filled. The id and owner are set on this path alone; a
            // replaced listing keeps its id and its reviews.
            target = &courses.back();
            target->id = nextId("course");
            target->ownerEmail = email;
        }
        // A replacement is not a merge: a field missing from the document falls back to its
        // default and wipes the old value. The poster is the exception, kept unless a new one is
        // sent.
        target->title = json::lenientOr<std::string>(doc, "title", "");
        target->overview = json::lenientOr<std::string>(doc, "overview", "");
        target->priceCents = json::lenientOr<std::int64_t>(doc, "priceCents", 0);
        target->category = json::lenientOr<std::string>(doc, "category", "");
        target->tags = json::lenientOr<std::vector<std::string>>(doc, "tags", {});
        target->sourceBoardUUID = board;
        target->authorHandle = json::lenientOr<std::string>(doc, "authorHandle", "");
        if (auto poster = json::lenient<std::string>(doc, "posterUrl")) target->posterUrl = poster;
        // Set on replacement too, so an updated listing goes back to waiting for approval whatever
        // its status was.
        target->status = "pending_review";
        target->payload = std::move(payload);
        // Keeps the request body as it arrived, so it can be compared with what the client meant
        // to send, including fields that aren't picked out above.
        target->listing = sent;
        return ok(
            Json{{"course", Json{{"id", target->id}, {"status", target->status}}}, {"updated", updated}});
    };

    route("POST", "/api/courses", bearer, [publish](const HttpRequest& r, const Email& email) {
        auto doc = objectBody(r);
        if (!doc || !json::lenient<std::string>(*doc, "title")) return bad("title is required");
        // The payload is written out again in compact form, so its spacing may differ from what
        // was sent. A listing without one stores an empty string. The assemble route below stores
        // the joined bytes unchanged.
        const Json* payload = json::member(*doc, "payload");
        return publish(*email, *doc, payload ? json::dumpCompact(*payload) : std::string(), r.body);
    });

    route("POST", "/api/courses/upload/chunk", bearer, piece(courseUploads, "uploadId", "index"));

    route("POST", "/api/courses/upload/assemble", bearer,
          [this, publish, join](const HttpRequest& r, const Email& email) {
              auto doc = objectBody(r);
              auto upload = doc ? json::lenient<std::string>(*doc, "uploadId") : std::nullopt;
              auto total = doc ? json::lenient<std::int64_t>(*doc, "total") : std::nullopt;
              // A negative total is refused because join would treat it like 0 and succeed with
              // nothing. A total of 0 is accepted and gives an empty payload.
              if (!upload || !total || *total < 0) return bad("uploadId and total are required");
              FakeUpload& u = courseUploads[*upload];
              if (auto missing = join(u, *total)) return *missing;
              // The document serves twice: uploadId and total for the join above, and the listing
              // fields for publish. The bytes are passed as a copy, so the upload still holds them
              // afterwards.
              return publish(*email, *doc, u.bytes, r.body);
          });

    route("POST", "/api/courses/{id}/poster-attach", bearer,
          [this](const HttpRequest& r, const Email& email) {
              FakeCourse* c = findCourse(r.param("id"));
              if (!c) return notFound("Course not found");
              if (c->ownerEmail != *email) return Answer::error(403, "Not your course");
              auto body = objectBody(r);
              if (!body || !json::lenient<std::string>(*body, "title") ||
                  !json::lenient<std::string>(*body, "style"))
                  return bad("title, overview and style are required");
              // A posterUrl in the request wins; otherwise one is made from the course id, so
              // course "c1" gets /posters/c1.png. Either way it is stored on the course and
              // returned, so posterUrl is set when it is dereferenced below.
              c->posterUrl = json::lenient<std::string>(*body, "posterUrl")
                                 .value_or(http.baseUrl() + "/posters/" + c->id + ".png");
              return ok(Json{{"url", *c->posterUrl}});
          });

    // ---- expert reviews

    route("GET", "/api/reviewers/suggest", none, [this](const HttpRequest& r, const Email&) {
        const std::string q = strings::asciiLowercased(r.queryValue("q").value_or(""));
        // A missing or unreadable offset counts as 0, and a negative one is raised to 0.
        const std::int64_t offset = std::max<std::int64_t>(0, integer(r.queryValue("offset")).value_or(0));
        const std::int64_t limit = integer(r.queryValue("limit")).value_or(1000);
        Json list = Json::array();
        std::int64_t seen = 0;
        for (const auto& reviewer : reviewers) {
            if (reviewer.status != "active") continue;
            if (!q.empty()) {
                // Name, bio and domains are joined into one lower-cased text, with spaces between
                // them, and q is sought as a plain substring. The search therefore ignores ASCII
                // case, and a phrase may run from the end of one field into the next.
                std::string text = strings::asciiLowercased(reviewer.displayName.value_or("") + " " +
                                                            reviewer.bio.value_or(""));
                for (const auto& d : reviewer.domains) text += " " + strings::asciiLowercased(d);
                if (text.find(q) == std::string::npos) continue;
            }
            // Counts matching reviewers, not list positions, so the filters must stay above this
            // line. With offset 2 the first two matches are skipped and the third opens the page.
            if (seen++ < offset) continue;
            // The size is cast to signed so that a limit of 0 or below stops at once with an empty
            // list; compared as unsigned, -1 would become a huge limit. Breaking out is fine
            // because no total is reported, unlike in the review request list.
            if (static_cast<std::int64_t>(list.size()) >= limit) break;
            list.push_back(reviewerJson(reviewer));
        }
        return ok(Json{{"reviewers", list}});
    });

    // Having no reviewer profile is a normal state: the answer is 200 with a null reviewer, not
    // 404. Reviewers are linked to accounts by id, not by address.
    route("GET", "/api/reviewers", bearer, [this](const HttpRequest&, const Email& email) {
        const FakeReviewer* r = findReviewer(accounts.at(*email).id);
        return ok(Json{{"reviewer", r ? reviewerSelfJson(*r) : Json(nullptr)}});
    });

    route("POST", "/api/reviewers", bearer, [this](const HttpRequest& r, const Email& email) {
        // Compares the optional itself, so an unset flag is refused just like false.
        if (chargesEnabled != true) return Answer::error(403, "Connect a payout account before you review");
        auto body = objectBody(r);
        if (!body) return bad("Invalid request");
        const std::string userId = accounts.at(*email).id;
        // An account has one profile here: posting again updates the entry found instead of adding
        // another.
        FakeReviewer* reviewer = findReviewer(userId);
        if (!reviewer) {
            reviewers.push_back(FakeReviewer{});
            // Taken after the push because growing the list may move its elements. It must not be
            // kept past a later push.
            reviewer = &reviewers.back();
            reviewer->userId = userId;
        }
        // Name, bio and domains are overwritten even when absent from the request, so leaving one
        // out clears it. Ranking, fee and score aren't touched and survive an update.
        reviewer->displayName = json::lenient<std::string>(*body, "displayName");
        reviewer->bio = json::lenient<std::string>(*body, "bio");
        reviewer->domains = json::lenientOr<std::vector<std::string>>(*body, "domains", {});
        // The profile goes live at once and is found by the suggest route from the next request
        // on.
        reviewer->status = "active";
        return ok(Json{{"reviewer", reviewerSelfJson(*reviewer)}});
    });

    route("POST", "/api/review-requests", bearer, [this](const HttpRequest& r, const Email& email) {
        auto body = objectBody(r);
        if (!body) return bad("Invalid request");
        auto reviewerId = json::lenient<std::string>(*body, "reviewerUserId");
        auto title = json::lenient<std::string>(*body, "conceptTitle");
        auto text = json::lenient<std::string>(*body, "conceptBody");
        if (!reviewerId || !title || !text)
            return bad("reviewerUserId, conceptTitle and conceptBody are required");
        const FakeReviewer* reviewer = findReviewer(*reviewerId);
        if (!reviewer) return notFound("Reviewer not found");
        FakeReviewRequest request;
        request.id = nextId("request");
        request.authorEmail = *email;
        request.reviewerUserId = *reviewerId;
        request.conceptTitle = *title;
        request.conceptBody = *text;
        request.authorNote = json::lenient<std::string>(*body, "authorNote");
        // The fee is copied when the request is made, so a later change of the reviewer's fee
        // doesn't alter it. A reviewer without a fee gives a price of 0.
        request.priceCents = reviewer->feeCents.value_or(0);
        reviewRequests.push_back(request);
        return ok(Json{{"requestId", request.id},
                       {"checkoutUrl", http.baseUrl() + "/checkout/review/" + request.id}});
    });

    // Falls back to the address when the author's account has been deleted, so the reviewer can
    // still see who asked.
    auto authorName = [this](const FakeReviewRequest& request) {
        auto it = accounts.find(request.authorEmail);
        return it == accounts.end() ? request.authorEmail : displayName(it->second);
    };

    route("GET", "/api/review-requests", bearer,
          [this, authorName](const HttpRequest& r, const Email& email) {
              // The list is for the reviewer's side: requests are matched on the caller's account
              // id, and those the caller wrote don't appear unless addressed to that same account.
              const std::string me = accounts.at(*email).id;
              const auto status = r.queryValue("status");
              const std::int64_t offset =
                  std::max<std::int64_t>(0, integer(r.queryValue("offset")).value_or(0));
              const std::int64_t limit = integer(r.queryValue("limit")).value_or(20);
              Json page = Json::array();
              std::int64_t total = 0;
              for (const auto& request : reviewRequests) {
                  if (request.reviewerUserId != me || (status && request.status != *status)) continue;
                  // The total must cover matches outside the page, so this continues instead of
                  // breaking, and the increment stands first so that it runs for every match. With
                  // 5 matches, offset 1 and limit 2, the first is skipped, the next two fill the
                  // page, the last two are just counted, and the total is 5.
                  if (total++ < offset || static_cast<std::int64_t>(page.size()) >= limit) continue;
                  Json item{{"id", request.id},
                            {"conceptTitle", request.conceptTitle},
                            {"conceptBody", request.conceptBody},
                            {"status", request.status}};
                  putIf(item, "authorNote", request.authorNote);
                  item["authorName"] = authorName(request);
                  item["priceCents"] = request.priceCents;
                  item["createdAt"] = kCreatedAt;
                  putIf(item, "resolution", request.resolution);
                  if (request.review) item["review"] = conceptReviewJson(*request.review);
                  page.push_back(item);
              }
              return ok(Json{{"requests", page}, {"total", total}});
          });

    route("GET", "/api/review-requests/{id}/detail", bearer,
          [this, authorName](const HttpRequest& r, const Email& email) {
              const FakeReviewRequest* request = findReviewRequest(r.param("id"));
              if (!request) return notFound("Review request not found");
              // The two sides are known by different keys, the reviewer by account id and the
              // author by address. Both flags are true when someone asked for their own review,
              // and both are sent so the client can choose what to offer.
              const bool isReviewer = accounts.at(*email).id == request->reviewerUserId;
              const bool isAuthor = request->authorEmail == *email;
              if (!isReviewer && !isAuthor) return Answer::error(403, "Not your review request");
              Json info{{"id", request->id},
                        {"conceptTitle", request->conceptTitle},
                        {"conceptBody", request->conceptBody},
                        {"status", request->status},
                        {"createdAt", kCreatedAt},
                        {"authorName", authorName(*request)}};
              putIf(info, "authorNote", request->authorNote);
              info["priceCents"] = request->priceCents;
              putIf(info, "resolution", request->resolution);
              Json out{{"request", info}};
              if (request->review) out["review"] = conceptReviewJson(*request->review);
              Json reviewerCard{{"userId", request->reviewerUserId}};
              // The card keeps at least the userId when the reviewer's profile can't be found or
              // has no display name.
              if (const FakeReviewer* reviewer = findReviewer(request->reviewerUserId))
                  putIf(reviewerCard, "displayName", reviewer->displayName);
              out["reviewer"] = reviewerCard;
              Json comments = Json::array();
              for (const auto& c : request->comments)
                  comments.push_back(Json{{"id", c.id},
                                          {"body", c.body},
                                          {"createdAt", kCreatedAt},
                                          {"authorName", c.authorName},
                                          {"byReviewer", c.byReviewer}});
              out["comments"] = comments;
              out["viewer"] = Json{{"isReviewer", isReviewer}, {"isAuthor", isAuthor}};
              return ok(out);
          });

    route("POST", "/api/review-requests/{id}/respond", bearer,
          [this](const HttpRequest& r, const Email& email) {
              FakeReviewRequest* request = findReviewRequest(r.param("id"));
              if (!request) return notFound("Review request not found");
              if (accounts.at(*email).id != request->reviewerUserId)
                  return Answer::error(403, "Not your review request");
              auto body = objectBody(r);
              auto accept = body ? json::lenient<bool>(*body, "accept") : std::nullopt;
              if (!accept) return bad("accept is required");
              // A request moves one way: pending to accepted or declined here, then accepted to
              // completed in the review route. A second answer gets 409, so a declined request
              // can't be accepted later.
              if (request->status != "pending")
                  return Answer::error(409, "This request is no longer pending");
              request->status = *accept ? "accepted" : "declined";
              return ok(Json{{"ok", true}, {"status", request->status}});
          });

    route("POST", "/api/review-requests/{id}/review", bearer,
          [this](const HttpRequest& r, const Email& email) {
              FakeReviewRequest* request = findReviewRequest(r.param("id"));
              if (!request) return notFound("Review request not found");
              if (accounts.at(*email).id != request->reviewerUserId)
                  return Answer::error(403, "Not your review request");
              auto body = objectBody(r);
              auto rating = body ? json::lenient<std::int64_t>(*body, "rating") : std::nullopt;
              auto text = body ? json::lenient<std::string>(*body, "body") : std::nullopt;
              if (!rating || !text) return bad("rating and body are required");
              // Requires acceptance first. As the status becomes completed below, a second review
              // also ends here with 409, and the stored review keeps the id its comments are
              // posted under.
              if (request->status != "accepted")
                  return Answer::error(409, "Accept the request before reviewing it");
              request->review = FakeConceptReview{nextId("review"), *rating, *text};
              request->status = "completed";
              return ok(Json{{"ok", true}, {"reviewId", request->review->id}});
          });

    route("POST", "/api/concept-reviews/{id}/comments", bearer,
          [this](const HttpRequest& r, const Email& email) {
              const std::string reviewId = r.param("id");
              // Comments are addressed by the review's id but kept on the request that holds it,
              // so the requests are searched. Testing q.review first is necessary, since a request
              // that hasn't been reviewed has no id to read.
              auto found = std::find_if(
                  reviewRequests.begin(), reviewRequests.end(),
                  [&](const FakeReviewRequest& q) { return q.review && q.review->id == reviewId; });
              if (found == reviewRequests.end()) return notFound("Review not found");
              const FakeAccount& me = accounts.at(*email);
              const bool isReviewer = me.id == found->reviewerUserId;
              // Only the two parties may comment: the assigned reviewer, matched by id, or the
              // author, matched by address.
              if (!isReviewer && found->authorEmail != *email) return Answer::error(403, "Not your review");
              auto body = objectBody(r);
              auto text = body ? json::lenient<std::string>(*body, "body") : std::nullopt;
              if (!text) return bad("body is required");
              // The name and the side are stored as they are now, so a later rename doesn't change
              // older comments.
              found->comments.push_back({nextId("comment"), *text, displayName(me), isReviewer});
              return ok(Json{{"ok", true}});
          });

    // ---- hosted books

    auto ownBook = [this](const HttpRequest& r, const std::string& email,
                          FakeBook*& book) -> std::optional<Answer> {
        // The pointer is set before the checks and may be null, or someone else's book, when an
        // answer is returned. Callers must return that answer first and use the book only when
        // nothing came back.
        book = findBook(r.param("id"));
        if (!book) return notFound("Book not found");
        if (book->ownerEmail != email) return Answer::error(403, "Not your book");
        return std::nullopt;
    };

    route("POST", "/api/books", bearer, [this](const HttpRequest& r, const Email& email) {
        auto body = objectBody(r);
        auto title = body ? json::lenient<std::string>(*body, "title") : std::nullopt;
        if (!title) return bad("title is required");
        FakeBook b;
        b.id = nextId("book");
        b.ownerEmail = *email;
        b.title = *title;
        b.authorName = json::lenient<std::string>(*body, "authorName");
        b.blurb = json::lenient<std::string>(*body, "blurb");
        b.category = json::lenient<std::string>(*body, "category");
        // Stores a copy, so the local book can still be used for the answer whatever the list does
        // as it grows.
        books.push_back(b);
        return ok(Json{{"book", bookJson(b)}});
    });

    route("POST", "/api/books/{id}/chunks", bearer, [ownBook](const HttpRequest& r, const Email& email) {
        FakeBook* b = nullptr;
        if (auto refused = ownBook(r, *email, b)) return *refused;
        auto body = objectBody(r);
        if (!body) return bad("Invalid request");
        auto start = json::lenient<std::int64_t>(*body, "start");
        auto chunks = json::lenient<std::vector<std::string>>(*body, "chunks");
        auto fileName = json::lenient<std::string>(*body, "fileName");
        auto isFinal = json::lenient<bool>(*body, "isFinal");
        // The optionals are tested before start is dereferenced. Refusing negatives here is also
        // what makes the casts to size_t below valid.
        if (!start || !chunks || !fileName || !isFinal || *start < 0)
            return bad("start, chunks, fileName and isFinal are required");
        // A batch may start at the current end or before it, but not leave a gap. With 3 chunks
        // held, start 3 appends, start 1 replaces from the second chunk on, and start 4 is
        // refused.
        if (static_cast<std::size_t>(*start) > b->chunks.size())
            return Answer::error(409, "Chunks missing before start");
        // Cuts off everything from start onwards before adding the batch, so repeating a batch
        // after a lost answer doesn't duplicate it. It also drops later chunks: with 3 held, start
        // 1 and one new chunk leave 2. The check above ensures this can't grow the list with empty
        // chunks.
        b->chunks.resize(static_cast<std::size_t>(*start));
        b->chunks.insert(b->chunks.end(), chunks->begin(), chunks->end());
        b->fileName = *fileName;
        // Worked out before the status changes, so it is true just for the batch that turns a
        // draft into an active book. A final batch sent to a book that is already active still
        // replaces chunks but reports false.
        const bool activated = *isFinal && b->status == "draft";
        if (activated) b->status = "active";
        return ok(Json{{"chunksUploaded", b->chunks.size()}, {"activated", activated}});
    });

    route("GET", "/api/books/{id}", bearer, [ownBook](const HttpRequest& r, const Email& email) {
        FakeBook* b = nullptr;
        if (auto refused = ownBook(r, *email, b)) return *refused;
        return ok(Json{{"book", bookJson(*b)}});
    });

    route("POST", "/api/books/{id}/restore", bearer, [ownBook](const HttpRequest& r, const Email& email) {
        FakeBook* b = nullptr;
        if (auto refused = ownBook(r, *email, b)) return *refused;
        // Only an archived book changes. The answer tells whether the book is active afterwards,
        // so restoring an active one is harmless and gives true, while a draft stays a draft and
        // gives false.
        if (b->status == "archived") b->status = "active";
        return ok(Json{{"ok", b->status == "active"}});
    });

    route("GET", "/api/me/books", bearer, [this](const HttpRequest&, const Email& email) {
        Json list = Json::array();
        for (const auto& b : books) {
            if (b.ownerEmail != *email) continue;
            Json entry = bookJson(b);
            // Fixed, because the list holds just the caller's own books.
            entry["role"] = "owner";
            putIf(entry, "lastUse", b.lastUse);
            putIf(entry, "daysToArchive", b.daysToArchive);
            list.push_back(entry);
        }
        return ok(Json{{"books", list}});
    });

    route("POST", "/api/books/{id}/query", bearer, [ownBook](const HttpRequest& r, const Email& email) {
        FakeBook* b = nullptr;
        if (auto refused = ownBook(r, *email, b)) return *refused;
        if (b->status == "archived") return Answer::error(409, "This book is archived");
        auto body = objectBody(r);
        auto question = body ? json::lenient<std::string>(*body, "question") : std::nullopt;
        auto topK = body ? json::lenient<std::int64_t>(*body, "topK") : std::nullopt;
        if (!question || !topK) return bad("question and topK are required");
        Json passages = Json::array();
        // Raised to 0 before the conversion, since -1 as a size_t would be a huge number and
        // return everything. A topK of 0 or below gives an empty list.
        const auto k = static_cast<std::size_t>(std::max<std::int64_t>(0, *topK));
        // Passages set on the book take priority and are returned in their stored order with their
        // own scores. The question has to be present, but it doesn't affect which passages come
        // back.
        if (!b->passages.empty()) {
            for (std::size_t i = 0; i < b->passages.size() && i < k; ++i)
                passages.push_back(Json{{"text", b->passages[i].text},
                                        {"score", b->passages[i].score},
                                        {"index", b->passages[i].index}});
        } else {
            // Without set passages, the uploaded chunks stand in, from the first on. Scores fall
            // by 0.05 a step: 0.9, 0.85, 0.8 and so on, giving a predictable descending order. At
            // index 20 the formula gives -0.1, which is held at 0.
            for (std::size_t i = 0; i < b->chunks.size() && i < k; ++i)
                passages.push_back(Json{{"text", b->chunks[i]},
                                        {"score", std::max(0.0, 0.9 - 0.05 * static_cast<double>(i))},
                                        {"index", i}});
        }
        return ok(Json{{"passages", passages}});
    });

    // ---- registration

    route("POST", "/api/stripe/checkout/guest", none, [this](const HttpRequest& r, const Email&) {
        auto body = objectBody(r);
        auto email = body ? json::lenient<std::string>(*body, "email") : std::nullopt;
        if (!email || trimmed(*email).empty()) return bad("Email is required");
        // Trimmed and lowered in the same way as the key that login looks up, so the same address
        // with other case or stray blanks finds this account and is refused as a duplicate. A
        // checkout that is still pending already blocks a second one.
        const std::string key = strings::asciiLowercased(trimmed(*email));
        if (accounts.contains(key)) return Answer::error(409, "An account with this email already exists.");
        // Keeps the address exactly as sent, blanks included, while the account below gets the
        // trimmed form and the map key the lower-cased one.
        FakeCheckout checkout{json::lenientOr<std::string>(*body, "plan", ""), *email,
                              json::lenientOr<std::string>(*body, "firstName", ""),
                              json::lenientOr<std::string>(*body, "surname", "")};
        checkouts.push_back(checkout);
        // The account waits for its card and its password: it cannot log in yet.
        FakeAccount pending;
        pending.id = nextId("user");
        pending.email = trimmed(*email);
        pending.firstName = checkout.firstName;
        pending.surname = checkout.surname;
        pending.verified = false;
        // Stored under the lower-cased key, while pending.email keeps its case. That is why code
        // starting from an account's email lowers it before comparing it with an owner's address.
        accounts[key] = pending;
        // The URL ends in the new account's id, which ties the checkout page to the account
        // waiting for it.
        return ok(Json{{"url", http.baseUrl() + "/checkout/guest/" + pending.id}});
    });
}

}  // namespace kelvra::test
