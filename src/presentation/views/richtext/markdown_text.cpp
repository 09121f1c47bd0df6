/*
 * Shows Markdown as a column of widgets, one for each parsed block. setText parses the source,
 * finds the first block that differs from the previous parse and has rebuildFrom replace the
 * widgets from there on; makeBlock picks the widget for each kind. After setLazyIn a row column
 * takes over: it gets makeBlock and estimatedHeight as callbacks and works from block indexes.
 * Highlight, menu builder, link handler and image width are kept in members as well as pushed into
 * existing children, so widgets made later start with the same settings. blocks_ must therefore be
 * current before rebuildFrom runs.
 */
#include "presentation/views/richtext/markdown_text.h"

#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "domain/markdown/image_detector.h"
#include "domain/markdown/markdown_parser.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/lazy_row_column.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/richtext/async_image_view.h"

namespace kelvra {

namespace {

// Dynamic property that marks the text views which accept the selection menu. Code blocks never
// get it, and a missing property reads as false, so they keep the standard menu.
constexpr char kTakesMenu[] = "takesSelectionMenu";

// Spacing between list items, between a list's label and its text, and the label's least width.
constexpr int kListSpacing = 4;
// The gap and the label width are used both in makeList and in estimatedHeight, so estimates
// follow when they change.
constexpr int kListGap = 8;
constexpr int kListLabelWidth = 16;
constexpr int kQuoteIndent = 3 + 8;  // the bar and the gap after it
constexpr int kCodePadding = 8;

// The bar beside a quote: 3 pixels wide, as tall as the quote, accent blue at 60 %.
class QuoteBar : public QWidget {
public:
    QuoteBar(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setFixedWidth(3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setObjectName(QStringLiteral("markdown-quote-bar"));
        // The colour is read from the theme while painting, so a repaint is all a theme change
        // needs.
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = design_.theme().accentBlue;
        color.setAlphaF(0.6f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 1, 1);
        p.fillPath(path, color);
    }

private:
    const DesignEnvironment& design_;
};

// The panel around a code block: 8 pixels of padding on the input background, rounded corners
// of 8 and a 1-pixel border.
class CodePanel : public QWidget {
public:
    CodePanel(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kCodePadding, kCodePadding, kCodePadding, kCodePadding);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& theme = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 1-pixel pen is centred on the path. Half a pixel of inset keeps the whole stroke
        // inside: in a panel 100 wide the path runs from 0.5 to 99.5 and the stroke covers 0 to
        // 100.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 8, 8);
        p.fillPath(path, theme.inputBackground);
        p.setPen(QPen(theme.borderDefault, 1));
        p.drawPath(path);
    }

private:
    const DesignEnvironment& design_;
};

// Code that does not wrap: as tall as its lines, scrolling sideways when wider than the panel.
class CodeScroller : public QScrollArea {
public:
    CodeScroller(InlineTextView* code, QWidget* parent) : QScrollArea(parent), code_(code) {
        setFrameShape(QFrame::NoFrame);
        // The code keeps its own size instead of being squeezed to the viewport, which is what
        // makes sideways scrolling possible.
        setWidgetResizable(false);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The scroll area takes ownership of `code`; code_ is only a pointer to it.
        setWidget(code);
        viewport()->setAutoFillBackground(false);
        // Has to come after setWidget, which switches this property on; otherwise the code would
        // paint its own background over the panel's.
        code->setAutoFillBackground(false);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Height depends on width here only through the scroll bar, so the layout has to ask
        // heightForWidth.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        code->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The surrounding layout caches the size hints, so it must be told when the code's size
        // changes.
        if (watched == code_ && event->type() == QEvent::Resize) updateGeometry();  // a new text scale
        return QScrollArea::eventFilter(watched, event);
    }
    bool hasHeightForWidth() const override { return true; }
    // Adds room for the horizontal bar only when the code is wider than the space: code 500 wide
    // in 300 gets the bar's height on top, in 600 it does not. Without that room the bar would
    // cover the last line, since vertical scrolling is off.
    int heightForWidth(int width) const override {
        const QSize content = code_->sizeHint();
        const int bar =
            content.width() > width ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
        return content.height() + bar;
    }
    QSize sizeHint() const override {
        const QSize content = code_->sizeHint();
        return QSize(content.width(), heightForWidth(content.width()));
    }
    // The small width lets a narrow column shrink the scroller well below its longest line.
    QSize minimumSizeHint() const override { return QSize(40, heightForWidth(40)); }

private:
    InlineTextView* code_;
};

InlineTextView::Look bodyLook(ThemeColor color, qreal lineSpacing) {
    InlineTextView::Look look;
    look.token = TypographyToken::body;
    look.color = color;
    look.lineSpacing = lineSpacing;
    return look;
}

QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The lines that text of inline Markdown takes at `width`, without laying it out: its shown
// characters (no emphasis marks, no link addresses) at the width of a sample of them, each line
// losing half a word or so where it wraps.
int estimatedLines(const std::string& text, const QFontMetrics& metrics, int width) {
    constexpr std::size_t kSampleBytes = 240;
    constexpr double kWrapLoss = 3;
    std::string sample;
    int sampleCharacters = 0;
    // Starts with one line, so empty text still counts as a line.
    std::vector<int> lineLengths{0};
    bool inAddress = false;
    bool sampling = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            lineLengths.push_back(0);
            continue;
        }
        if (inAddress) {
            inAddress = c != ')';
            continue;
        }
        if (c == ']' && i + 1 < text.size() && text[i + 1] == '(') {
            inAddress = true;
            ++i;
            continue;
        }
        if (c == '*' || c == '_' || c == '`' || c == '[') continue;
        // Bytes of the form 10xxxxxx continue a UTF-8 character that its first byte has already
        // counted, so "é", two bytes long, adds one to the line.
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
            if (sampling) sample += c;  // the rest of a character
            continue;
        }
        // Decided at a character's first byte only, so the sample never ends in the middle of one.
        // It may run up to three bytes past the limit for that.
        sampling = sample.size() < kSampleBytes;
        if (sampling) {
            sample += c;
            ++sampleCharacters;
        }
        ++lineLengths.back();
    }
    // The mean width of the sampled characters suits the script actually used better than the
    // font's general average, which serves only when there is nothing to sample.
    const double advance =
        sampleCharacters > 0
            ? static_cast<double>(metrics.horizontalAdvance(QString::fromUtf8(sample))) / sampleCharacters
            : metrics.averageCharWidth();
    // At 300 pixels and 7 per character this gives about 42.9 - 3 = 39.9 characters a line, so 100
    // characters take 3 lines. The inner limits accept a zero or negative width and prevent a
    // division by zero; the outer one keeps at least one character per line in very narrow
    // columns.
    const double perLine = std::max(1.0, std::max(width, 1) / std::max(advance, 1.0) - kWrapLoss);
    int lines = 0;
    // A blank line has length 0 but still takes up one line.
    for (int length : lineLengths) lines += std::max(1, static_cast<int>(std::ceil(length / perLine)));
    return lines;
}

}  // namespace

