/*
 * Shows one discussion post with its comments and a composer, on a stack of four pages: loaded,
 * spinner, error and empty. The model holds the state: its signals lead to refresh(), which picks
 * the page and updates the post, its comments and the composer, while the controls call back into
 * the model. Comment rows are made lazily; shownComments_ keeps their ids in row order, so that
 * callbacks and scrolling can find a comment by id. A highlighted comment is scrolled to once for
 * a target, after the layout has taken in the rows. The pages must be built before the first
 * refresh(), which uses their widgets.
 */
#include "presentation/views/community/post_detail_view.h"
#include "presentation/views/community/count_text.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "domain/utilities/relative_time.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/lazy_row_column.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/views/community/discussion_comment_row.h"
#include "presentation/views/richtext/markdown_text.h"

namespace kelvra {

namespace {

constexpr int kCardMaxWidth = 720;

// The bordered card behind the post.
class PostCard : public QWidget {
public:
    // The design environment is kept by reference and must outlive the card. Its colours are read
    // while painting, so a theme change needs no more than update().
    PostCard(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setObjectName(QStringLiteral("post-detail-card"));
        setMaximumWidth(kCardMaxWidth);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFramedRoundedRect(p, QRectF(rect()), 12, design_.theme().inputBackground,
                               design_.theme().borderDefault, 1);
    }

private:
    const DesignEnvironment& design_;
};

// A message line in the error red, darkened where the page's background would leave it hard to read.
QLabel* errorLabel(const DesignEnvironment& design, TypographyToken token, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The message is shown literally, so markup in it is not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    svFont(design, label, token);
    // The colour depends on the theme's background as well as on the red, so it is worked out
    // again when the design changes. The palette is copied first to leave its other roles as they
    // are.
    followDesignEnvironment(design, label, [label, &design] {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText,
                   legibleOn(design.theme().errorRed, design.theme().solvarineBackground));
        label->setPalette(p);
    });
    return label;
}

using community_text::countOf;

}  // namespace

QString PostDetailView::metaLine(std::int64_t likes, std::int64_t comments, const std::string& age) {
    return countOf(likes, "like") + QStringLiteral(" · ") + countOf(comments, "comment") +
           QStringLiteral(" · ") + QString::fromStdString(age);
}

// One pass from left to right. For "![cat](pic.png)" close is 5 and end is 14, so "[cat](pic.png)"
// is written and the scan goes on at 15.
QString PostDetailView::bodyWithImagesAsLinks(const QString& markdown) {
    // "![description](address)" becomes "[description](address)", or "[address](address)" when the
    // description is empty; everything else stands as written.
    QString out;
    out.reserve(markdown.size());
    qsizetype i = 0;
    while (i < markdown.size()) {
        // The bound is tested before the next character is read, so a "!" at the very end is
        // copied like any other character.
        if (markdown[i] == QLatin1Char('!') && i + 1 < markdown.size() &&
            markdown[i + 1] == QLatin1Char('[')) {
            // The search starts at 2 or later, so a found position is above 0 and the test below
            // rejects just the -1 of a missing "]".
            const qsizetype close = markdown.indexOf(QLatin1Char(']'), i + 2);
            if (close > 0 && close + 1 < markdown.size() && markdown[close + 1] == QLatin1Char('(')) {
                // The first ")" ends the address; what follows it is copied as ordinary text.
                const qsizetype end = markdown.indexOf(QLatin1Char(')'), close + 2);
                if (end > 0) {
                    const QString description = markdown.mid(i + 2, close - i - 2);
                    // The trimmed address also stands in for a blank description: "![ ](pic.png)"
                    // becomes "[pic.png](pic.png)".
                    const QString address = markdown.mid(close + 2, end - close - 2).trimmed();
                    out += QLatin1Char('[') + (description.trimmed().isEmpty() ? address : description) +
                           QStringLiteral("](") + address + QLatin1Char(')');
                    // Steps over the whole image, so neither its description nor its address is
                    // scanned again.
                    i = end + 1;
                    continue;
                }
            }
        }
        // Also reached when an image turns out incomplete: just the "!" is copied and the scan
        // resumes at the "[", so an unfinished image stays as written and a later one is still
        // found.
        out += markdown[i];
        ++i;
    }
    return out;
}

