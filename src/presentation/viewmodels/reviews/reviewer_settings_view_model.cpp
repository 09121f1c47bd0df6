/*
 * Loads the signed-in user's consultant record into an editable form and sends the form back as an
 * enrolment or an edit. Loading and saving use two separate task slots: a worker lambda calls the
 * API and folds what happened into a small struct, and a second lambda writes that struct into the
 * model's fields. profile_ holds the record last fetched, while profession_, bio_ and domains_
 * hold what the user sees and types; a finished load overwrites these texts, a finished save
 * leaves them alone. Loads begin only from appeared() or from an account change while the tab is
 * shown.
 */
#include "presentation/viewmodels/reviews/reviewer_settings_view_model.h"

#include <QUrl>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/repositories/expert_review_api.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "shared/address_parts.h"
#include "shared/strings.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Newlines are kept; only spaces and tabs go. For "  a b\t" first is 2 and last is 4, so the 3
// characters "a b" remain.
std::string trimmedSpacesAndTabs(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

constexpr const char* kNetworkError = "Network error — check your connection and try again.";

}  // namespace

ReviewerSettingsViewModel::ReviewerSettingsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      accounts_(dependencies.accounts),
      reviews_(std::move(dependencies.reviews)),
      websiteBase_(std::move(dependencies.websiteBase)),
      load_(dependencies.pool),
      save_(dependencies.pool) {
    // The connection lasts as long as the model, so shown_ decides whether an account change
    // reloads. A hidden tab needs no load, as appeared() fetches afresh.
    connect(&accounts_, &AccountService::activeEmailChanged, this, [this] {
        if (shown_) load();
    });
}

ReviewerSettingsViewModel::~ReviewerSettingsViewModel() = default;

// Equal text returns before the signal, so a view that writes its field back on changed() does not
// start an endless round. The other two setters do the same.
void ReviewerSettingsViewModel::setProfession(std::string text) {
    if (text == profession_) return;
    profession_ = std::move(text);
    emit changed();
}
void ReviewerSettingsViewModel::setBio(std::string text) {
    if (text == bio_) return;
    bio_ = std::move(text);
    emit changed();
}
void ReviewerSettingsViewModel::setDomains(std::string text) {
    if (text == domains_) return;
    domains_ = std::move(text);
    emit changed();
}

// Having a record is not enough: one without a status, or with another status than "active",
// counts as not listed.
bool ReviewerSettingsViewModel::isListed() const {
    return profile_ && profile_->status == std::optional<std::string>("active");
}

std::optional<std::string> ReviewerSettingsViewModel::rankBadge() const {
    if (!profile_ || !profile_->rankingTier) return std::nullopt;
    return text::uppercased(*profile_->rankingTier);
}

std::string ReviewerSettingsViewModel::saveTitle() const {
    return profile_ ? "Save changes" : "Become a consultant";
}

// Tests the same trimmed text that save() sends as the name, so a profession of blanks alone
// cannot go out. Bio and domains may be empty.
bool ReviewerSettingsViewModel::canSave() const {
    return !saving_ && !trimmedSpacesAndTabs(profession_).empty();
}

bool ReviewerSettingsViewModel::canOpenCard() const {
    return profile_ && profile_->userId.has_value();
}

void ReviewerSettingsViewModel::appeared() {
    shown_ = true;
    load();
}

// Only the load is cancelled; a save under way is left to finish in its own slot.
void ReviewerSettingsViewModel::disappeared() {
    shown_ = false;
    load_.cancel();
}

void ReviewerSettingsViewModel::load() {
    enum class Outcome { loaded, signedOut, failed };
    struct Loaded {
        Outcome outcome = Outcome::failed;
        std::optional<ReviewerSelfProfile> profile;
    };
    // The worker holds its own shared pointer to the API and does not touch the model, so the
    // model's fields can change while it runs.
    load_.start(
        this,
        [reviews = reviews_](std::stop_token stop) {
            Loaded out;
            try {
                out.profile = reviews->fetchMyReviewerProfile(stop);
                out.outcome = Outcome::loaded;
            } catch (const BackendError& e) {
                out.outcome =
                    e.kind() == BackendError::Kind::unauthenticated ? Outcome::signedOut : Outcome::failed;
            }
            return out;
        },
        [this](TaskResult<Loaded> result) {
            // A cancelled load must leave the fields alone: a newer load or the next appeared()
            // fills them.
            if (result.cancelled()) return;
            // A result without a value becomes the default Loaded, whose outcome is failed.
            Loaded loaded = result.ok() ? std::move(result).value() : Loaded{};
            switch (loaded.outcome) {
                case Outcome::loaded:
                    profile_ = std::move(loaded.profile);
                    loggedOut_ = false;
                    break;
                case Outcome::signedOut:
                    loggedOut_ = true;
                    break;
                case Outcome::failed:
                    profile_.reset();
                    break;
            }
            applyLoaded(profile_);
        });
}

