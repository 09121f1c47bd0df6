/*
 * Shows the user's discussions as a scrolling list that loads further pages as its end comes into
 * view. The model's signals lead to MyPostsView::refresh(), which rebuilds everything around the
 * rows from the model's state, while showRows() keeps the leading rows that still show the same
 * and leaves the rest to LazyRowColumn. Scrolling, resizing and each refresh lead to
 * checkTrigger(), which asks the model for more; the answer comes back as signals. Rows only
 * report clicks: opening goes to the router, deleting through a confirmation to the model.
 */
#include "presentation/views/community/my_posts_view.h"
#include "presentation/views/community/count_text.h"

#include "presentation/design/lazy_row_column.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

#include "domain/utilities/relative_time.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "shared/text.h"

namespace kelvra {

namespace {

using community_text::countOf;

// Other people's text wrapped onto at most `maxLines` lines (any number for 0): at word boundaries,
// and inside a word too long for a line, so no word widens the row; the last line ends in "…" when
// the text goes on. Drawn as plain text.
class LimitedLines : public QWidget {
public:
    LimitedLines(const DesignEnvironment& design, const QString& text, TypographyToken token,
                 ThemeColor color, int maxLines, QWidget* parent,
                 std::optional<QFont::Weight> weight = std::nullopt)
        : QWidget(parent),
          design_(design),
          text_(text),
          token_(token),
          color_(color),
          maxLines_(maxLines),
          weight_(weight) {
        // The height depends on the width, and the policy says so to the layout, which would
        // otherwise go by the height of the size hint and cut lines off or leave a gap.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        followDesignEnvironment(design_, this, [this] {
            // The cache is keyed by width alone, so a changed font would go unnoticed; -1 matches
            // no real width and forces a new layout of the text.
            linesWidth_ = -1;
            updateGeometry();
            update();
        });
    }

    QString text() const { return text_; }
    QFont textFont() const { return fontOf(design_, token_, weight_); }
    // Laid out once per width: painting and the layout's questions ask again and again.
    const QStringList& linesAt(int width) const {
        // Only the last width is remembered. The reference returned points into the cache, so a
        // call with another width changes what an earlier caller still holds.
        if (width != linesWidth_) {
            lines_ = lines(text_, textFont(), width, maxLines_);
            linesWidth_ = width;
        }
        return lines_;
    }

    // Static, so that MyPostRow::metrics() can measure the very font a title is drawn in without
    // making a widget.
    static QFont fontOf(const DesignEnvironment& design, TypographyToken token,
                        std::optional<QFont::Weight> weight) {
        QFont f = design.font(token);
        if (weight) f.setWeight(*weight);
        return f;
    }
    static QStringList lines(const QString& text, const QFont& font, int width, int maxLines) {
        QStringList out;
        // No text gives no lines and so a height of 0, which MyPostRow::estimatedHeight() counts
        // on for a blank body.
        if (text.isEmpty()) return out;
        width = std::max(width, 1);
        QTextLayout layout(text, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // createLine() gives an invalid line once the text is used up. A line knows its length
        // only after its width is set, so setLineWidth() has to come before the text is read and
        // before the next line is made.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // With maxLines 2 the first line is kept as it was broken; at the second, out.size()
            // is 1 and everything from there on goes into one elided string. simplified() turns
            // line breaks in that rest into blanks, so it can be drawn on one line. With maxLines
            // 0 this is skipped and the text runs to its end.
            if (maxLines > 0 && out.size() == maxLines - 1) {
                // The last line allowed takes the rest, cut with "…" when it does not fit.
                out << QFontMetrics(font).elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight,
                                                     width);
                break;
            }
            // Drops the blank at which the line was broken.
            out << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }

    bool hasHeightForWidth() const override { return true; }
    // Uses the same fractional line spacing as paintEvent() and rounds up only the sum: 2 lines of
    // 16.4 are 32.8, so 33 pixels.
    int heightForWidth(int width) const override {
        return static_cast<int>(std::ceil(linesAt(width).size() * QFontMetricsF(textFont()).lineSpacing()));
    }
    // Wishes for the text on one line, but for no more than 400 pixels: a text 120 wide asks for
    // 121, a long title for 400 and the height it wraps to there. Only the first 400 characters
    // are measured, to keep long texts cheap. The extra pixel keeps a text that just fits from
    // wrapping.
    QSize sizeHint() const override {
        const int oneLine =
            static_cast<int>(std::ceil(QFontMetricsF(textFont()).horizontalAdvance(text_.left(400))));
        const int width = std::min(oneLine + 1, 400);
        return QSize(width, heightForWidth(width));
    }
    // Any width: a long word is broken or cut, never pushing what stands beside it away.
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(std::max(width(), 1))); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont f = textFont();
        p.setFont(f);
        // color_ is a pointer to a member of the theme, so each paint reads the colour of the
        // current theme.
        p.setPen(design_.theme().*color_);
        const qreal lineSpacing = QFontMetricsF(f).lineSpacing();
        qreal y = 0;
        for (const QString& line : linesAt(width())) {
            p.drawText(QRectF(0, y, width(), lineSpacing),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
            y += lineSpacing;
        }
    }

private:
    const DesignEnvironment& design_;
    QString text_;
    TypographyToken token_;
    ThemeColor color_;
    int maxLines_;
    std::optional<QFont::Weight> weight_;
    // -1 means nothing is laid out yet. Both fields are mutable because linesAt() fills them from
    // const methods.
    mutable int linesWidth_ = -1;
    mutable QStringList lines_;
};

// Used by the row's layout and by estimatedHeight() alike, so that the estimate follows a change
// here.
constexpr int kRowMargin = 12;
constexpr int kRowSpacing = 12;
constexpr int kTextSpacing = 4;
constexpr int kAvatar = 24;
// The longest title a row lays out: more than two lines can ever show.
constexpr std::size_t kTitleGraphemes = 1000;