PostDetailView::PostDetailView(Dependencies dependencies, PostDetailModel& model, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)), model_(model) {
    setObjectName(QStringLiteral("post-detail"));
    const auto& design = deps_.context.design;
    applyThemePalette(design, this, &SVTheme::solvarineBackground);
    setAutoFillBackground(true);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // The bar stands above the stack, so Back is there whichever page is shown.
    buildBar(*page);

    stack_ = new QStackedWidget(this);
    page->addWidget(stack_, 1);

    buildLoadedPage();
    buildSpinnerPage();
    buildErrorPage();
    // Shown when there is no post, no load under way and no error.
    emptyPage_ = new QWidget(stack_);
    stack_->addWidget(emptyPage_);

    connect(&model_, &PostDetailModel::postChanged, this, &PostDetailView::refresh);
    connect(&model_, &PostDetailModel::loadingChanged, this, &PostDetailView::refresh);
    connect(&model_, &PostDetailModel::errorMessageChanged, this, &PostDetailView::refresh);
    // Sending and typing touch the composer alone; the post and its rows are not gone through for
    // a keystroke.
    connect(&model_, &PostDetailModel::sendingChanged, this, &PostDetailView::refreshComposer);
    connect(&model_, &PostDetailModel::commentDraftChanged, this, &PostDetailView::refreshComposer);
    connect(&model_, &PostDetailModel::targetChanged, this, [this] {
        // Lets the next load scroll to the new target. The refresh after it moves the highlight
        // among the rows already shown.
        scrolledForLoad_ = false;
        refreshComments();
        // A comment the shown post already holds is brought into view now; any other after the
        // load that fetches it.
        const auto& highlight = model_.target().highlightCommentId;
        const auto& shown = model_.post();
        // The model may still hold the post of the previous target, so the ids are compared before
        // its comments are trusted to belong to this one.
        if (highlight && shown && shown->id == model_.target().postId && model_.holdsComment(*highlight)) {
            // The scroll happens now, so a load that finishes later for the same target must not
            // scroll again.
            scrolledForLoad_ = true;
            QTimer::singleShot(0, this, &PostDetailView::scrollToHighlight);
        }
    });
    connect(&model_, &PostDetailModel::postLoaded, this, [this] {
        // A later load for the same target leaves the reader where they are.
        if (scrolledForLoad_) return;
        scrolledForLoad_ = true;
        // After the layout has taken the new rows in.
        QTimer::singleShot(0, this, &PostDetailView::scrollToHighlight);
    });
    refresh();
    growComposer();
    // Comes after the connections, so that what the load signals reaches the view. A post the
    // model already holds is shown without asking for it again.
    if (!model_.post()) model_.load();
}

// The bar.
void PostDetailView::buildBar(QVBoxLayout& page) {
    const auto& design = deps_.context.design;
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 12, 16, 12);
    back_ = new PlatformButton(design, QStringLiteral("Back"), QStringLiteral("chevron.left"), this);
    back_->setObjectName(QStringLiteral("post-detail-back"));
    // The view does not close itself: the model is told, and leaving the page follows from there.
    connect(back_, &QAbstractButton::clicked, this, [this] { model_.close(); });
    bar->addWidget(back_);
    bar->addStretch(1);
    // Built in any case; refresh() shows it just for a post the model says may be deleted.
    deleteButton_ = new PlatformButton(design, QStringLiteral("Delete"), QStringLiteral("trash"), this);
    deleteButton_->setRole(PlatformButton::Role::destructive);
    deleteButton_->setObjectName(QStringLiteral("post-detail-delete"));
    connect(deleteButton_, &QAbstractButton::clicked, this, &PostDetailView::askDeletePost);
    bar->addWidget(deleteButton_);
    page.addLayout(bar);
    page.addWidget(new Divider(design, this));
}

