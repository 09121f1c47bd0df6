/*
 * Draws one comment with its like and delete buttons, and estimates the height of such a row
 * without making it. The constructor builds the widgets empty and ends in refresh(), the one place
 * that copies the stored comment and flags into them; the setters store a value and go through it
 * again. Clicks only run the caller's functions, so a new count shows after setComment().
 * estimatedHeight() repeats the constructor's sizes and spacings as plain numbers, so a change of
 * layout belongs in both places.
 */
#include "presentation/views/community/discussion_comment_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "domain/utilities/relative_time.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/community/selectable_text.h"

namespace kelvra {

namespace {
// Side of the heart at text scale 1; at 1.5 it becomes 18. sizeHint() and paintEvent() each work
// it out and have to agree.
constexpr int kHeart = 12;
constexpr int kHighlightInset = 8;
}  // namespace

// ---- like button

CommentLikeButton::CommentLikeButton(const DesignEnvironment& design, QWidget* parent)
    : QAbstractButton(parent), design_(design) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    svFont(design_, this, TypographyToken::captionTertiary);
    // Text scale and font decide the size, so the callback asks for a new layout as well as a
    // repaint.
    followDesignEnvironment(design_, this, [this] {
        updateGeometry();
        update();
    });
    // The fields already hold these values; the call is needed for the accessible name.
    setState(0, false);
}

void CommentLikeButton::setState(std::int64_t likeCount, bool likedByMe) {
    count_ = likeCount;
    liked_ = likedByMe;
    // Names what a press will do, not the state shown.
    setAccessibleName(liked_ ? QStringLiteral("Unlike comment") : QStringLiteral("Like comment"));
    // The count changes the width, as from 0 to 1 or from 9 to 10.
    updateGeometry();
    update();
}

QString CommentLikeButton::symbolName() const {
    return liked_ ? QStringLiteral("heart.fill") : QStringLiteral("heart");
}

QString CommentLikeButton::countText() const {
    return count_ >= 1 ? QString::number(count_) : QString();
}

// Mirrors paintEvent(): 2 pixels, the heart, with a count 3 more and the digits, then 2 at the
// end. At text scale 1 that is 12 + 4 = 16 without a count.
QSize CommentLikeButton::sizeHint() const {
    const int heart = static_cast<int>(kHeart * design_.accessibility().textScale());
    int w = heart + 4;
    if (!countText().isEmpty()) w += 3 + fontMetrics().horizontalAdvance(countText());
    return QSize(w, std::max(heart, fontMetrics().height()) + 4);
}

void CommentLikeButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = design_.theme();
    const int heart = static_cast<int>(kHeart * design_.accessibility().textScale());
    const QColor heartColor = liked_ ? theme.errorRed : theme.textSecondary;
    const int y = (height() - heart) / 2;
    p.drawPixmap(2, y, SymbolIcon::pixmap(symbolName(), heart, heartColor, devicePixelRatioF()));
    if (!countText().isEmpty()) {
        p.setPen(theme.textSecondary);
        p.setFont(font());
        p.drawText(QRect(2 + heart + 3, 0, width() - heart - 5, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   countText());
    }
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), 4, theme);
}

// ---- row

