#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "domain/markdown/markdown_block.h"
#include "presentation/views/richtext/inline_text_view.h"

class QScrollArea;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;
class ImageStore;
class LazyRowColumn;

// A Markdown text shown as styled, selectable text: the blocks of MarkdownParser one below the
// other (12 pixels apart), inline Markdown in each, images of paragraphs shown between their
// text pieces, a search term highlighted (never in code), and an optional menu for selected text.
//
//   auto* view = new MarkdownText(design, imageStore, parent);
//   view->setText(explanation);            // or, while an answer streams in:
//   view->setStreaming(true);              //   no highlight, no images, only new blocks rebuilt
//   view->setHighlight(searchTerm);
//   view->setImageMaxWidth(300);
//   view->setSelectionMenuBuilder([](QMenu& menu, const QStringList& selected) { ... });
//
// A text that grows at its end keeps the widgets (and loaded images) of the blocks before the
// change. Model text never becomes HTML: "<script>" or "<img onerror>" shows as text.
//
// A long text inside a scroll area can make its blocks only where they are seen:
//   view->setLazyIn(*scrollArea);          // before the text; the view is inside the area
class MarkdownText : public QWidget {
    Q_OBJECT
public:
    MarkdownText(const DesignEnvironment& design, std::shared_ptr<ImageStore> images,
                 QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }

    // The width limit handed to every image; none: only each image's own width.
    void setImageMaxWidth(std::optional<int> width);
    std::optional<int> imageMaxWidth() const { return imageMaxWidth_; }
    // The height limit of images made from now on (kImageMaxHeight unless set; set it before
    // the text).
    void setImageMaxHeight(int height) { imageMaxHeight_ = height; }
    int imageMaxHeight() const { return imageMaxHeight_; }
    // The search term; shorter than two characters after trimming marks nothing.
    void setHighlight(const QString& term);
    const QString& highlight() const { return highlight_; }
    // The menu for selected text in headings, paragraphs, list items and quotes; none: the
    // standard text menu.
    void setSelectionMenuBuilder(SelectionMenuBuilder builder);
    // What a clicked link does (default: openWebLink, http and https only).
    void setLinkHandler(LinkHandler handler);
    // While on, paragraphs are shown as text (no image detection) and nothing is highlighted.
    void setStreaming(bool streaming);
    bool streaming() const { return streaming_; }

    // From now on only the blocks in or near the visible part of `scroll` (whose content holds
    // this view) exist as widgets, so a long text costs about a screen of them; the others take
    // a height estimated from their text and get their own when they come near the view.
    void setLazyIn(QScrollArea& scroll);
    bool isLazy() const { return column_ != nullptr; }

    const std::vector<MarkdownBlock>& blocks() const { return blocks_; }
    // The widget of block `index`; null in a lazy view while the block is not made.
    QWidget* blockWidget(std::size_t index) const;
    // The height of `block` at `width` worked out from the length of its text and its fonts,
    // without laying it out.
    int estimatedHeight(const MarkdownBlock& block, int width) const;

    // The image height limit and corner radius of images in paragraphs.
    static constexpr int kImageMaxHeight = 400;
    static constexpr int kImageCornerRadius = 8;
    // Heading fonts: 20 bold, 17 bold, 15 semibold, then 14 semibold (fixed sizes).
    static QFont headingFont(int level);

private:
    void rebuildFrom(std::size_t first);
    QWidget* makeBlock(const MarkdownBlock& block);
    QWidget* makeParagraph(const std::string& text);
    QWidget* makeList(const MarkdownBlock& block);
    InlineTextView* makeInline(InlineTextView::Look look, const QString& markdown, bool takesMenu);

    const DesignEnvironment& design_;
    std::shared_ptr<ImageStore> images_;
    QVBoxLayout* layout_ = nullptr;
    QString text_;
    std::vector<MarkdownBlock> blocks_;
    std::vector<QWidget*> widgets_;
    LazyRowColumn* column_ = nullptr;  // the blocks of a lazy view
    std::optional<int> imageMaxWidth_;
    int imageMaxHeight_ = kImageMaxHeight;
    QString highlight_;
    SelectionMenuBuilder menuBuilder_;
    LinkHandler linkHandler_ = openWebLink;
    bool streaming_ = false;
};

}  // namespace kelvra
