/*
 * Runs the first-run tour as an index into a fixed list of tips plus a hidden flag. The navigation
 * methods change that state through two setters, which signal only on a real change, and then
 * write both values to the preference store; load() goes through the same setters but writes
 * nothing. An index equal to the tip count means the tour is finished. Separately, a background
 * task looks up the user's shop handle and rewrites the text of the profile tip, which needs
 * setShopHandleSource() to have run before refreshShopHandle().
 */
#include "presentation/viewmodels/workspace/onboarding_view_model.h"

#include <algorithm>
#include <charconv>

#include <QUrl>

#include "domain/repositories/preference_store.h"

namespace kelvra {

namespace {

// Zero-based position of the "profile" entry in makeTips(), the last of twelve. setShopHandle()
// overwrites whatever tip sits at this index, so inserting, removing or reordering tips must
// update it too.
constexpr int kProfileTip = 11;

// The shop tip names the user's own shop page when the signed-in user has one, and no address
// otherwise.
QString profileMessage(const std::string& websiteBase, const std::optional<std::string>& handle) {
    const QString lead =
        QStringLiteral("Everything you publish lands on your shop profile with ratings and reviews");
    // An empty handle counts as none, since it would otherwise produce an address ending in a bare
    // "/users/".
    if (!handle || handle->empty()) return lead + QLatin1Char('.');
    // Trailing slashes go because the path appended below begins with its own; a base ending in
    // two slashes loses both.
    QString base = QString::fromStdString(websiteBase);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    // One path segment, whatever the handle holds.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(*handle)));
    // The segment is percent-encoded, so a handle such as "a/b" appears as "a%2Fb" and cannot add
    // a path level.
    return lead + QStringLiteral(" at ") + base + QStringLiteral("/users/") + segment + QLatin1Char('.');
}

// The order here is the order of the tour, and stored indexes refer to it, so a reordering changes
// which tip a returning user resumes at. The profile tip starts without an address because no
// handle is known yet.
std::vector<OnboardingViewModel::Tip> makeTips(const std::string& websiteBase) {
    QString base = QString::fromStdString(websiteBase);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    auto tip = [](const char* id, const char* title, const QString& message, const char* icon) {
        return OnboardingViewModel::Tip{QString::fromUtf8(id), QString::fromUtf8(title), message,
                                        QString::fromUtf8(icon)};
    };
    // The literals hold dashes and curly quotes outside ASCII, so they are decoded as UTF-8.
    auto text = [](const char* s) { return QString::fromUtf8(s); };
    return {
        // No system model runs on this platform, so the AI always needs the user's key.
        tip("api-key", "Set your AI — add your OpenAI key",
            text("Concepts are generated with your own OpenAI key: add it in Settings (Ctrl+,) → AI Provider "
                 "— "
                 "it's stored only in your keyring."),
            "key.fill"),
        tip("new-board", "Create your first board",
            text("File → New Knowledge Map (Ctrl+N) or the sidebar's + button. A board is a tree of concepts "
                 "the AI builds with you."),
            "square.stack.3d.up"),
        tip("ask-topic", "Type a topic, get a map",
            text("Enter any subject — “Neural Networks”, “Music Theory” — and watch the AI lay out the "
                 "concept "
                 "tree on the canvas."),
            "text.bubble"),
        tip("click-concept", "Click a concept to go deeper",
            text("Select any card to read its explanation, then Expand to generate its sub-concepts — pick "
                 "Beginner, Intermediate, or Advanced depth."),
            "arrow.triangle.branch"),
        tip("chat", "Chat about any concept",
            text("The side panel's Chat tab talks to the AI about the selected concept — the conversation is "
                 "saved per concept."),
            "bubble.left.and.bubble.right"),
        tip("quiz-notes", "Quiz yourself, keep private notes",
            text("The Quiz tab generates five self-check questions per concept; the Notes tab is yours alone "
                 "— "
                 "the AI never sees it."),
            "checkmark.circle"),
        tip("video", "Turn a concept into a video",
            text("Generate a narrated video tutorial from any concept (Sora, via your OpenAI key) — "
                 "publishable "
                 "inside courses you sell."),
            "video.fill"),
        tip("books", "Upload a book and learn from the real text",
            text("Large books and documents are uploaded to the website in chunks, and an interrupted upload "
                 "resumes with the progress kept so far. The AI reads every chunk, Teach Me builds a tree "
                 "from "
                 "the book itself, and you chat with it — ask what a chapter claimed or how ideas connect."),
            "books.vertical"),
        tip("search", "Search everything you built",
            text("Ctrl+F searches your whole workspace — concept titles and their full content alike."),
            "magnifyingglass"),
        tip("market", "Browse the Market & buy courses",
            base +
                text("/market is the public catalog — buy as a guest, then import what you own into this app "
                     "with one click from My Courses."),
            "cart"),
        tip("publish", "Publish & sell your boards",
            text(
                "Turn any board into a course: curate concepts, add videos, set your price ($1–$50) and keep "
                "70% of every sale (payouts go through Stripe Connect)."),
            "briefcase"),
        tip("profile", "Your public creator profile", profileMessage(websiteBase, std::nullopt),
            "person.crop.circle"),
    };
}

}  // namespace

// The store must not be null: load() and persist() dereference it unchecked. The base address is
// kept as well as used here, because the profile message is rebuilt from it whenever the handle
// changes.
OnboardingViewModel::OnboardingViewModel(std::shared_ptr<PreferenceStore> preferences,
                                         const std::string& websiteBase, QObject* parent)
    : GuidedTour(parent),
      preferences_(std::move(preferences)),
      websiteBase_(websiteBase),
      tips_(makeTips(websiteBase)) {}

void OnboardingViewModel::setShopHandleSource(ShopHandleSource source, QThreadPool* pool) {
    shopHandleSource_ = std::move(source);
    // Replaces any earlier slot. Until this exists, refreshShopHandle() returns without doing
    // anything.
    shopHandleTask_ = std::make_unique<TaskSlot>(pool);
}

void OnboardingViewModel::refreshShopHandle(bool signedIn) {
    if (!shopHandleTask_) return;
    if (!signedIn || !shopHandleSource_) {
        // Cancelling comes before clearing, so a lookup still running for the previous user cannot
        // put that user's address back.
        shopHandleTask_->cancel();
        setShopHandle(std::nullopt);
        return;
    }
    shopHandleTask_->start(
        this, [source = shopHandleSource_](std::stop_token stop) { return source(std::move(stop)); },
        [this](TaskResult<std::optional<std::string>> result) {
            // A cancelled lookup leaves the tip alone, whereas a failed one is treated like a user
            // without a shop and removes the address.
            if (result.cancelled()) return;
            setShopHandle(result.ok() ? result.value() : std::nullopt);
        });
}

void OnboardingViewModel::setShopHandle(const std::optional<std::string>& handle) {
    const QString message = profileMessage(websiteBase_, handle);
    Tip& tip = tips_[kProfileTip];
    // Comparing the finished text means a repeated answer, or clearing when no address was shown,
    // emits nothing.
    if (tip.message == message) return;
    tip.message = message;
    emit changed();
}

std::optional<OnboardingViewModel::Tip> OnboardingViewModel::currentTip() const {
    // setTipIndex() does not check its argument, so the range is tested here; index 12 of 12 tips
    // is the finished state and yields no tip.
    if (dismissed_ || tipIndex_ < 0 || tipIndex_ >= tipCount()) return std::nullopt;
    return tips_[static_cast<std::size_t>(tipIndex_)];
}

void OnboardingViewModel::setTipIndex(int index) {
    if (index == tipIndex_) return;
    // The value is stored before the signals go out, so a slot that reads the model sees the new
    // index.
    tipIndex_ = index;
    emit tipIndexChanged();
    emit changed();
}

void OnboardingViewModel::setDismissed(bool dismissed) {
    if (dismissed == dismissed_) return;
    dismissed_ = dismissed;
    emit dismissedChanged();
    emit changed();
}

// Validates every character by hand before converting, so "7x", " 7" and "1.5" all give 0 instead
// of a partial number.
long long OnboardingViewModel::parseIndex(const std::string& text) {
    std::size_t start = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        start = 1;
    }
    // Covers both empty text and a lone sign.
    if (start == text.size()) return 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
    }
    // Parsed with its sign so the most negative 64-bit value still fits.
    const std::string digits = (negative ? "-" : "") + text.substr(start);
    long long value = 0;
    // from_chars accepts no leading plus, which is why the sign was stripped: "+7" is parsed as
    // "7". A value beyond 64 bits, such as 9223372036854775808, reports an error and becomes 0.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    return value;
}