// `design` is held by reference and must outlive this widget; the image store is shared with the
// image views made later.
MarkdownText::MarkdownText(const DesignEnvironment& design, std::shared_ptr<ImageStore> images,
                           QWidget* parent)
    : QWidget(parent), design_(design), images_(std::move(images)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

// Levels other than 1 to 3 share the smallest font. estimatedHeight measures with these same
// fonts, so a change here reaches the estimates too.
QFont MarkdownText::headingFont(int level) {
    switch (level) {
        case 1:
            return Typography::system(20, QFont::Bold);
        case 2:
            return Typography::system(17, QFont::Bold);
        case 3:
            return Typography::system(15, QFont::DemiBold);
        default:
            return Typography::system(14, QFont::DemiBold);
    }
}

void MarkdownText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    std::vector<MarkdownBlock> blocks = MarkdownParser::parse(text.toStdString());
    // Counts the leading blocks that are equal in both parses. Going from A, B, C to A, B, X, C
    // gives 2: the widgets of A and B stay, and both X and C are built anew, although C itself did
    // not change. Text that grows at its end thus leaves the earlier widgets untouched, along with
    // any selection in them.
    std::size_t first = 0;
    while (first < blocks.size() && first < blocks_.size() && blocks[first] == blocks_[first]) ++first;
    // Must happen before rebuildFrom, which builds from blocks_ and not from the old list.
    blocks_ = std::move(blocks);
    rebuildFrom(first);
}