// Loaded: the card in a scroll area, a divider, the composer.
void PostDetailView::buildLoadedPage() {
    const auto& design = deps_.context.design;
    loadedPage_ = new QWidget(stack_);
    auto* loaded = new QVBoxLayout(loadedPage_);
    loaded->setContentsMargins(0, 0, 0, 0);
    loaded->setSpacing(0);
    scroll_ = new QScrollArea(loadedPage_);
    scroll_->setObjectName(QStringLiteral("post-detail-scroll"));
    // The content follows the viewport's width, so text wraps there. The horizontal scroll bar can
    // therefore stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(20, 20, 20, 24);
    auto* centring = new QHBoxLayout;
    contentColumn->addLayout(centring);
    contentColumn->addStretch(1);  // the card keeps its own height on a tall page
    // The card alone has a stretch factor, so it takes the width first, up to its maximum; the
    // empty stretches on both sides share the rest. In a viewport 1000 wide, 960 remain inside the
    // margins: 720 for the card and 120 on each side.
    centring->addStretch(0);
    auto* card = new PostCard(design, content);
    centring->addWidget(card, 1);
    centring->addStretch(0);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(24, 24, 24, 24);
    cardColumn->setSpacing(16);
    title_ = new ThemedLabel(design, {}, TypographyToken::title1, &SVTheme::textPrimary, card, QFont::Bold);
    title_->setObjectName(QStringLiteral("post-detail-title"));
    title_->setWordWrap(true);
    title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cardColumn->addWidget(title_);
    authorLine_ = new QWidget(card);
    auto* authorRow = new QHBoxLayout(authorLine_);
    authorRow->setContentsMargins(0, 0, 0, 0);
    authorRow->setSpacing(8);
    // Left empty here: refreshPost() puts the avatar in, and replaces it when the author's details
    // change.
    authorHost_ = new QVBoxLayout;
    authorHost_->setContentsMargins(0, 0, 0, 0);
    authorRow->addLayout(authorHost_);
    auto* authorTexts = new QVBoxLayout;
    authorTexts->setSpacing(1);
    authorName_ =
        new ThemedLabel(design, {}, TypographyToken::body, &SVTheme::textPrimary, authorLine_, QFont::Medium);
    authorName_->setObjectName(QStringLiteral("post-detail-author"));
    authorTexts->addWidget(authorName_);
    meta_ = new ThemedLabel(design, {}, TypographyToken::caption, &SVTheme::textTertiary, authorLine_);
    meta_->setObjectName(QStringLiteral("post-detail-meta"));
    authorTexts->addWidget(meta_);
    authorRow->addLayout(authorTexts);
    authorRow->addStretch(1);
    cardColumn->addWidget(authorLine_);
    body_ = new MarkdownText(design, nullptr, card);
    body_->setObjectName(QStringLiteral("post-detail-body"));
    // Paragraphs stay text: no image is detected, made or fetched.
    body_->setStreaming(true);
    // A body may be long: only its blocks in or near the view are made, like the comments.
    body_->setLazyIn(*scroll_);
    // Addresses of images arrive here too, since bodyWithImagesAsLinks() has turned them into
    // links. Without a handler in the dependencies, openWebLink is used.
    body_->setLinkHandler(deps_.openLink ? deps_.openLink : LinkHandler(openWebLink));
    cardColumn->addWidget(body_);
    cardColumn->addWidget(new Divider(design, card));
    auto* commentsTitle = new ThemedLabel(design, QStringLiteral("Comments"), TypographyToken::title3,
                                          &SVTheme::textPrimary, card, QFont::DemiBold);
    cardColumn->addWidget(commentsTitle);
    noComments_ = new ThemedLabel(design, QStringLiteral("No comments yet. Start the conversation."),
                                  TypographyToken::caption, &SVTheme::textTertiary, card);
    noComments_->setObjectName(QStringLiteral("post-detail-no-comments"));
    cardColumn->addWidget(noComments_);
    // A post may carry thousands of comments: only those in or near the view are made.
    comments_ = new LazyRowColumn(*scroll_, card);
    comments_->setObjectName(QStringLiteral("post-detail-comments"));
    comments_->setSpacing(12);
    cardColumn->addWidget(comments_);
    // The content was made without a parent; the scroll area takes it over here. centringValue()
    // later maps row positions into this widget.
    scroll_->setWidget(content);
    loaded->addWidget(scroll_, 1);
    loaded->addWidget(new Divider(design, loadedPage_));

    buildComposer(*loaded);
    stack_->addWidget(loadedPage_);
}