DiscussionCommentRow::DiscussionCommentRow(const CommunityViewContext& context,
                                           const DiscussionComment& comment, Action onToggleLike,
                                           bool isHighlight, bool canDelete, Action onDelete, QWidget* parent)
    : QWidget(parent),
      context_(context),
      comment_(comment),
      onToggleLike_(std::move(onToggleLike)),
      onDelete_(std::move(onDelete)),
      highlight_(isHighlight),
      canDelete_(canDelete) {
    const auto& design = context_.design;
    // The id in the object names and the avatar come from the first comment, and refresh() does
    // not renew them, so setComment() suits a new version of the same comment, not a different
    // one.
    const QString id = QString::fromStdString(comment_.id.toString());
    setObjectName(QStringLiteral("comment-row-") + id);

    frame_ = new QHBoxLayout(this);
    frame_->setSpacing(8);
    frame_->setAlignment(Qt::AlignTop);
    avatar_ = new DiscussionAvatar(context_, QString::fromStdString(comment_.authorInitials), 22,
                                   comment_.authorId, comment_.authorName, this);
    frame_->addWidget(avatar_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    name_ =
        new ThemedLabel(design, {}, TypographyToken::caption, &SVTheme::textPrimary, this, QFont::DemiBold);
    name_->setObjectName(QStringLiteral("comment-author"));
    header->addWidget(name_);
    age_ = new ThemedLabel(design, {}, TypographyToken::captionTertiary, &SVTheme::textTertiary, this);
    age_->setObjectName(QStringLiteral("comment-age"));
    header->addWidget(age_);
    header->addStretch(1);
    column->addLayout(header);

    content_ = new SelectableText({}, this);
    content_->setObjectName(QStringLiteral("comment-content"));
    svFont(design, content_, TypographyToken::caption);
    // `design` refers to what context_ holds, not to a local object, so the callback can use it
    // after the constructor has returned. The transparent base lets the tint of a highlighted row
    // show behind the text.
    followDesignEnvironment(design, content_, [this, &design] {
        QPalette p = content_->palette();
        p.setColor(QPalette::Text, design.theme().textPrimary);
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Highlight, design.theme().accentBlue);
        p.setColor(QPalette::HighlightedText, Qt::white);
        content_->setPalette(p);
    });
    column->addWidget(content_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    like_ = new CommentLikeButton(design, this);
    like_->setObjectName(QStringLiteral("comment-like"));
    connect(like_, &QAbstractButton::clicked, this, [this] {
        if (onToggleLike_) onToggleLike_();
    });
    actions->addWidget(like_);
    auto* remove = new PlatformButton(design, {}, QStringLiteral("trash"), this);
    remove->setLook(PlatformButton::Look::plain);
    remove->setRole(PlatformButton::Role::destructive);
    remove->setLabelColor(&SVTheme::textTertiary);
    remove->setControlSize(PlatformButton::ControlSize::small);
    remove->setObjectName(QStringLiteral("comment-delete-") + id);
    remove->setAccessibleName(QStringLiteral("Delete your comment"));
    remove->setToolTip(remove->accessibleName());
    // Reads onDelete_ at the time of the click, so setOnDelete() needs no new connection.
    connect(remove, &QAbstractButton::clicked, this, [this] {
        if (onDelete_) onDelete_();
    });
    delete_ = remove;
    actions->addWidget(delete_);
    actions->addStretch(1);
    column->addLayout(actions);
    frame_->addLayout(column, 1);

    // Has to come last: it writes through the member pointers set above.
    refresh();
}

DiscussionCommentRow::Metrics DiscussionCommentRow::metrics(const DesignEnvironment& design) {
    const QFontMetricsF caption(design.font(TypographyToken::caption));
    return {.lineSpacing = caption.lineSpacing(),
            .lineHeight = static_cast<int>(std::ceil(caption.height())),
            .charWidth = caption.averageCharWidth()};
}

int DiscussionCommentRow::estimatedHeight(const Metrics& metrics, const DiscussionComment& comment, int width,
                                          bool isHighlight) {
    const int inset = isHighlight ? kHighlightInset : 0;
    // 22 is the avatar and 8 the gap beside it: a plain row 300 wide leaves 270 for text. The
    // floor of 1 keeps the division below from meeting zero or a negative width.
    const double textWidth = std::max(1, width - 2 * inset - 22 - 8);
    // Each paragraph's characters (UTF-8 lead bytes) at the font's average width.
    int lines = 0;
    std::size_t characters = 0;
    auto endParagraph = [&] {
        // Rounded up, and at least 1 so that a blank paragraph keeps its line. 100 characters of
        // width 6 in 270 pixels are 600 / 270 = 2.2, so 3 lines.
        lines += std::max(
            1, static_cast<int>(std::ceil(static_cast<double>(characters) * metrics.charWidth / textWidth)));
        characters = 0;
    };
    for (const char c : comment.content) {
        if (c == '\n')
            endParagraph();
        else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    }
    // The last paragraph has no line feed to close it; through this call an empty comment counts
    // as one line.
    endParagraph();
    const int header = metrics.lineHeight;
    const int body = static_cast<int>(std::ceil(lines * metrics.lineSpacing));
    // Stands for the button row: one text line with a fifth of its height, at least 3, above and
    // below. A line height of 20 gives 28.
    const int actions = header + 2 * std::max(3, header / 5);
    return 2 * inset + std::max(22, header + 2 + body + 2 + actions);
}

void DiscussionCommentRow::setComment(const DiscussionComment& comment) {
    comment_ = comment;
    refresh();
}

void DiscussionCommentRow::setHighlight(bool on) {
    if (on == highlight_) return;
    highlight_ = on;
    refresh();
}

// May come before or after setOnDelete(): refresh() asks showsDelete(), which wants both.
void DiscussionCommentRow::setCanDelete(bool on) {
    canDelete_ = on;
    refresh();
}

void DiscussionCommentRow::setOnDelete(Action onDelete) {
    onDelete_ = std::move(onDelete);
    refresh();
}

bool DiscussionCommentRow::showsDelete() const {
    return canDelete_ && static_cast<bool>(onDelete_);
}

void DiscussionCommentRow::refresh() {
    const int inset = highlight_ ? kHighlightInset : 0;
    frame_->setContentsMargins(inset, inset, inset, inset);
    name_->setText(QString::fromStdString(comment_.authorName));
    // Worked out at every refresh; no timer of the row's own.
    age_->setText(QString::fromStdString(relativeTimeText(comment_.createdAt)));
    content_->setText(QString::fromStdString(comment_.content));
    like_->setState(comment_.likeCount, comment_.likedByMe);
    delete_->setVisible(showsDelete());
    // The highlight is painted by the row itself, not by a child, so it needs a repaint of its
    // own.
    update();
}

void DiscussionCommentRow::paintEvent(QPaintEvent*) {
    if (!highlight_) return;
    QPainter p(this);
    const auto& theme = context_.design.theme();
    QColor fill = theme.accentBlue;
    fill.setAlphaF(0.1F);
    QColor border = theme.accentBlue;
    border.setAlphaF(0.6F);
    paintFramedRoundedRect(p, QRectF(rect()), 8, fill, border, 1);
}

}  // namespace kelvra
