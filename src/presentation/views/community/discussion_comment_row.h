#pragma once

// One comment under a post: the author's avatar (22), name and age, the text (selectable,
// wrapping, shown as typed), the like toggle and, where allowed, the delete button. The row
// keeps no state: pressing like or delete only calls the caller's action, and the caller hands
// the changed comment in again. Highlighted, it is inset by 8 on a tinted rounded frame.
// Identifiers: "comment-row-<UUID>", "comment-delete-<UUID>" (upper-case UUID).

#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "domain/entities/discussion_comment.h"
#include "presentation/views/community/discussion_avatar.h"

class QHBoxLayout;
class QLabel;

namespace kelvra {

class PlatformButton;
class SelectableText;

// The heart with the like count beside it (from 1 up), filled in the error red while liked.
class CommentLikeButton : public QAbstractButton {
    Q_OBJECT
public:
    CommentLikeButton(const DesignEnvironment& design, QWidget* parent = nullptr);
    void setState(std::int64_t likeCount, bool likedByMe);
    // The symbol drawn and the count shown (empty below 1).
    QString symbolName() const;
    QString countText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    std::int64_t count_ = 0;
    bool liked_ = false;
};

class DiscussionCommentRow : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    DiscussionCommentRow(const CommunityViewContext& context, const DiscussionComment& comment,
                         Action onToggleLike, bool isHighlight = false, bool canDelete = false,
                         Action onDelete = {}, QWidget* parent = nullptr);

    // What a row's height is estimated from: the text font's measures, taken once per list.
    struct Metrics {
        double lineSpacing = 0;
        int lineHeight = 0;
        double charWidth = 0;
    };
    static Metrics metrics(const DesignEnvironment& design);
    // The row's height at `width` worked out from the length of its text without making it (no
    // text is laid out): near the made row's, for lists that make rows only near the view.
    static int estimatedHeight(const Metrics& metrics, const DiscussionComment& comment, int width,
                               bool isHighlight);

    const DiscussionComment& comment() const { return comment_; }
    // The changed comment from the caller (a new like count, a new state).
    void setComment(const DiscussionComment& comment);
    bool isHighlight() const { return highlight_; }
    void setHighlight(bool on);
    void setCanDelete(bool on);
    void setOnDelete(Action onDelete);
    // Whether the delete button is there: `canDelete` and an `onDelete` both given.
    bool showsDelete() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    CommunityViewContext context_;
    DiscussionComment comment_;
    Action onToggleLike_;
    Action onDelete_;
    bool highlight_;
    bool canDelete_;

    QHBoxLayout* frame_;
    DiscussionAvatar* avatar_;
    QLabel* name_;
    QLabel* age_;
    SelectableText* content_;
    CommentLikeButton* like_;
    QAbstractButton* delete_;
};

}  // namespace kelvra