// Updates the images that exist now; makeParagraph gives the stored width to those created later.
void MarkdownText::setImageMaxWidth(std::optional<int> width) {
    if (width == imageMaxWidth_) return;
    imageMaxWidth_ = width;
    for (auto* image : findChildren<AsyncImageView*>()) image->setMaxWidth(width);
}

void MarkdownText::setHighlight(const QString& term) {
    if (term == highlight_) return;
    highlight_ = term;
    // While streaming the views carry no highlight, so the term is only stored. The rebuild in
    // setStreaming applies it when streaming ends.
    if (streaming_) return;
    for (auto* view : findChildren<InlineTextView*>()) view->setHighlight(term);
}

// Kept in a member because makeInline hands it to views created after this call.
void MarkdownText::setSelectionMenuBuilder(SelectionMenuBuilder builder) {
    menuBuilder_ = std::move(builder);
    for (auto* view : findChildren<InlineTextView*>())
        if (view->property(kTakesMenu).toBool()) view->setSelectionMenuBuilder(menuBuilder_);
}

void MarkdownText::setLinkHandler(LinkHandler handler) {
    linkHandler_ = std::move(handler);
    for (auto* view : findChildren<InlineTextView*>()) view->setLinkHandler(linkHandler_);
}

void MarkdownText::setStreaming(bool streaming) {
    if (streaming == streaming_) return;
    streaming_ = streaming;
    // Streaming changes how blocks are built, with no highlight and no images split out of
    // paragraphs, so even unchanged blocks need new widgets.
    rebuildFrom(0);
}

QWidget* MarkdownText::blockWidget(std::size_t index) const {
    if (column_) return column_->row(index);
    return index < widgets_.size() ? widgets_[index] : nullptr;
}

// Switches for good from one widget per block to a column tied to `scroll`; there is no way back,
// and a second call does nothing. From here on widgets_ stays empty, and rebuildFrom and
// blockWidget go through column_.
void MarkdownText::setLazyIn(QScrollArea& scroll) {
    if (column_) return;
    for (QWidget* old : widgets_) {
        layout_->removeWidget(old);
        old->hide();
        // Deletion comes later, so the widget is detached now; otherwise the findChildren calls in
        // the setters would still reach it.
        old->setParent(nullptr);
        old->deleteLater();
    }
    widgets_.clear();
    column_ = new LazyRowColumn(scroll, this);
    column_->setObjectName(QStringLiteral("markdown-blocks"));
    // Same spacing as the plain layout, so the blocks keep their distance from one another.
    column_->setSpacing(layout_->spacing());
    layout_->addWidget(column_);
    // A new text size changes every block's height; the blocks there lay themselves out anew first.
    connect(&design_, &DesignEnvironment::changed, column_, [column = column_] {
        // Queued, so it runs only after the signal's direct receivers are done. With the column as
        // the receiver, the call is dropped if the column is destroyed first.
        QMetaObject::invokeMethod(column, &LazyRowColumn::reestimate, Qt::QueuedConnection);
    });
    rebuildFrom(0);
}