// One post: avatar 24, title (two lines at most), excerpt (two lines at most), meta line (whole),
// delete button; a click anywhere else opens the post. The row is a button of its own: a stop of
// the Tab chain, opened with Return, Enter or Space, heard as one button with all its texts.
class MyPostRow : public QAbstractButton {
public:
    // Copies the texts out of the post and does not store it, so a changed post needs a new row.
    // onOpen may be empty; onDelete is called without a check and has to hold a function.
    MyPostRow(const CommunityViewContext& context, const DiscussionPost& post, std::function<void()> onOpen,
              std::function<void()> onDelete, QWidget* parent)
        : QAbstractButton(parent), context_(context) {
        const auto& design = context_.design;
        const QString id = QString::fromStdString(post.id.toString());
        setObjectName(QStringLiteral("my-post-row-") + id);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The texts do not handle the mouse, so a press on them passes up to the row, while the
        // delete button takes its own presses and does not open the post.
        QObject::connect(this, &QAbstractButton::clicked, this, [onOpen = std::move(onOpen)] {
            if (onOpen) onOpen();
        });
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(kRowMargin, kRowMargin, kRowMargin, kRowMargin);
        row->setSpacing(kRowSpacing);
        row->setAlignment(Qt::AlignTop);
        row->addWidget(new DiscussionAvatar(context_, QString::fromStdString(post.authorInitials), kAvatar,
                                            post.authorId, post.authorName, this),
                       0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(kTextSpacing);
        // Weight and token have to match those in metrics(), or the estimated heights drift from
        // the real ones.
        auto* title = new LimitedLines(design, MyPostsView::rowTitle(post.title), TypographyToken::body,
                                       &SVTheme::textPrimary, 2, this, QFont::DemiBold);
        title->setObjectName(QStringLiteral("my-post-title"));
        texts->addWidget(title);
        auto* excerpt = new LimitedLines(design, MyPostsView::excerpt(post.bodyMarkdown),
                                         TypographyToken::caption, &SVTheme::textSecondary, 2, this);
        excerpt->setObjectName(QStringLiteral("my-post-excerpt"));
        texts->addWidget(excerpt);
        // 0 lets the line wrap as often as it needs.
        auto* meta = new LimitedLines(design, MyPostsView::metaLine(post), TypographyToken::caption,
                                      &SVTheme::textTertiary, 0, this);
        meta->setObjectName(QStringLiteral("my-post-meta"));
        texts->addWidget(meta);
        // The texts take all the width left over, which holds the delete button at the right edge.
        row->addLayout(texts, 1);
        auto* remove = new PlatformButton(design, {}, QStringLiteral("trash"), this);
        remove->setLook(PlatformButton::Look::plain);
        remove->setRole(PlatformButton::Role::destructive);
        remove->setLabelColor(&SVTheme::textTertiary);
        remove->setObjectName(QStringLiteral("my-post-delete-") + id);
        remove->setAccessibleName(QStringLiteral("Delete discussion"));
        QObject::connect(remove, &QAbstractButton::clicked, this,
                         [onDelete = std::move(onDelete)] { onDelete(); });
        row->addWidget(remove, 0, Qt::AlignTop);
        // Built from the whole strings, not from the lines drawn, so words hidden behind "…" in a
        // narrow window are still heard.
        setAccessibleName(title->text() + QStringLiteral(", ") + excerpt->text() + QStringLiteral(", ") +
                          meta->text());
        // Covers only the row's own background and focus ring; the texts follow the design
        // themselves.
        followDesignEnvironment(design, this, [this] { update(); });
    }

    // What a row's height is estimated from: the fonts' measures, taken once per list.
    struct Metrics {
        double titleLine = 0;
        double titleChar = 0;
        double captionLine = 0;
        double captionChar = 0;
        int button = 0;
    };
    static Metrics metrics(const DesignEnvironment& design) {
        const QFontMetricsF title(LimitedLines::fontOf(design, TypographyToken::body, QFont::DemiBold));
        const QFontMetricsF caption(design.font(TypographyToken::caption));
        // The button's figure serves as both its width and its height: a title height of 17.3
        // becomes 18 and then 36.
        return {.titleLine = title.lineSpacing(),
                .titleChar = title.averageCharWidth(),
                .captionLine = caption.lineSpacing(),
                .captionChar = caption.averageCharWidth(),
                .button = static_cast<int>(std::ceil(title.height())) * 2};  // an icon button, about square
    }
    // The row's height at `width` from the lengths of its texts, without making it or laying out
    // any text.
    static int estimatedHeight(const Metrics& m, const DiscussionPost& post, int width) {
        // Mirrors the row's layout: two margins, the avatar, the button and the gap on either side
        // of the texts. At width 600 with a button of 36 that leaves 600 - 24 - 24 - 24 - 36 =
        // 492. The floor of 1 keeps a very narrow row from giving a negative width.
        const double textWidth = std::max(1, width - 2 * kRowMargin - kAvatar - 2 * kRowSpacing - m.button);
        // Two is the limit of title and excerpt, so it is enough to know whether the text passes
        // one line: in 492 pixels at 7 a character, 60 characters (420) give 1 and 80 (560) give
        // 2.
        auto lines = [&](std::size_t characters, double charWidth) {
            if (characters == 0) return 0;
            return static_cast<double>(characters) * charWidth > textWidth ? 2 : 1;
        };
        // Sizes here are bytes, so text in a multi-byte script counts as longer than it is; the
        // result still stays at 1 or 2 lines. 400 is plenty, as the excerpt is cut at about 200
        // characters.
        const std::size_t bodyHead = std::min<std::size_t>(post.bodyMarkdown.size(), 400);
        const bool blankBody = text::trimmedWhere(post.bodyMarkdown, text::isWhitespaceOrNewline).empty();
        // Title, excerpt and meta line with the gaps between them; the meta line is taken as one
        // line. With lines of 20 and 16 and both texts on two lines: 40 + 4 + 32 + 4 + 16 = 96.
        const double texts = lines(post.title.size(), m.titleChar) * m.titleLine + kTextSpacing +
                             lines(blankBody ? 0 : bodyHead, m.captionChar) * m.captionLine + kTextSpacing +
                             m.captionLine;
        // Avatar, button and texts stand side by side, so the tallest decides: 96 with the two
        // margins makes 120.
        return 2 * kRowMargin + std::max({kAvatar, m.button, static_cast<int>(std::ceil(texts))});
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(context_.design.theme().hoverBackground);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        if (hasFocus()) paintFocusRing(p, QRectF(rect()), 8, context_.design.theme());
    }
    void keyPressEvent(QKeyEvent* event) override {
        // The row clicks itself for these keys and does not pass them on, so one press opens the
        // post once. click() emits the same signal as the mouse.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            click();
            return;
        }
        QAbstractButton::keyPressEvent(event);  // Space clicks as for every button
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

private:
    CommunityViewContext context_;
};

// What a row shows of a post: a row is made again when any of it changes. Only the head of the
// body counts, the part the excerpt is taken from.
constexpr std::size_t kBodyHeadBytes = 16 * 1024;

// Compares what MyPostRow puts on screen. A field newly shown there has to be added here and in
// rowKey(), or rows go on showing its old value. The body is cut on both sides, so a full post and
// its shortened key compare equal.
bool showsTheSame(const DiscussionPost& a, const DiscussionPost& b) {
    return a.id == b.id && a.title == b.title && a.likeCount == b.likeCount &&
           a.commentCount == b.commentCount && a.createdAt == b.createdAt && a.authorName == b.authorName &&
           a.authorInitials == b.authorInitials && a.authorId == b.authorId &&
           std::string_view(a.bodyMarkdown).substr(0, kBodyHeadBytes) ==
               std::string_view(b.bodyMarkdown).substr(0, kBodyHeadBytes);
}

// Copies only what showsTheSame() compares, so that remembering a long list does not hold every
// body twice. The cut may fall inside a UTF-8 character, which does no harm because the head is
// only compared byte by byte. The other fields stay at their defaults.
DiscussionPost rowKey(const DiscussionPost& post) {
    DiscussionPost key;
    key.id = post.id;
    key.title = post.title;
    key.likeCount = post.likeCount;
    key.commentCount = post.commentCount;
    key.createdAt = post.createdAt;
    key.authorName = post.authorName;
    key.authorInitials = post.authorInitials;
    key.authorId = post.authorId;
    key.bodyMarkdown = post.bodyMarkdown.substr(0, kBodyHeadBytes);
    return key;
}

}  // namespace