void OnboardingViewModel::load() {
    const long long stored = parseIndex(preferences_->string(kIndexKey).value_or("0"));
    // A hand-edited file may hold any number: keep the index where the tips and the progress make sense.
    setTipIndex(static_cast<int>(std::clamp<long long>(stored, 0, tipCount())));
    // Only the exact text "1" hides the tour; a missing or different value shows it.
    setDismissed(preferences_->string(kDismissedKey) == std::optional<std::string>("1"));
}

void OnboardingViewModel::dismissCurrent() {
    // From the last tip, 11, this moves to 12 and finishes the tour; further calls stay there. The
    // hidden flag is not touched.
    setTipIndex(std::min(tipIndex_ + 1, tipCount()));
    persist();
}

void OnboardingViewModel::goBack() {
    // From the finished position this returns to the last tip, and clearing the hidden flag makes
    // it visible.
    setTipIndex(std::max(tipIndex_ - 1, 0));
    setDismissed(false);
    persist();
}

void OnboardingViewModel::complete() {
    setTipIndex(tipCount());
    setDismissed(true);
    persist();
}

// Keeps the index, so resumeTour() continues at the same tip.
void OnboardingViewModel::hideTour() {
    setDismissed(true);
    persist();
}

void OnboardingViewModel::resumeTour() {
    // A finished tour has no tip to show at its index, so it restarts from the first; an
    // unfinished one keeps its place.
    if (tipIndex_ >= tipCount()) setTipIndex(0);
    setDismissed(false);
    persist();
}

void OnboardingViewModel::reset() {
    setTipIndex(0);
    setDismissed(false);
    persist();
}

// Writes the formats load() expects: a decimal index and "1" or "0". Callers run it after their
// setters so that the new state is what gets stored.
void OnboardingViewModel::persist() {
    preferences_->setString(kIndexKey, std::to_string(tipIndex_));
    preferences_->setString(kDismissedKey, dismissed_ ? "1" : "0");
}

}  // namespace kelvra
