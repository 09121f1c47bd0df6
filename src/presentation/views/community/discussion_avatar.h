#pragma once

// The round initials badge that stands for a user in the community, and the card with that
// user's public summary that it opens.
//
// Without a user id the avatar is a plain badge: no hover, no click, not heard by assistive
// technology. With one it is a flat button ("discussion-avatar", named after the user, else
// "Author"): hovering opens the card, a click (or Space on the focused avatar) opens a closed card
// and closes an open one; its name shows as a tooltip only while no card is up. The card is a
// hover card: it never takes the keyboard, so typing and the application's keys go on where the
// focus is; it closes when the pointer is on neither the avatar nor the card, when the avatar goes
// from the screen or loses the focus, and on Escape in the avatar. Every opening makes a new card
// that asks for the summary anew; its answer is dropped when the card closed first.
//
// Names, about texts and initials are other people's text: every label shows them as plain text.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "domain/entities/remote_profile_summary.h"
#include "presentation/tasks/task_slot.h"

class QLabel;
class QThreadPool;

namespace kelvra {

class DesignEnvironment;
class ActivitySpinner;

// Where another user's summary comes from: nothing for every failure. Called on a worker thread.
using ProfileSummaryFetch =
    std::function<std::optional<RemoteProfileSummary>(const std::string& userId, std::stop_token)>;

// What every community view needs besides its own data.
struct CommunityViewContext {
    const DesignEnvironment& design;
    ProfileSummaryFetch fetchSummary;  // none: cards stay in their loading look
    QThreadPool* pool = nullptr;       // where summaries are fetched; none: the global pool
};

// The badge alone: a circle of `size` with the accent gradient and the text in white at 0.4 of
// the size (or `fontPixels`), "?" for an empty text. The text is clipped to the circle.
class AvatarBadge : public QWidget {
    Q_OBJECT
public:
    AvatarBadge(const DesignEnvironment& design, const QString& initials, int size, QWidget* parent = nullptr,
                std::optional<double> fontPixels = std::nullopt);
    void setInitials(const QString& initials);
    // Whether an empty text draws "?" (the default) or nothing.
    void setQuestionMarkWhenEmpty(bool on);
    // What the badge draws.
    QString shownText() const;
    // Paints a badge into `rect` (the avatar button draws the same).
    static void paint(QPainter& painter, const QRectF& rect, const QString& text,
                      const DesignEnvironment& design, double fontPixels);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QString initials_;
    double fontPixels_;
    bool questionWhenEmpty_ = true;
};

class ProfileSummaryPopover;

class DiscussionAvatar : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr const char* kObjectName = "discussion-avatar";

    DiscussionAvatar(const CommunityViewContext& context, const QString& initials, int size,
                     std::optional<std::string> userId = std::nullopt,
                     std::optional<std::string> displayName = std::nullopt, QWidget* parent = nullptr);
    ~DiscussionAvatar() override;

    bool isInteractive() const { return interactive_; }
    QString shownText() const;
    // The open card, if any.
    ProfileSummaryPopover* popover() const { return popover_; }
    bool isPresented() const;

    QSize sizeHint() const override { return QSize(size_, size_); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void hideEvent(QHideEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present();
    void toggle();
    // Puts the open card below the avatar, or above it when it does not fit below, for the size
    // it has now.
    void placeCard();
    // Closes the open card when `globalPos` is on neither the avatar nor the card.
    void closeUnlessPointerAt(const QPoint& globalPos);

    CommunityViewContext context_;
    QString initials_;
    int size_;
    std::string userId_;
    std::string displayName_;
    bool interactive_;
    QPointer<ProfileSummaryPopover> popover_;
    // The card as the object whose events this avatar watches: its events still come while it is
    // being destroyed, when it is no longer a card.
    QPointer<QObject> watchedCard_;
    // The card went while the pointer was on the avatar (a click or Escape closed it): the enter
    // the desktop sends when the card goes opens no new one until the pointer has left.
    bool closedUnderPointer_ = false;
};

// The card: badge 36, name, the lecturer mark, the counts and the rating, the about text cut at
// three lines; before the summary is there the fallback name, its initials and "Loading…".
// At most 280 wide on the sidebar colour, as tall as its content needs; the avatar shows it as a
// frameless window that takes no focus.
class ProfileSummaryPopover : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 280;

    ProfileSummaryPopover(const CommunityViewContext& context, std::string userId, std::string fallbackName,
                          QWidget* parent = nullptr);

    // The initials of a name: the first character of its first two blank-separated words,
    // upper-cased; "?" for a name without a word. Only the space separates words.
    static QString initials(const QString& name);

    // Takes the size its content needs, at most kMaxWidth wide (a long name wraps); shown, it stays
    // on its screen.
    void fitSize();
    // Starts the summary's fetch (once).
    void load();
    // The summary as it came; none while loading (and for good when the fetch failed).
    const std::optional<RemoteProfileSummary>& summary() const { return summary_; }
    // Shows a summary (what the fetch's answer does).
    void showSummary(const RemoteProfileSummary& summary);

    // The counts line of a summary: "🎓 2 · 📝 3 · 💬 4".
    static QString countsText(const RemoteProfileSummary::Stats& stats);
    // "★ 4.5 (12)" when the summary has a rating and one review or more; none otherwise.
    static std::optional<QString> ratingText(const RemoteProfileSummary& summary);

private:
    void refresh();

    CommunityViewContext context_;
    std::string userId_;
    QString fallbackName_;
    std::optional<RemoteProfileSummary> summary_;
    QString aboutText_;  // the about text before it is cut to the card's three lines
    bool loadStarted_ = false;
    TaskSlot fetch_;

    AvatarBadge* badge_;
    QLabel* name_;
    QWidget* lecturer_;
    QWidget* stats_;
    QLabel* counts_;
    QLabel* rating_;
    QLabel* about_;
    QWidget* loading_;
};

}  // namespace kelvra
