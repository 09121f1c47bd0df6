#pragma once

// The "My Discussions" page: the header (Back to the canvas, the title, Refresh), then the user's
// own posts with the footer of the paging (loading, retry, the end). Each appearance loads the
// first page; the paging trigger at the end of the list asks
// for the next page whenever it is in view (checked on scroll, resize and list change), so a list
// that fits the view keeps asking until it fills the view or nothing is left. A row opens its post
// (on a click, or Return on the focused row); its delete button asks first. The message line
// stands at the top under the header, not after the list. Titles and excerpts are other people's
// text: plain text.

#include <QWidget>
#include <vector>

#include "domain/entities/discussion_post.h"

#include "presentation/views/community/discussion_avatar.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kelvra {

class Confirmations;
class LazyRowColumn;
class MyPostsViewModel;

class MyPostsView : public QWidget {
    Q_OBJECT
public:
    MyPostsView(const CommunityViewContext& context, MyPostsViewModel& model, Confirmations& confirmations,
                QWidget* parent = nullptr);

    // The excerpt of a body: line feeds as blanks, trimmed, cut after 197 characters with "…" when
    // it has 201 or more.
    static QString excerpt(const std::string& bodyMarkdown);
    // The part of a title a row lays out (a 10 KB title shows two lines all the same).
    static QString rowTitle(const std::string& title);
    // "1 like · 3 comments · just now".
    static QString metaLine(const DiscussionPost& post);

    // The posts' rows that exist as widgets: those in or near the view.
    std::size_t liveRowCount() const;

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();
    void showRows();
    void checkTrigger();
    void askDelete(const DiscussionPost& post);

    CommunityViewContext context_;
    MyPostsViewModel& model_;
    Confirmations& confirmations_;
    QLabel* error_;
    QWidget* refreshing_ = nullptr;
    QScrollArea* scroll_;
    QVBoxLayout* column_;
    QWidget* trigger_ = nullptr;
    LazyRowColumn* rows_;
    // What the rows show of each post, to keep the rows of an unchanged head of the list.
    std::vector<DiscussionPost> shown_;
};

}  // namespace kelvra
