#include "presentation/views/richtext/inline_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/richtext/markdown_inline.h"

namespace kelvra {

namespace {

// Longer unbroken runs are wrapped anywhere: wrapping at word boundaries scans the whole run
// again for every line it fills, which takes seconds for a run of 100,000 characters.
constexpr qsizetype kLongestWrappedWord = 1000;

bool holdsVeryLongWord(const StyledText& text) {
    qsizetype run = 0;
    for (const auto& r : text.runs) {
        for (QChar c : r.text) {
            run = c.isSpace() ? 0 : run + 1;
            if (run > kLongestWrappedWord) return true;
        }
    }
    return false;
}

}  // namespace

void openWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") QDesktopServices::openUrl(url);
}

InlineTextView::InlineTextView(const DesignEnvironment& design, Look look, QWidget* parent)
    : QTextBrowser(parent), design_(design), look_(std::move(look)) {
    setReadOnly(true);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(look_.wraps ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setLineWrapMode(look_.wraps ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextBrowserInteraction);
    setFocusPolicy(Qt::ClickFocus);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (linkHandler_) linkHandler_(url);
    });
    followDesignEnvironment(design_, this, [this] {
        const SVTheme& theme = design_.theme();
        QPalette p = palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, theme.*look_.color);
        p.setColor(QPalette::Highlight, theme.accentBlue);
        p.setColor(QPalette::HighlightedText, QColor(Qt::white));
        setPalette(p);
        if (markdown_) styled_ = MarkdownInline::inlineText(source_, highlight_);
        render();
    });
}

QFont InlineTextView::baseFont() const {
    if (look_.token) return design_.font(*look_.token);
    QFont font = look_.fixedFont;
    const double scale = design_.accessibility().textScale();
    if (scale != 1.0 && font.pixelSize() > 0)
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
    return font;
}

void InlineTextView::setMarkdown(const QString& text, const QString& highlight) {
    source_ = text;
    highlight_ = highlight;
    markdown_ = true;
    verbatim_ = false;
    styled_ = MarkdownInline::inlineText(text, highlight);
    render();
}

void InlineTextView::setVerbatim(const QString& text) {
    source_ = text;
    markdown_ = false;
    verbatim_ = true;
    StyledText styled;
    QTextCharFormat code;
    StyledText::markAsCode(code);
    styled.append(text, code);
    styled_ = std::move(styled);
    render();
}

void InlineTextView::setStyledText(StyledText text) {
    markdown_ = false;
    verbatim_ = false;
    styled_ = std::move(text);
    render();
}

void InlineTextView::setHighlight(const QString& highlight) {
    if (!markdown_ || highlight == highlight_) return;
    highlight_ = highlight;
    styled_ = MarkdownInline::inlineText(source_, highlight_);
    render();
}

void InlineTextView::render() {
    const SVTheme& theme = design_.theme();
    const QFont font = baseFont();
    QTextDocument* doc = document();
    doc->clear();
    doc->setDefaultFont(font);
    setWordWrapMode(look_.wraps && holdsVeryLongWord(styled_) ? QTextOption::WrapAnywhere
                                                              : QTextOption::WrapAtWordBoundaryOrAnywhere);
    QTextCursor cursor(doc);
    QTextBlockFormat block;
    if (look_.lineSpacing > 0) block.setLineHeight(look_.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat base;
    base.setFont(font);
    base.setForeground(theme.*look_.color);
    QTextCharFormat code;
    code.setFontFamilies({Typography::monospaced(font.pixelSize()).family()});
    QTextCharFormat link;
    link.setForeground(theme.textAccent);
    link.setFontUnderline(true);
    styled_.insertInto(cursor, base, code, link);
    // Shown from its start: the caret left at the end would scroll a code block sideways.
    QTextCursor start(doc);
    setTextCursor(start);
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);

    bool hasLinks = false;
    for (const auto& run : styled_.runs) hasLinks = hasLinks || run.format.isAnchor();
    setFocusPolicy(hasLinks ? Qt::StrongFocus : Qt::ClickFocus);
    heights_.clear();
    updateGeometry();
}

int InlineTextView::documentHeight(int width) const {
    if (auto it = heights_.find(width); it != heights_.end()) return it->second;
    QTextDocument* doc = document();
    int height = 0;
    if (look_.wraps) {
        // Measured on the shown document itself; paintEvent lays it out at the real width again
        // should a measurement at another width be left behind.
        if (doc->textWidth() != width) doc->setTextWidth(width);
        height = static_cast<int>(std::ceil(doc->size().height()));
    } else {
        height = static_cast<int>(std::ceil(doc->size().height()));
        if (std::ceil(doc->idealWidth()) > width) height += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    }
    if (heights_.size() > 8) heights_.clear();
    heights_.emplace(width, height);
    return height;
}

void InlineTextView::paintEvent(QPaintEvent* event) {
    if (look_.wraps && document()->textWidth() != viewport()->width()) document()->setTextWidth(viewport()->width());
    QTextBrowser::paintEvent(event);
}

int InlineTextView::heightForWidth(int width) const { return documentHeight(std::max(width, 1)); }

QSize InlineTextView::sizeHint() const {
    // Wrapped text is measured at the width it has (laying it out at another width costs a
    // layout of its own); unwrapped text at its full length.
    const int width = look_.wraps ? (QWidget::width() > 40 ? QWidget::width() : 560)
                                  : static_cast<int>(std::ceil(document()->idealWidth()));
    return QSize(std::max(width, 1), heightForWidth(width));
}

QSize InlineTextView::minimumSizeHint() const {
    return QSize(40, QFontMetrics(baseFont()).height());
}

void InlineTextView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    if (event->oldSize().width() != event->size().width()) updateGeometry();
}

void InlineTextView::setSelectionMenuBuilder(SelectionMenuBuilder builder) { menuBuilder_ = std::move(builder); }

QStringList InlineTextView::selectedStrings() const {
    QString selected = textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    if (selected.isEmpty()) return {};
    return {selected};
}

std::unique_ptr<QMenu> InlineTextView::createContextMenuAt(const QPoint& pos) {
    if (!menuBuilder_) return std::unique_ptr<QMenu>(createStandardContextMenu(pos));
    auto menu = std::make_unique<QMenu>(this);
    menuBuilder_(*menu, selectedStrings());
    return menu;
}

void InlineTextView::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu = createContextMenuAt(event->pos());
    if (menu && !menu->actions().isEmpty()) menu->exec(event->globalPos());
}

}  // namespace kelvra