// Refills the whole form; a missing record or field gives an empty text. It also clears the
// message and the connect prompt, so the report of an earlier save disappears with the next load.
void ReviewerSettingsViewModel::applyLoaded(std::optional<ReviewerSelfProfile> profile) {
    profession_ = profile && profile->displayName ? *profile->displayName : std::string();
    bio_ = profile && profile->bio ? *profile->bio : std::string();
    // The list {"law", "tax"} shows as "law, tax", which domainList() splits into the same two
    // entries on saving.
    domains_ = profile && profile->domains ? strings::joined(*profile->domains, ", ") : std::string();
    needsConnect_ = false;
    message_.reset();
    loaded_ = true;
    emit changed();
}

// saving_ is set before the work starts and canSave() reads it, so a second call is refused until
// the outcome has arrived. The outcome handler clears it whichever case it takes.
void ReviewerSettingsViewModel::save() {
    if (!canSave()) return;
    saving_ = true;
    message_.reset();
    needsConnect_ = false;
    emit changed();
    enum class Outcome { saved, refused, other };
    struct Saved {
        Outcome outcome = Outcome::other;
        int status = 0;
        std::string serverText;
        std::optional<ReviewerSelfProfile> profile;
        std::string failureText = kNetworkError;
    };
    // The form's texts are trimmed and copied here, so typing during the save does not alter what
    // is sent.
    save_.start(
        this,
        [reviews = reviews_, name = trimmedSpacesAndTabs(profession_), bio = text::trimmed(bio_),
         domains = domainList(domains_)](std::stop_token stop) {
            Saved out;
            try {
                reviews->saveReviewerProfile(name, bio, domains, stop);
            } catch (const BackendError& e) {
                // A server error keeps its status and text because the outcome handler picks the
                // message by them. The other kinds stay Outcome::other and are shown through
                // failureText.
                if (e.kind() == BackendError::Kind::server) {
                    out.outcome = Outcome::refused;
                    out.status = e.status();
                    out.serverText = e.boundedMessage();
                }
                // A rate limit says so; no connection and no session read as the network text.
                out.failureText = backendFailureText(std::current_exception(), kNetworkError);
                return out;
            }
            out.outcome = Outcome::saved;
            try {
                out.profile = reviews->fetchMyReviewerProfile(stop);
            } catch (const BackendError&) {
                // A failed re-load counts as no record; the save itself went through.
                out.profile.reset();
            }
            return out;
        },
        [this](TaskResult<Saved> result) {
            Saved saved = result.ok() ? std::move(result).value() : Saved{};
            switch (saved.outcome) {
                case Outcome::saved:
                    // The new record is stored directly and not through applyLoaded(), which would
                    // overwrite the texts in the form.
                    profile_ = std::move(saved.profile);
                    message_ =
                        Message{true, profile_ ? "Saved — you're listed. Authors can now find you."
                                               : "Saved — but couldn't re-load your profile. Reopen Settings "
                                                 "to verify."};
                    break;
                case Outcome::refused:
                    // A 403 is taken to mean that the payout account is not connected, so it also
                    // sets needsConnect_. The server's own words win over the built-in text; a 500
                    // without any reads "Failed (HTTP 500).".
                    if (saved.status == 403) {
                        needsConnect_ = true;
                        message_ =
                            Message{false, saved.serverText.empty()
                                               ? "Connect your Stripe account first, then become a reviewer."
                                               : saved.serverText};
                    } else {
                        message_ = Message{false, saved.serverText.empty()
                                                      ? "Failed (HTTP " + std::to_string(saved.status) + ")."
                                                      : saved.serverText};
                    }
                    break;
                case Outcome::other:
                    message_ = Message{false, saved.failureText};
                    break;
            }
            saving_ = false;
            emit changed();
        });
}

// The id becomes one segment of the card's address, so characters with a meaning there, such as
// "/", "?" or "%", are refused. Bytes are read as unsigned, and those of non-ASCII letters fall
// outside every range: "r-42" passes, "a/b" does not.
bool ReviewerSettingsViewModel::isPlainSegment(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    for (unsigned char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_' || c == '~';
        if (!ok) return false;
    }
    return true;
}

std::string ReviewerSettingsViewModel::payoutsAddress() const {
    return joinedAddress(websiteBase_, "account?tab=payouts");
}
std::string ReviewerSettingsViewModel::directoryAddress() const {
    return joinedAddress(websiteBase_, "reviewers");
}

// canOpenCard() asks only for an id, so one that is not a plain segment can still get here; it
// leads to the directory.
std::string ReviewerSettingsViewModel::cardAddress() const {
    if (profile_ && profile_->userId && isPlainSegment(*profile_->userId))
        return joinedAddress(websiteBase_, "reviewers/" + *profile_->userId);
    return directoryAddress();
}

// Empty when websiteBase_ has no host part, as with a text that lacks a scheme.
std::string ReviewerSettingsViewModel::websiteHost() const {
    return QUrl(QString::fromStdString(websiteBase_)).host().toStdString();
}

// Splits at commas, trims each piece and drops the blank ones; order and duplicates stay. "law, ,
// tax," gives "law" and "tax".
std::vector<std::string> ReviewerSettingsViewModel::domainList(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes the size itself: after a trailing comma start equals it, and the empty
    // rest is read and dropped before the loop breaks.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto end = comma == std::string::npos ? text.size() : comma;
        std::string piece = trimmedSpacesAndTabs(std::string_view(text).substr(start, end - start));
        if (!piece.empty()) out.push_back(std::move(piece));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

}  // namespace kelvra