// Up to 200 characters are shown whole; from 201 on the text becomes 197 characters and "…".
// Fetching 201 is just enough to tell the two cases apart.
QString MyPostsView::excerpt(const std::string& bodyMarkdown) {
    // Line feeds and blanks are both trimmed, so trimming first trims the same; the ends are
    // walked in from (a body may start with thousands of blank lines) and only as much of the rest
    // as the excerpt can show is looked at. A line feed turned blank can split a CR LF pair into
    // two characters, never join two: 201 characters before the turn are 201 or more after it.
    std::string head =
        text::graphemePrefix(text::trimmedWhere(bodyMarkdown, text::isWhitespaceOrNewline), 201);
    // Going byte by byte is sound in UTF-8, where this value does not occur inside a longer
    // character.
    for (char& c : head)
        if (c == '\n') c = ' ';
    // Counted again after the turn: 200 characters of which one was a CR LF pair are 201 now, and
    // get cut.
    if (text::graphemeCount(head) >= 201)
        return QString::fromStdString(text::graphemePrefix(head, 197)) + QStringLiteral("…");
    return QString::fromStdString(head);
}

// Cut between whole characters and without a "…" of its own, as LimitedLines adds one where the
// text does not fit.
QString MyPostsView::rowTitle(const std::string& title) {
    return QString::fromStdString(text::graphemePrefix(title, kTitleGraphemes));
}