// Estimates a block's height from its text and font metrics, without creating the widget. It
// mirrors the fonts, spacings and paddings used by makeBlock, makeParagraph and makeList, so a
// change in those has to be made here as well.
int MarkdownText::estimatedHeight(const MarkdownBlock& block, int width) const {
    // The same fonts and line spacing the block's text views take.
    const double scale = design_.accessibility().textScale();
    auto scaled = [scale](QFont font) {
        // A font whose size was set in points reports a pixel size of -1 and is left alone.
        // Otherwise 14 pixels at a scale of 1.25 become 17.5, rounded to 18.
        if (scale != 1.0 && font.pixelSize() > 0)
            font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
        return font;
    };
    const QFontMetrics body(design_.font(TypographyToken::body));
    switch (block.kind) {
        case MarkdownBlock::Kind::heading: {
            const QFontMetrics heading(scaled(headingFont(block.level)));
            return estimatedLines(block.text, heading, width) * heading.lineSpacing();
        }
        case MarkdownBlock::Kind::paragraph:
            // The 4 is the line spacing that makeParagraph passes to bodyLook; lists use 3 in the
            // same way and quotes 0.
            return estimatedLines(block.text, body, width) * (body.lineSpacing() + 4);
        case MarkdownBlock::Kind::bulletList:
        case MarkdownBlock::Kind::orderedList: {
            int height = 0;
            for (const auto& item : block.items)
                height +=
                    estimatedLines(item, body, width - kListLabelWidth - kListGap) * (body.lineSpacing() + 3);
            // The gaps lie between items only. Three one-line items with a line spacing of 17 give
            // 3 * 20 + 2 * 4 = 68. Taking at least 1 before subtracting keeps an empty list from
            // wrapping the unsigned size around.
            return height + kListSpacing * static_cast<int>(std::max<std::size_t>(block.items.size(), 1) - 1);
        }
        case MarkdownBlock::Kind::codeBlock: {
            // Code does not wrap: one line per line, and a scroll bar under lines wider than the panel.
            const QFontMetrics code(scaled(Typography::monospaced(12)));
            int lines = 1;
            std::size_t longest = 0;
            std::size_t start = 0;
            // Runs one step past the end so that the last line, which has no line feed after it,
            // is measured too. "ab\ncdef" gives 2 lines and a longest of 4.
            for (std::size_t i = 0; i <= block.text.size(); ++i) {
                if (i < block.text.size() && block.text[i] != '\n') continue;
                longest = std::max(longest, i - start);
                if (i < block.text.size()) ++lines;
                start = i + 1;
            }
            // In a panel 316 wide 300 remain inside the padding; 50 characters of 7 pixels need
            // 350, so the bar's height is added, as CodeScroller does with the real size.
            const bool bar =
                static_cast<double>(longest) * code.averageCharWidth() > width - 2 * kCodePadding;
            return lines * code.lineSpacing() + 2 * kCodePadding +
                   (bar ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0);
        }
        case MarkdownBlock::Kind::blockquote:
            return estimatedLines(block.text, body, width - kQuoteIndent) * body.lineSpacing();
        case MarkdownBlock::Kind::thematicBreak:
            return 1;
    }
    return 0;
}

// Replaces what is shown from block `first` on; earlier widgets are kept as they are. 0 rebuilds
// everything.
void MarkdownText::rebuildFrom(std::size_t first) {
    if (column_) {
        // The callbacks look blocks up by index at the time they are called, so each change of
        // blocks_ has to be followed by a new setRows before the column asks again.
        column_->setRows(
            blocks_.size(), [this](std::size_t index, QWidget*) { return makeBlock(blocks_[index]); },
            [this](std::size_t index, int width) { return estimatedHeight(blocks_[index], width); }, first);
        return;
    }
    for (std::size_t i = first; i < widgets_.size(); ++i) {
        QWidget* old = widgets_[i];
        layout_->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();  // it may be the sender of the event that changed the text
    }
    // The minimum keeps resize from growing the vector, which would fill it with null pointers.
    widgets_.resize(std::min(first, widgets_.size()));
    for (std::size_t i = widgets_.size(); i < blocks_.size(); ++i) {
        QWidget* w = makeBlock(blocks_[i]);
        layout_->addWidget(w);
        widgets_.push_back(w);
    }
}

// Creates a text view with the current highlight, link handler and menu. It has no parent yet:
// whoever receives it must place it in a layout or hand it on, which settles its ownership.
InlineTextView* MarkdownText::makeInline(InlineTextView::Look look, const QString& markdown, bool takesMenu) {
    auto* view = new InlineTextView(design_, std::move(look));
    view->setMarkdown(markdown, streaming_ ? QString() : highlight_);
    view->setLinkHandler(linkHandler_);
    // Set even when no builder exists yet, so that a later setSelectionMenuBuilder finds the view.
    view->setProperty(kTakesMenu, takesMenu);
    if (takesMenu && menuBuilder_) view->setSelectionMenuBuilder(menuBuilder_);
    return view;
}