// The comment composer under the card.
void PostDetailView::buildComposer(QVBoxLayout& loaded) {
    const auto& design = deps_.context.design;
    auto* composer = new QVBoxLayout;
    composer->setContentsMargins(16, 16, 16, 16);
    composer->setSpacing(8);
    auto* composeRow = new QHBoxLayout;
    composeRow->setSpacing(8);
    input_ = new QPlainTextEdit(loadedPage_);
    input_->setObjectName(QStringLiteral("post-detail-comment-input"));
    input_->setPlaceholderText(QStringLiteral("Add a comment…"));
    input_->setAccessibleName(QStringLiteral("Add a comment…"));
    // Tab moves on to the Post button instead of putting a tab into the comment.
    input_->setTabChangesFocus(true);
    input_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    svFont(design, input_, TypographyToken::body);
    // The model's answer to a new draft comes back through refreshComposer(), which finds the same
    // text in the field and leaves it alone, so the two do not chase each other.
    connect(input_, &QPlainTextEdit::textChanged, this, [this] {
        model_.setCommentDraft(input_->toPlainText().toStdString());
        growComposer();
    });
    composeRow->addWidget(input_, 1, Qt::AlignVCenter);
    send_ = new PlatformButton(design, QStringLiteral("Post"), {}, loadedPage_);
    send_->setLook(PlatformButton::Look::prominent);
    send_->setObjectName(QStringLiteral("post-detail-comment-post"));
    // The input is not cleared here. Its text follows the model's draft through refreshComposer(),
    // so it stays for as long as the model keeps the draft.
    connect(send_, &QAbstractButton::clicked, this, [this] {
        if (model_.canSend()) model_.submitComment(model_.commentDraft());
    });
    composeRow->addWidget(send_, 0, Qt::AlignVCenter);
    composer->addLayout(composeRow);
    // Shows the same model message as the error page, but beside a loaded post, which therefore
    // stays readable when something fails.
    composerError_ = errorLabel(design, TypographyToken::caption, loadedPage_);
    composerError_->setObjectName(QStringLiteral("post-detail-error"));
    composer->addWidget(composerError_);
    loaded.addLayout(composer);
}

// Loading.
void PostDetailView::buildSpinnerPage() {
    const auto& design = deps_.context.design;
    spinnerPage_ = new QWidget(stack_);
    auto* spinning = new QVBoxLayout(spinnerPage_);
    spinning->setContentsMargins(0, 40, 0, 0);
    auto* spinner = new ActivitySpinner(design, 20, spinnerPage_);
    spinner->setObjectName(QStringLiteral("post-detail-spinner"));
    spinning->addWidget(spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    spinning->addStretch(1);
    stack_->addWidget(spinnerPage_);
}

// Failed without a post.
void PostDetailView::buildErrorPage() {
    const auto& design = deps_.context.design;
    errorPage_ = new QWidget(stack_);
    auto* failing = new QVBoxLayout(errorPage_);
    failing->setContentsMargins(20, 20, 20, 20);
    failing->setSpacing(12);
    errorText_ = errorLabel(design, TypographyToken::body, errorPage_);
    errorText_->setObjectName(QStringLiteral("post-detail-error-view"));
    failing->addWidget(errorText_);
    auto* errorBack = new PlatformButton(design, QStringLiteral("Back"), {}, errorPage_);
    connect(errorBack, &QAbstractButton::clicked, this, [this] { model_.close(); });
    failing->addWidget(errorBack, 0, Qt::AlignLeft);
    failing->addStretch(1);
    stack_->addWidget(errorPage_);
}

void PostDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Neither that nor a later show may pull the focus away from where the user left it.
    if (focusedOnShow_ || event->spontaneous()) return;
    focusedOnShow_ = true;
    // The page that just opened takes the keyboard, on its first control.
    back_->setFocus(Qt::OtherFocusReason);
}

