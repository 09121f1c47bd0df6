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

QFont InlineTextView::baseFont() const { return look_.token ? design_.font(*look_.token) : look_.fixedFont; }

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

    bool hasLinks = false;
    for (const auto& run : styled_.runs) hasLinks = hasLinks || run.format.isAnchor();
    setFocusPolicy(hasLinks ? Qt::StrongFocus : Qt::ClickFocus);
    cachedWidth_ = -1;
    updateGeometry();
}

int InlineTextView::documentHeight(int width) const {
    if (width == cachedWidth_) return cachedHeight_;
    QTextDocument* doc = document();
    int height = 0;
    if (look_.wraps) {
        const qreal old = doc->textWidth();
        doc->setTextWidth(width);
        height = static_cast<int>(std::ceil(doc->size().height()));
        if (old != width) doc->setTextWidth(old);
    } else {
        height = static_cast<int>(std::ceil(doc->size().height()));
        if (std::ceil(doc->idealWidth()) > width) height += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    }
    cachedWidth_ = width;
    cachedHeight_ = height;
    return height;
}

int InlineTextView::heightForWidth(int width) const { return documentHeight(std::max(width, 1)); }

QSize InlineTextView::sizeHint() const {
    const int ideal = static_cast<int>(std::ceil(document()->idealWidth()));
    const int width = look_.wraps ? std::min(ideal, 560) : ideal;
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
