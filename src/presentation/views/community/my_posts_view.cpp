#include "presentation/views/community/my_posts_view.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "domain/utilities/relative_time.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/navigation/main_router.h"
#include "shared/text.h"

namespace kelvra {

namespace {

QString plural(std::int64_t count, const char* word) {
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(word) +
           (count == 1 ? QString() : QStringLiteral("s"));
}

// One post: avatar 24, title (two lines at most), excerpt, meta line, delete button; a click
// anywhere else opens the post.
class MyPostRow : public QWidget {
public:
    MyPostRow(const CommunityViewContext& context, const DiscussionPost& post, std::function<void()> onOpen,
              std::function<void()> onDelete, QWidget* parent)
        : QWidget(parent), context_(context), onOpen_(std::move(onOpen)) {
        const auto& design = context_.design;
        const QString id = QString::fromStdString(post.id.toString());
        setObjectName(QStringLiteral("my-post-row-") + id);
        setCursor(Qt::PointingHandCursor);
        // A long list scrolls; its rows never squeeze below their text.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(12);
        row->setAlignment(Qt::AlignTop);
        row->addWidget(new DiscussionAvatar(context_, QString::fromStdString(post.authorInitials), 24, post.authorId,
                                            post.authorName, this),
                       0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        auto* title = new ThemedLabel(design, QString::fromStdString(post.title.substr(0, 2000)),
                                      TypographyToken::body, &SVTheme::textPrimary, this, QFont::DemiBold);
        title->setObjectName(QStringLiteral("my-post-title"));
        title->setWordWrap(true);
        title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(title);
        auto* excerpt = new ThemedLabel(design, MyPostsView::excerpt(post.bodyMarkdown), TypographyToken::caption,
                                        &SVTheme::textSecondary, this);
        excerpt->setObjectName(QStringLiteral("my-post-excerpt"));
        excerpt->setWordWrap(true);
        excerpt->setMaximumHeight(excerpt->fontMetrics().lineSpacing() * 2 + 2);
        texts->addWidget(excerpt);
        auto* meta = new ThemedLabel(design, MyPostsView::metaLine(post), TypographyToken::caption,
                                     &SVTheme::textTertiary, this);
        meta->setObjectName(QStringLiteral("my-post-meta"));
        texts->addWidget(meta);
        row->addLayout(texts, 1);
        auto* remove = new PlatformButton(design, {}, QStringLiteral("trash"), this);
        remove->setLook(PlatformButton::Look::plain);
        remove->setRole(PlatformButton::Role::destructive);
        remove->setLabelColor(&SVTheme::textTertiary);
        remove->setObjectName(QStringLiteral("my-post-delete-") + id);
        remove->setAccessibleName(QStringLiteral("Delete discussion"));
        QObject::connect(remove, &QAbstractButton::clicked, this, [onDelete = std::move(onDelete)] { onDelete(); });
        row->addWidget(remove, 0, Qt::AlignTop);
        setAccessibleName(title->text() + QStringLiteral(", ") + excerpt->text() + QStringLiteral(", ") + meta->text());
        followDesignEnvironment(design, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(context_.design.theme().hoverBackground);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onOpen_) onOpen_();
    }

private:
    CommunityViewContext context_;
    std::function<void()> onOpen_;
};

}  // namespace

QString MyPostsView::excerpt(const std::string& bodyMarkdown) {
    // Only as much of a long body as the excerpt can show is looked at.
    std::string head = text::graphemePrefix(bodyMarkdown, 4096);
    for (char& c : head)
        if (c == '\n') c = ' ';
    const std::string trimmed = text::trimmed(head);
    if (text::graphemeCount(trimmed) >= 201) return QString::fromStdString(text::graphemePrefix(trimmed, 197)) + QStringLiteral("…");
    return QString::fromStdString(trimmed);
}

QString MyPostsView::metaLine(const DiscussionPost& post) {
    return plural(post.likeCount, "like") + QStringLiteral(" · ") + plural(post.commentCount, "comment") +
           QStringLiteral(" · ") + QString::fromStdString(relativeTimeText(post.createdAt));
}

MyPostsView::MyPostsView(const CommunityViewContext& context, MyPostsViewModel& model, Confirmations& confirmations,
                         QWidget* parent)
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
    connect(back, &QAbstractButton::clicked, this, [this] { model_.mainRouter().setActiveTab(MainTab::canvas); });
    header->addWidget(back);
    header->addWidget(new ThemedLabel(design, QStringLiteral("My Discussions"), TypographyToken::title3,
                                      &SVTheme::textPrimary, this, QFont::DemiBold));
    header->addStretch(1);
    auto* reload = new PlatformButton(design, QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"), this);
    reload->setObjectName(QStringLiteral("my-posts-refresh"));
    connect(reload, &QAbstractButton::clicked, this, [this] { model_.load(); });
    header->addWidget(reload);
    page->addLayout(header);
    page->addWidget(new Divider(design, this));
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    scroll_->setWidget(content);
    page->addWidget(scroll_, 1);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MyPostsView::checkTrigger);
    for (auto signal : {&MyPostsViewModel::postsChanged, &MyPostsViewModel::loadingChanged,
                        &MyPostsViewModel::loadingMoreChanged, &MyPostsViewModel::hasMoreChanged,
                        &MyPostsViewModel::loadMoreErrorChanged, &MyPostsViewModel::errorMessageChanged})
        connect(&model_, signal, this, &MyPostsView::refresh);
    refresh();
}

void MyPostsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.load();
}

void MyPostsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, &MyPostsView::checkTrigger);
}

void MyPostsView::refresh() {
    const auto& design = context_.design;
    QWidget* content = scroll_->widget();
    while (auto* item = column_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    trigger_ = nullptr;
    const auto& posts = model_.posts();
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
    if (model_.isLoading() && posts.empty()) {
        centred(new ActivitySpinner(design, 20, content), 40)->setObjectName(QStringLiteral("my-posts-spinner"));
    } else if (posts.empty()) {
        auto* empty = new ThemedLabel(design, QStringLiteral("You haven't posted any discussions yet."),
                                      TypographyToken::body, &SVTheme::textTertiary, content);
        empty->setObjectName(QStringLiteral("my-posts-empty"));
        centred(empty, 40);
    } else {
        for (const auto& post : posts) {
            const Uuid id = post.id;
            const DiscussionPost copy = post;
            column_->addWidget(new MyPostRow(
                context_, post, [this, id] { model_.mainRouter().setPostDetail(PostDetailTarget{id, std::nullopt}); },
                [this, copy] { askDelete(copy); }, content));
        }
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
            auto* retry = new PlatformButton(design, QStringLiteral("Couldn't load more — Retry"), {}, content);
            retry->setLook(PlatformButton::Look::plain);
            retry->setObjectName(QStringLiteral("my-posts-footer-retry"));
            connect(retry, &QAbstractButton::clicked, this, [this] { model_.loadMore(); });
            centred(retry, 12);
        } else if (model_.hasMore()) {
            trigger_ = new QWidget(content);
            trigger_->setObjectName(QStringLiteral("my-posts-trigger"));
            trigger_->setFixedHeight(1);
            column_->addWidget(trigger_);
        } else {
            auto* end = new ThemedLabel(design, QStringLiteral("No more discussions."), TypographyToken::caption,
                                        &SVTheme::textTertiary, content);
            end->setObjectName(QStringLiteral("my-posts-footer-end"));
            centred(end, 12);
        }
    }
    if (const auto& message = model_.errorMessage()) {
        auto* error = new QLabel(QString::fromStdString(*message), content);
        error->setTextFormat(Qt::PlainText);
        error->setWordWrap(true);
        error->setObjectName(QStringLiteral("my-posts-error"));
        svFont(design, error, TypographyToken::caption);
        QPalette p = error->palette();
        p.setColor(QPalette::WindowText, legibleOn(design.theme().errorRed, design.theme().solvarineBackground));
        error->setPalette(p);
        error->setContentsMargins(0, 8, 0, 0);
        column_->addWidget(error);
    }
    column_->addStretch(1);
    QTimer::singleShot(0, this, &MyPostsView::checkTrigger);
}

void MyPostsView::checkTrigger() {
    if (!trigger_ || !isVisible()) return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect inView(trigger_->mapTo(scroll_->viewport(), QPoint(0, 0)), trigger_->size());
    if (inView.intersects(scroll_->viewport()->rect().adjusted(0, 0, 0, 1))) model_.loadMore();
}

void MyPostsView::askDelete(const DiscussionPost& post) {
    ConfirmationRequest request{.title = QStringLiteral("Delete this discussion?"),
                                .message = QStringLiteral("This removes your post and its comments. This can't be undone."),
                                .confirmText = QStringLiteral("Delete"),
                                .cancelText = QStringLiteral("Cancel"),
                                .destructive = true};
    if (confirmations_.confirm(this, request)) model_.deletePost(post.id);
}

}  // namespace kelvra