void PostDetailView::keyPressEvent(QKeyEvent* event) {
    // Escape with a modifier held is not taken as going back and passes on to QWidget.
    const bool escape = event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
    // Escape goes back, except out of a comment being written: its text would go with the page.
    if (escape && !(input_->hasFocus() && !input_->toPlainText().isEmpty())) {
        model_.close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Searches the ids the rows were made from, not the model's list, so that the index fits
// comments_. Empty when the comment has no place in the list.
std::optional<std::size_t> PostDetailView::commentIndex(const Uuid& id) const {
    const auto found = std::find(shownComments_.begin(), shownComments_.end(), id);
    if (found == shownComments_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - shownComments_.begin());
}

// The cast holds because makeRow() is what supplies the rows of comments_. The result can be null,
// so callers test it.
DiscussionCommentRow* PostDetailView::commentRow(const Uuid& id) const {
    const auto index = commentIndex(id);
    return index ? static_cast<DiscussionCommentRow*>(comments_->row(*index)) : nullptr;
}

// Called by the lazy column when it needs a row. Needs a loaded post and an index below its number
// of comments; it reads the model at that moment, so a row made late starts with current data.
DiscussionCommentRow* PostDetailView::makeRow(std::size_t index, QWidget* parent) {
    const DiscussionComment& c = model_.post()->comments[index];
    // The callbacks keep the id and look the row up when pressed. They then act on the comment the
    // row holds at that time, which refreshComments() may have replaced since the row was made.
    const Uuid id = c.id;
    auto* row = new DiscussionCommentRow(
        deps_.context, c,
        [this, id] {
            if (const auto* found = commentRow(id)) model_.toggleCommentLike(found->comment());
        },
        model_.target().highlightCommentId == id, model_.canDelete(c.authorEmail),
        [this, id] {
            if (const auto* found = commentRow(id)) askDeleteComment(found->comment());
        },
        parent);
    return row;
}

void PostDetailView::refresh() {
    const auto& post = model_.post();
    // The order matters: a post wins over loading and over an error, so a reload or a failed
    // action keeps the post on screen. The spinner and the error page are for when there is
    // nothing to show.
    if (post)
        stack_->setCurrentWidget(loadedPage_);
    else if (model_.isLoading())
        stack_->setCurrentWidget(spinnerPage_);
    else if (model_.errorMessage())
        stack_->setCurrentWidget(errorPage_);
    else
        stack_->setCurrentWidget(emptyPage_);
    // The test for a post comes first, because its author is read right after.
    deleteButton_->setVisible(post && model_.canDelete(post->authorEmail));
    errorText_->setText(QString::fromStdString(model_.errorMessage().value_or(std::string())));
    if (post) refreshPost();
    refreshComposer();
}

// Needs a loaded post; refresh() checks that before calling.
void PostDetailView::refreshPost() {
    const DiscussionPost& post = *model_.post();
    title_->setText(QString::fromStdString(post.title));
    // The line feeds keep neighbouring fields apart: "ab" with "c" and "a" with "bc" would
    // otherwise give the same key. The avatar is rebuilt when the key changes, not at each
    // refresh.
    const std::string avatarKey = post.authorInitials + '\n' + post.authorId + '\n' + post.authorName;
    if (avatarKey != avatarKey_) {
        avatarKey_ = avatarKey;
        // takeAt() hands back the layout item without deleting its widget, so both are deleted.
        while (auto* item = authorHost_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        authorHost_->addWidget(
            new DiscussionAvatar(deps_.context, QString::fromStdString(post.authorInitials), 28,
                                 post.authorId, post.authorName, authorLine_),
            0, Qt::AlignVCenter);
    }
    authorName_->setText(QString::fromStdString(post.authorName));
    // The age is worked out from the current time at each refresh; nothing here advances it in
    // between.
    meta_->setText(metaLine(post.likeCount, post.commentCount, relativeTimeText(post.createdAt)));
    const QString body = bodyWithImagesAsLinks(QString::fromStdString(post.bodyMarkdown));
    // A refresh for a new like or comment leaves the body alone, so an unchanged text, which may
    // be long, is not set again.
    if (body != shownBody_) {
        shownBody_ = body;
        body_->setText(body);
    }
    refreshComments();
}

// Takes one of two ways. When the ids or their order changed, the rows are set anew; otherwise the
// existing rows are updated in place.
void PostDetailView::refreshComments() {
    const auto& post = model_.post();
    if (!post) return;
    const auto& comments = post->comments;
    noComments_->setVisible(comments.empty());
    const auto& highlight = model_.target().highlightCommentId;
    // From A, B to A, B, C the sizes differ and the rows are set anew; a like on B leaves the ids
    // as they are and the rows stay. The loop tests same first, so with different sizes
    // shownComments_ is not read past its end.
    bool same = comments.size() == shownComments_.size();
    for (std::size_t i = 0; same && i < comments.size(); ++i) same = shownComments_[i] == comments[i].id;
    if (!same) {
        // The ids are replaced before setRows(), so that lookups made while rows are being created
        // already use the new order.
        shownComments_.clear();
        shownComments_.reserve(comments.size());
        for (const auto& c : comments) shownComments_.push_back(c.id);
        comments_->setRows(
            comments.size(), [this](std::size_t index, QWidget* parent) { return makeRow(index, parent); },
            [this, metrics = DiscussionCommentRow::metrics(deps_.context.design)](std::size_t index,
                                                                                  int width) {
                // Heights can be asked for after the model has dropped the post or holds fewer
                // comments than when the rows were set, so both are checked and such a row counts
                // as 0 high.
                const auto& shown = model_.post();
                if (!shown || index >= shown->comments.size()) return 0;
                const DiscussionComment& c = shown->comments[index];
                return DiscussionCommentRow::estimatedHeight(metrics, c, width,
                                                             model_.target().highlightCommentId == c.id);
            });
        // Rows made from here on come from makeRow() with current data, so they need no update.
        return;
    }
    // Rows not made yet need nothing: makeRow() will read the model when their turn comes. The
    // index fits comments because the ids were just found to match one for one.
    for (const auto& [index, widget] : comments_->liveRows()) {
        auto* row = static_cast<DiscussionCommentRow*>(widget);
        const DiscussionComment& c = comments[index];
        if (!(row->comment() == c)) row->setComment(c);
        row->setHighlight(highlight == c.id);
        row->setCanDelete(model_.canDelete(c.authorEmail));
    }
    // A highlight changes a row's height.
    comments_->refit();
}

void PostDetailView::refreshComposer() {
    const QString draft = QString::fromStdString(model_.commentDraft());
    // Setting the text would reset the cursor and the undo history, so it is done only when the
    // model's draft really differs, not after the user's own typing.
    if (input_->toPlainText() != draft) {
        // Keeps textChanged from sending the text back to the model. Its handler also resizes the
        // field, so growComposer() is called by hand below.
        const QSignalBlocker quiet(input_);
        input_->setPlainText(draft);
        growComposer();
    }
    send_->setEnabled(model_.canSend());
    send_->setBusy(model_.isSendingComment());
    send_->setText(model_.isSendingComment() ? QString() : QStringLiteral("Post"));
    const auto& message = model_.errorMessage();
    composerError_->setVisible(message.has_value());
    composerError_->setText(QString::fromStdString(message.value_or(std::string())));
}

void PostDetailView::growComposer() {
    // One line at first, growing with the text up to four; beyond that the field scrolls.
    const QFontMetrics metrics(input_->font());
    // The document layout of a QPlainTextEdit gives its height in lines, not pixels, with wrapped
    // lines counted. An empty field counts as one line, and seven lines are held to four.
    const int lines =
        std::clamp(static_cast<int>(input_->document()->documentLayout()->documentSize().height()), 1, 4);
    // The document's margin and the frame, each above and below the text. With a margin of 4, a
    // frame of 1 and lines of 17, two lines give 34 + 10 = 44 and the four-line limit gives 68 +
    // 10 = 78.
    const int frame = static_cast<int>(input_->document()->documentMargin() * 2) + input_->frameWidth() * 2;
    input_->setFixedHeight(lines * metrics.lineSpacing() + frame);
    // Beyond four lines the field scrolls.
    const bool more = input_->document()->documentLayout()->documentSize().height() > 4;
    input_->setVerticalScrollBarPolicy(more ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void PostDetailView::askDeletePost() {
    ConfirmationRequest request{
        .title = QStringLiteral("Delete this discussion?"),
        .message = QStringLiteral("This removes your post and its comments. This can't be undone."),
        .confirmText = QStringLiteral("Delete"),
        .cancelText = QStringLiteral("Cancel"),
        .destructive = true};
    // confirm() returns the answer, so the model is not touched before the user has agreed. The
    // page is not changed here; it follows the model's signals.
    if (deps_.confirmations.confirm(this, request)) model_.deletePost();
}

void PostDetailView::askDeleteComment(const DiscussionComment& comment) {
    ConfirmationRequest request{.title = QStringLiteral("Delete your comment?"),
                                .message = {},
                                .confirmText = QStringLiteral("Delete"),
                                .cancelText = QStringLiteral("Cancel"),
                                .destructive = true};
    // The comment it was asked for, whatever happens to the list meanwhile.
    const DiscussionComment pending = comment;
    if (deps_.confirmations.confirm(this, request)) model_.deleteComment(pending);
}

// The scroll value that puts the row's middle at the viewport's middle. A row at 1200, 100 high,
// in a viewport of 600 gives 1200 + 50 - 300 = 950; with a maximum of 900 it becomes 900. Near the
// top, a row at 100 gives -150 and so the minimum.
int PostDetailView::centringValue(std::size_t index) const {
    const QScrollBar* bar = scroll_->verticalScrollBar();
    // rowTop() counts from the top of the comment column, while the scroll bar counts from the top
    // of the whole content, so the position is mapped across.
    const int top = comments_->mapTo(scroll_->widget(), QPoint(0, comments_->rowTop(index))).y();
    return std::clamp(top + comments_->rowHeight(index) / 2 - scroll_->viewport()->height() / 2,
                      bar->minimum(), bar->maximum());
}

void PostDetailView::centreOn(std::size_t index) {
    // Rows made around the comment take their real heights and the scroll range grows or shrinks
    // with them; a place clamped at the range's end is worked out again. Settles in a pass or two.
    QScrollBar* bar = scroll_->verticalScrollBar();
    // The bound ends the loop even if the heights keep shifting the target.
    for (int pass = 0; pass < 4; ++pass) {
        // Delivers the waiting layout requests at once, for all objects, so that the row positions
        // and the scroll range read next are current.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int target = centringValue(index);
        if (bar->value() == target) return;
        bar->setValue(target);
    }
}

// Runs from a zero timer, so the target or the list may have changed since it was asked for. Both
// are read afresh, and without a highlight or its row nothing moves.
void PostDetailView::scrollToHighlight() {
    const auto& highlight = model_.target().highlightCommentId;
    if (!highlight) return;
    const auto index = commentIndex(*highlight);
    if (!index) return;
    // The row is made and measured, and the scroll range has its size, before the distance is
    // measured.
    comments_->ensureRow(*index);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int target = centringValue(*index);
    // Made at the first use and kept for later scrolls, as a child of the view.
    if (!scrollAnimation_) {
        scrollAnimation_ = new QPropertyAnimation(bar, "value", this);
        scrollAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
        scrollAnimation_->setDuration(250);
        // Rows met on the way take their real heights, which may move the comment a little from
        // where it was estimated to be: the end settles on it.
        connect(scrollAnimation_, &QPropertyAnimation::finished, this, [this] {
            // The handler is connected once for all scrolls, so it reads the highlight of the
            // moment instead of keeping the one that started the first scroll.
            const auto& wanted = model_.target().highlightCommentId;
            if (const auto at = wanted ? commentIndex(*wanted) : std::nullopt) centreOn(*at);
        });
    }
    // Ends a scroll still on its way to an earlier comment, which would otherwise go on moving the
    // bar, also after the direct jump below.
    scrollAnimation_->stop();
    if (deps_.context.design.accessibility().reduceMotion()) {
        centreOn(*index);
        return;
    }
    scrollAnimation_->setStartValue(bar->value());
    scrollAnimation_->setEndValue(target);
    scrollAnimation_->start();
}

}  // namespace kelvra
