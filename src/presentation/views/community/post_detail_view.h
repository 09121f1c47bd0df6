#pragma once

// The page of one community post in the main window's content area: the bar (Back, and Delete
// for the post's author), then the post card (title, author line, the Markdown body, the
// comments) with the comment composer under it, or the spinner, or the error view with its own
// Back. A new target is handed to the same page (setTarget): the shown post stays while the new
// one loads, and the highlighted comment follows at once.
//
// Post bodies are other users' Markdown: no raw HTML, no image fetched (each image shows as its
// link), links opened only on a click and only for http and https through `openLink`. Titles,
// names and comments are plain text.
//
// The page takes the keyboard when it opens (on Back); Escape closes it, except in the comment
// field while it holds text.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>

#include "presentation/viewmodels/community/post_detail_model.h"
#include "presentation/views/community/discussion_avatar.h"
#include "presentation/views/richtext/inline_text_view.h"

class QLabel;
class QPlainTextEdit;
class QPropertyAnimation;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace kelvra {

class ActivitySpinner;
class Confirmations;
class DiscussionCommentRow;
class LazyRowColumn;
class MarkdownText;
class PlatformButton;

class PostDetailView : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        CommunityViewContext context;
        Confirmations& confirmations;
        LinkHandler openLink;  // none: the default browser for http and https
    };

    // Takes ownership of nothing: `model` must outlive the page unless parented to it.
    PostDetailView(Dependencies dependencies, PostDetailModel& model, QWidget* parent = nullptr);

    PostDetailModel& model() const { return model_; }
    void setTarget(const PostDetailTarget& target) { model_.setTarget(target); }

    // ---- what tests look at
    QScrollArea* scrollArea() const { return scroll_; }
    // The comment's row while it exists: only the rows in or near the view are made.
    DiscussionCommentRow* commentRow(const Uuid& id) const;
    LazyRowColumn* commentColumn() const { return comments_; }
    // The running (or last) scroll to the highlighted comment.
    QPropertyAnimation* highlightScroll() const { return scrollAnimation_; }

    // The body as the page hands it to the Markdown view: every image written as a link to its
    // address, so nothing is fetched and nothing local is read.
    static QString bodyWithImagesAsLinks(const QString& markdown);
    // "3 likes · 1 comment · 5m ago".
    static QString metaLine(std::int64_t likes, std::int64_t comments, const std::string& age);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The view's parts, top to bottom: the bar, then the stack's pages.
    void buildBar(QVBoxLayout& page);
    void buildLoadedPage();
    void buildComposer(QVBoxLayout& loaded);
    void buildSpinnerPage();
    void buildErrorPage();
    void refresh();
    void refreshPost();
    void refreshComments();
    void refreshComposer();
    void askDeletePost();
    void askDeleteComment(const DiscussionComment& comment);
    void scrollToHighlight();
    std::optional<std::size_t> commentIndex(const Uuid& id) const;
    // Where the scroll bar centres comment `index`.
    int centringValue(std::size_t index) const;
    void centreOn(std::size_t index);
    DiscussionCommentRow* makeRow(std::size_t index, QWidget* parent);
    void growComposer();

    Dependencies deps_;
    PostDetailModel& model_;

    PlatformButton* back_;
    PlatformButton* deleteButton_;
    QStackedWidget* stack_;
    QWidget* loadedPage_;
    QWidget* spinnerPage_;
    QWidget* errorPage_;
    QWidget* emptyPage_;
    QLabel* errorText_;
    QScrollArea* scroll_;
    QLabel* title_;
    QWidget* authorLine_;
    QVBoxLayout* authorHost_;
    QLabel* authorName_;
    QLabel* meta_;
    MarkdownText* body_;
    QString shownBody_;
    QLabel* noComments_;
    LazyRowColumn* comments_;
    std::vector<Uuid> shownComments_;
    QPlainTextEdit* input_;
    PlatformButton* send_;
    QLabel* composerError_;
    QPropertyAnimation* scrollAnimation_ = nullptr;
    bool scrolledForLoad_ = false;
    bool focusedOnShow_ = false;
    std::string avatarKey_;
};

}  // namespace kelvra