QString MyPostsView::metaLine(const DiscussionPost& post) {
    // The age is worked out at the call and then stands in the row's text until the row is made
    // again.
    return countOf(post.likeCount, "like") + QStringLiteral(" · ") + countOf(post.commentCount, "comment") +
           QStringLiteral(" · ") + QString::fromStdString(relativeTimeText(post.createdAt));
}

MyPostsView::MyPostsView(const CommunityViewContext& context, MyPostsViewModel& model,
                         Confirmations& confirmations, QWidget* parent)
    : QWidget(parent), context_(context), model_(model), confirmations_(confirmations) {
    setObjectName(QStringLiteral("my-posts"));
    const auto& design = context_.design;
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* back = new PlatformButton(design, QStringLiteral("Back"), QStringLiteral("chevron.left"), this);
    back->setObjectName(QStringLiteral("my-posts-back"));
    // Goes to the canvas whichever tab was open before.
    connect(back, &QAbstractButton::clicked, this,
            [this] { model_.mainRouter().setActiveTab(MainTab::canvas); });
    header->addWidget(back);
    header->addWidget(new ThemedLabel(design, QStringLiteral("My Discussions"), TypographyToken::title3,
                                      &SVTheme::textPrimary, this, QFont::DemiBold));
    header->addStretch(1);
    auto* reload =
        new PlatformButton(design, QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"), this);
    reload->setObjectName(QStringLiteral("my-posts-refresh"));
    connect(reload, &QAbstractButton::clicked, this, [this] { model_.load(); });
    // A refresh over the list shown spins here; the first load spins in the list's place.
    refreshing_ = new ActivitySpinner(design, 14, this);
    refreshing_->setObjectName(QStringLiteral("my-posts-refreshing"));
    refreshing_->hide();
    header->addWidget(refreshing_);
    header->addWidget(reload);
    page->addLayout(header);
    page->addWidget(new Divider(design, this));
    // The message line stays at the top, under Refresh, however long the list: where the user is
    // looking when a refresh fails.
    error_ = new QLabel(this);
    // A message holding markup is shown as typed, not interpreted.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setObjectName(QStringLiteral("my-posts-error"));
    error_->setContentsMargins(16, 8, 16, 0);
    svFont(design, error_, TypographyToken::caption);
    followDesignEnvironment(design, error_, [this] {
        const SVTheme& theme = context_.design.theme();
        QPalette p = error_->palette();
        p.setColor(QPalette::WindowText, legibleOn(theme.errorRed, theme.solvarineBackground));
        error_->setPalette(p);
    });
    error_->hide();
    page->addWidget(error_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Gives the content the width of the viewport, so rows wrap instead of running out to the
    // side, where no scroll bar would reach them.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows are the stops of the Tab chain (the area scrolls to the focused one, and its keys
    // reach the area from there), not the area itself.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    scroll_->setWidget(content);
    page->addWidget(scroll_, 1);
    // The list may grow to thousands of posts: only the rows in or near the view are made.
    rows_ = new LazyRowColumn(*scroll_, content);
    rows_->setObjectName(QStringLiteral("my-posts-rows"));
    rows_->setSpacing(12);
    // Not in column_ yet: refresh() adds it there when there are posts and takes it out again
    // without deleting it.
    rows_->hide();
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MyPostsView::checkTrigger);
    // One slot serves all signals because refresh() reads the model's whole state. A single change
    // may emit several of them, so refresh() has to bear being run repeatedly.
    for (auto signal : {&MyPostsViewModel::postsChanged, &MyPostsViewModel::loadingChanged,
                        &MyPostsViewModel::refreshingChanged, &MyPostsViewModel::loadingMoreChanged,
                        &MyPostsViewModel::hasMoreChanged, &MyPostsViewModel::loadMoreErrorChanged,
                        &MyPostsViewModel::errorMessageChanged})
        connect(&model_, signal, this, &MyPostsView::refresh);
    // Shows the model's present state at once, without waiting for a signal.
    refresh();
}

// Loads at each showing, so coming back to the page brings the list up to date; posts already
// there stay visible meanwhile.
void MyPostsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.load();
}

void MyPostsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A taller view can uncover the trigger without moving the scroll bar. The check waits for the
    // event loop so that the new sizes are in place, and is dropped if the view is gone by then.
    QTimer::singleShot(0, this, &MyPostsView::checkTrigger);
}

// Empties the column, brings the rows up to date, then adds one of the spinner, the empty text or
// the list with its footer. It can be called at any time and in any state of the model.
void MyPostsView::refresh() {
    const auto& design = context_.design;
    QWidget* content = scroll_->widget();
    // Everything but the rows is made anew.
    while (auto* item = column_->takeAt(0)) {
        // rows_ is used again, so only its layout item goes. A layout item does not own its
        // widget, so the others are deleted by hand, each taking its children along.
        if (item->widget() != rows_) delete item->widget();
        delete item;
    }
    // Its widget was deleted in the loop above; checkTrigger() must not find the old pointer.
    trigger_ = nullptr;
    const auto& posts = model_.posts();
    // Wraps a widget in a box with stretches on both sides. Adding it moves it under the box, so
    // the next refresh removes both together. A top of 40 is for what stands in the list's place,
    // with no margin below; otherwise there are 12 below.
    auto centred = [&](QWidget* w, int top) {
        auto* box = new QWidget(content);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, top, 0, top == 40 ? 0 : 12);
        row->setSpacing(8);
        row->addStretch(1);
        row->addWidget(w);
        row->addStretch(1);
        column_->addWidget(box);
        return box;
    };
    showRows();
    // Only an empty list gives way to the spinner; a reload leaves the posts where they are.
    if (model_.isLoading() && posts.empty()) {
        centred(new ActivitySpinner(design, 20, content), 40)
            ->setObjectName(QStringLiteral("my-posts-spinner"));
    } else if (posts.empty()) {
        auto* empty = new ThemedLabel(design, QStringLiteral("You haven't posted any discussions yet."),
                                      TypographyToken::body, &SVTheme::textTertiary, content);
        empty->setObjectName(QStringLiteral("my-posts-empty"));
        centred(empty, 40);
    } else {
        column_->addWidget(rows_);
        // The order of these cases matters: a retry under way hides the earlier error, and an
        // error comes before the trigger even if there is more to load.
        if (model_.isLoadingMore()) {
            auto* box = new QWidget(content);
            box->setObjectName(QStringLiteral("my-posts-footer-loading"));
            auto* row = new QHBoxLayout(box);
            row->setContentsMargins(0, 12, 0, 12);
            row->setSpacing(8);
            row->addStretch(1);
            row->addWidget(new ActivitySpinner(design, 12, box));
            row->addWidget(new ThemedLabel(design, QStringLiteral("Loading…"), TypographyToken::caption,
                                           &SVTheme::textTertiary, box));
            row->addStretch(1);
            column_->addWidget(box);
        } else if (model_.loadMoreError()) {
            // No trigger is made in this state, so after a failure scrolling does not send the
            // same request again; the user has to press.
            auto* retry =
                new PlatformButton(design, QStringLiteral("Couldn't load more — Retry"), {}, content);
            retry->setLook(PlatformButton::Look::plain);
            retry->setObjectName(QStringLiteral("my-posts-footer-retry"));
            connect(retry, &QAbstractButton::clicked, this, [this] { model_.loadMore(); });
            centred(retry, 12);
        } else if (model_.hasMore()) {
            // Exists only while there is more to load and nothing is under way or failed, which is
            // what lets checkTrigger() go by the pointer alone.
            trigger_ = new QWidget(content);
            trigger_->setObjectName(QStringLiteral("my-posts-trigger"));
            trigger_->setFixedHeight(1);
            column_->addWidget(trigger_);
        } else {
            auto* end = new ThemedLabel(design, QStringLiteral("No more discussions."),
                                        TypographyToken::caption, &SVTheme::textTertiary, content);
            end->setObjectName(QStringLiteral("my-posts-footer-end"));
            centred(end, 12);
        }
    }
    refreshing_->setVisible(model_.isRefreshing() && !posts.empty());
    const auto& message = model_.errorMessage();
    error_->setText(QString::fromStdString(message.value_or(std::string())));
    error_->setVisible(message.has_value());
    // Keeps a short list at the top instead of spreading it over the height.
    column_->addStretch(1);
    // When the first page does not fill the view, no scrolling will ever report the trigger, so
    // each refresh checks for itself and pages follow until the view is full.
    QTimer::singleShot(0, this, &MyPostsView::checkTrigger);
}