// Builds the widget for one block and returns it without a parent; rebuildFrom or the lazy column
// takes it from there.
QWidget* MarkdownText::makeBlock(const MarkdownBlock& block) {
    switch (block.kind) {
        case MarkdownBlock::Kind::heading: {
            InlineTextView::Look look;
            look.fixedFont = headingFont(block.level);
            auto* view = makeInline(look, fromUtf8(block.text), true);
            view->setObjectName(QStringLiteral("markdown-heading"));
            return view;
        }
        case MarkdownBlock::Kind::paragraph:
            return makeParagraph(block.text);
        case MarkdownBlock::Kind::bulletList:
        case MarkdownBlock::Kind::orderedList:
            return makeList(block);
        case MarkdownBlock::Kind::codeBlock: {
            auto* panel = new CodePanel(design_, nullptr);
            panel->setObjectName(QStringLiteral("markdown-code-panel"));
            InlineTextView::Look look;
            look.fixedFont = Typography::monospaced(12);
            look.wraps = false;
            auto* code = new InlineTextView(design_, look);
            code->setObjectName(QStringLiteral("markdown-code"));
            code->setVerbatim(fromUtf8(block.text));
            // The scroller never resizes its content, so the code has to be given its full size
            // here.
            code->resize(code->sizeHint());
            panel->layout()->addWidget(new CodeScroller(code, panel));
            return panel;
        }
        case MarkdownBlock::Kind::blockquote: {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("markdown-blockquote"));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            // This gap and the bar's 3 pixels make up kQuoteIndent, which the estimate subtracts
            // from the width.
            layout->setSpacing(8);
            layout->addWidget(new QuoteBar(design_, row));
            auto* text = makeInline(bodyLook(&SVTheme::textSecondary, 0), fromUtf8(block.text), true);
            text->setObjectName(QStringLiteral("markdown-quote"));
            layout->addWidget(text, 1);
            return row;
        }
        case MarkdownBlock::Kind::thematicBreak: {
            auto* divider = new Divider(design_);
            divider->setObjectName(QStringLiteral("markdown-break"));
            return divider;
        }
    }
    // Reached only for a kind the switch does not handle; callers get an empty widget instead of a
    // null pointer.
    return new QWidget;
}

// Gives a single text view for a paragraph of text alone, and a stack of texts and images in
// source order when the detector finds more.
QWidget* MarkdownText::makeParagraph(const std::string& text) {
    auto paragraphText = [this](const QString& piece) {
        auto* view = makeInline(bodyLook(&SVTheme::textPrimary, 4), piece, true);
        view->setObjectName(QStringLiteral("markdown-paragraph"));
        return view;
    };
    // While streaming the paragraph stays one text view and no image views are created; the
    // rebuild at the end of streaming splits it.
    if (streaming_) return paragraphText(fromUtf8(text));
    const auto segments = ImageDetector::split(text);
    if (segments.size() == 1 && segments.front().kind == ImageDetector::Segment::Kind::text)
        return paragraphText(fromUtf8(segments.front().text));
    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("markdown-paragraph-stack"));
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const auto& segment : segments) {
        if (segment.kind == ImageDetector::Segment::Kind::text) {
            layout->addWidget(paragraphText(fromUtf8(segment.text)));
            continue;
        }
        AsyncImageView::Options options;
        options.maxWidth = imageMaxWidth_;
        options.maxHeight = imageMaxHeight_;
        options.cornerRadius = kImageCornerRadius;
        auto* image = new AsyncImageView(design_, images_, segment.image.source(), options);
        image->setObjectName(QStringLiteral("markdown-image"));
        // Left alignment lets the image keep its own width instead of being stretched across the
        // column.
        layout->addWidget(image, 0, Qt::AlignLeft);
    }
    return stack;
}

QWidget* MarkdownText::makeList(const MarkdownBlock& block) {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("markdown-list"));
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kListSpacing);
    const bool ordered = block.kind == MarkdownBlock::Kind::orderedList;
    for (std::size_t i = 0; i < block.items.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(kListGap);
        // Numbers come from the item's position, so the third item is "3." whatever number the
        // source gave it.
        const QString labelText = ordered ? QString::number(i + 1) + u'.' : QStringLiteral("\u2022");
        auto* label = new ThemedLabel(design_, labelText, TypographyToken::body, &SVTheme::textTertiary);
        label->setObjectName(QStringLiteral("markdown-list-label"));
        label->setTextFormat(Qt::PlainText);
        // Lines up the item texts below each other. Each row has a layout of its own, so a label
        // wider than this moves only its own text to the right.
        label->setMinimumWidth(kListLabelWidth);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* item = makeInline(bodyLook(&SVTheme::textPrimary, 3), fromUtf8(block.items[i]), true);
        item->setObjectName(QStringLiteral("markdown-list-item"));
        row->addWidget(label, 0, Qt::AlignTop);
        // The stretch gives the text the rest of the row, the width that estimatedHeight gets by
        // subtracting label and gap.
        row->addWidget(item, 1);
        rows->addLayout(row);
    }
    return list;
}

}  // namespace kelvra