void MyPostsView::showRows() {
    const auto& posts = model_.posts();
    // Counts the leading rows that can stay. With A B C shown and posts A B D E, keep is 2: C is
    // dropped, D and E are added. A post put in at the front gives 0, a page added at the end
    // keeps all the old rows.
    std::size_t keep = 0;
    while (keep < posts.size() && keep < shown_.size() && showsTheSame(shown_[keep], posts[keep])) ++keep;
    if (keep == posts.size() && keep == shown_.size()) {
        rows_->setVisible(!posts.empty());
        return;
    }
    // shown_ matches the model's posts index by index after this, which the next comparison relies
    // on.
    shown_.resize(keep);
    shown_.reserve(posts.size());
    for (std::size_t i = keep; i < posts.size(); ++i) shown_.push_back(rowKey(posts[i]));
    rows_->setRows(
        posts.size(),
        [this](std::size_t index, QWidget* parent) -> QWidget* {
            // Rows are made later, when they come near the view, so the post is read from the
            // model by index at that time. The list must not change without showRows() being run
            // for it.
            const DiscussionPost& post = model_.posts()[index];
            // Copied, because the reference into the model's list may be out of date by the time
            // of a click.
            const Uuid id = post.id;
            return new MyPostRow(
                context_, post,
                [this, id] {
                    model_.mainRouter().setPostDetail(PostDetailTarget{id, std::nullopt});
                },
                [this, id] {
                    // Looks the post up again at the click; if it has gone, nothing happens.
                    // Returning right after the question matters, as a deletion can change the
                    // list being walked.
                    for (const auto& p : model_.posts())
                        if (p.id == id) return askDelete(p);
                },
                parent);
        },
        [this, metrics = MyPostRow::metrics(context_.design)](std::size_t index, int width) {
            // The fonts were measured once when the callback was made, so each estimate is only
            // arithmetic.
            return MyPostRow::estimatedHeight(metrics, model_.posts()[index], width);
        },
        keep);
    rows_->setVisible(!posts.empty());
}

std::size_t MyPostsView::liveRowCount() const {
    return rows_->liveRowCount();
}

void MyPostsView::checkTrigger() {
    // A hidden page loads no further pages.
    if (!trigger_ || !isVisible()) return;
    // Carries out pending layouts first. A trigger just made would otherwise still lie at the top
    // of the content and seem to be in view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect inView(trigger_->mapTo(scroll_->viewport(), QPoint(0, 0)), trigger_->size());
    // The viewport is taken one pixel taller, so a trigger just below the edge counts: in a view
    // 400 high, one at 400 loads and one at 401 does not. Once the model reports loading,
    // refresh() leaves the trigger out and further scrolling asks for nothing.
    if (inView.intersects(scroll_->viewport()->rect().adjusted(0, 0, 0, 1))) model_.loadMore();
}

void MyPostsView::askDelete(const DiscussionPost& post) {
    ConfirmationRequest request{
        .title = QStringLiteral("Delete this discussion?"),
        .message = QStringLiteral("This removes your post and its comments. This can't be undone."),
        .confirmText = QStringLiteral("Delete"),
        .cancelText = QStringLiteral("Cancel"),
        .destructive = true};
    // Taken before the question, because `post` may refer into the model's list, which can change
    // while the dialog is open.
    const Uuid id = post.id;
    // The view removes nothing itself: the row goes when the model's list changes and refresh()
    // runs.
    if (confirmations_.confirm(this, request)) model_.deletePost(id);
}

}  // namespace kelvra
