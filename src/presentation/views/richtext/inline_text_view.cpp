/*
 * Shows a piece of styled text in a QTextDocument that the widget lays out and paints itself, with
 * selection, links and highlight marks. Each setter stores the text without marks in unmarked_,
 * and render() builds the document and the link list from it; applyMarks() works out the marked
 * ranges separately, and paintEvent() lays them over the finished layout. Measuring for a layout
 * may leave the document at another width, so painting and mouse presses first bring it back to
 * the widget's own. Changes to the text end in finishChange(), which drops the measured heights.
 */
#include "presentation/views/richtext/inline_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/richtext/markdown_inline.h"

namespace kelvra {

namespace {

// Longer unbroken runs are wrapped anywhere: wrapping at word boundaries scans the whole run
// again for every line it fills, which takes seconds for a run of 100,000 characters.
constexpr qsizetype kLongestWrappedWord = 1000;

// Tells render() which wrap mode to use. The count goes on from one run to the next, because a
// word can change its format midway; exactly 1000 characters still count as normal, and the scan
// stops at the first longer word.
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

// QTextDocument keeps breaks as U+2029 and U+2028. Each is replaced by one character, so the
// length of the text does not change.
QString withLineFeeds(QString text) {
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return text;
}

// The text element as assistive technology sees it: static text whose value is what it shows.
class InlineTextAccessible : public QAccessibleWidget {
public:
    explicit InlineTextAccessible(InlineTextView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        const auto* view = static_cast<const InlineTextView*>(widget());
        // The shown text is the value in any case, and also the name as long as no accessible name
        // was set.
        if (t == QAccessible::Value || (t == QAccessible::Name && view->accessibleName().isEmpty()))
            return view->toPlainText();
        return QAccessibleWidget::text(t);
    }
};

// Answers only for this class name, which the downcast relies on; null passes other widgets on to
// the next factory.
QAccessibleInterface* inlineTextAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("kelvra::InlineTextView") && object && object->isWidgetType())
        return new InlineTextAccessible(static_cast<InlineTextView*>(object));
    return nullptr;
}

}  // namespace

// Links with any other scheme, such as file or mailto, are ignored without a message.
void openWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") QDesktopServices::openUrl(url);
}

InlineTextView::InlineTextView(const DesignEnvironment& design, Look look, QWidget* parent)
    : QWidget(parent), design_(design), look_(std::move(look)), document_(new QTextDocument(this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(inlineTextAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // Without a margin, document coordinates equal widget coordinates, which the hit tests and
    // painting rely on.
    document_->setDocumentMargin(0);
    document_->setUndoRedoEnabled(false);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    // Text that does not wrap has one fixed size; wrapped text takes the width it is given and
    // derives its height from it.
    QSizePolicy policy(look_.wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed,
                       look_.wraps ? QSizePolicy::Preferred : QSizePolicy::Fixed);
    policy.setHeightForWidth(look_.wraps);
    setSizePolicy(policy);
    connect(&design_, &DesignEnvironment::changed, this, [this] {
        // Only Markdown is parsed again from source_; the other kinds keep unmarked_, and render()
        // works out the current font and colours for all of them.
        if (markdown_) {
            unmarked_ = MarkdownInline::inlineText(source_, {});
            applyMarks();
        }
        render();
    });
}

InlineTextView::~InlineTextView() = default;

QFont InlineTextView::baseFont() const {
    if (look_.token) return design_.font(*look_.token);
    QFont font = look_.fixedFont;
    const double scale = design_.accessibility().textScale();
    // A font set in points reports a pixel size of -1 and stays unscaled. Otherwise 13 pixels at a
    // scale of 1.5 give 19.5, rounded to 20, and the result never falls below 1.
    if (scale != 1.0 && font.pixelSize() > 0)
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * scale))));
    return font;
}

void InlineTextView::setMarkdown(const QString& text, const QString& highlight) {
    source_ = text;
    highlight_ = highlight;
    markdown_ = true;
    plain_ = false;
    verbatim_ = false;
    // Parsed without the highlight, so that setHighlight() can later change the marks without
    // parsing or laying out again.
    unmarked_ = MarkdownInline::inlineText(text, {});
    applyMarks();
    render();
}

void InlineTextView::setPlainText(const QString& text, const QString& highlight) {
    source_ = text;
    highlight_ = highlight;
    markdown_ = false;
    plain_ = true;
    verbatim_ = false;
    unmarked_ = StyledText::plain(text);
    applyMarks();
    render();
}

// Finds the marks by their background colour after applyHighlight() has worked on a copy of the
// unmarked text. Touching runs are joined: a hit on "abc" with "ab" in bold gives the runs 0–2 and
// 2–3 and ends as the single mark 0–3.
void InlineTextView::applyMarks() {
    styled_ = unmarked_;
    MarkdownInline::applyHighlight(styled_, highlight_);
    marks_.clear();
    int position = 0;
    for (const auto& run : styled_.runs) {
        const int end = position + static_cast<int>(run.text.size());
        const QBrush& background = run.format.background();
        if (background.style() != Qt::NoBrush && background.color() == MarkdownInline::highlightColor()) {
            if (!marks_.empty() && marks_.back().second == position)
                marks_.back().second = end;
            else
                marks_.emplace_back(position, end);
        }
        position = end;
    }
}

// The whole text becomes one run in code format. It takes no marks, and setHighlight() ignores it
// because neither markdown_ nor plain_ is set.
void InlineTextView::setVerbatim(const QString& text) {
    source_ = text;
    markdown_ = false;
    plain_ = false;
    verbatim_ = true;
    StyledText styled;
    QTextCharFormat code;
    StyledText::markAsCode(code);
    styled.append(text, code);
    styled_ = std::move(styled);
    unmarked_ = styled_;
    marks_.clear();
    render();
}

// With all three flags off, the text counts as ready styled: a design change renders it again as
// it is, and highlights do not apply.
void InlineTextView::setStyledText(StyledText text) {
    markdown_ = false;
    plain_ = false;
    verbatim_ = false;
    styled_ = std::move(text);
    unmarked_ = styled_;
    marks_.clear();
    render();
}

void InlineTextView::appendPlainText(const QString& text) {
    if (text.isEmpty()) return;
    static const QString none;
    const QString& shown = styled_.runs.empty() ? none : styled_.runs.back().text;
    const bool endsInBreak = !shown.isEmpty() && (shown.back() == u'\n' || shown.back() == u'\r');
    // The quick way below only continues the last line of styled text. A line break in the new
    // text or just before it needs a full render, as does text from another setter, which first
    // turns into plain text as shown and loses its formats. Later appends to it can then be quick.
    if (markdown_ || plain_ || verbatim_ || endsInBreak || text.contains(u'\n') || text.contains(u'\r')) {
        StyledText whole = markdown_ || plain_ || verbatim_ ? StyledText::plain(toPlainText()) : styled_;
        whole.append(text);
        return setStyledText(std::move(whole));
    }
    styled_.append(text);
    // Both copies must grow together with the document, or the next render() would lose the
    // appended text.
    unmarked_.append(text);
    // The wrapping rule looks at the word that the new text continues, and at the new text.
    if (look_.wraps && document_->defaultTextOption().wrapMode() != QTextOption::WrapAnywhere) {
        qsizetype word = 0;
        for (qsizetype i = shown.size() - 1; i >= 0 && !shown[i].isSpace() && word <= kLongestWrappedWord;
             --i)
            ++word;
        for (QChar c : text) {
            word = c.isSpace() ? 0 : word + 1;
            if (word > kLongestWrappedWord) return render();
        }
    }
    QTextCursor cursor(document_);
    cursor.movePosition(QTextCursor::End);
    // The explicit base format keeps text appended after a link from becoming part of it. Unlike
    // render(), this way does not reset the selection or the focused link.
    cursor.insertText(text, baseFormat());
    finishChange();
}

void InlineTextView::setHighlight(const QString& highlight) {
    if (!(markdown_ || plain_) || highlight == highlight_) return;
    highlight_ = highlight;
    // The document holds no marks, so a repaint is enough, and even that is skipped when the new
    // highlight covers the same ranges.
    const auto before = marks_;
    applyMarks();
    if (marks_ != before) update();
}

QString InlineTextView::toPlainText() const {
    // The raw text is used because QTextDocument::toPlainText() would turn non-breaking spaces
    // into ordinary ones.
    return withLineFeeds(document_->toRawText());
}

void InlineTextView::render() {
    const SVTheme& theme = design_.theme();
    const QFont font = baseFont();
    // Selection and focused link refer to positions and indexes in the old text, so both go before
    // the document is emptied.
    selection_.reset();
    focusedLink_ = -1;
    document_->clear();
    document_->setDefaultFont(font);
    QTextOption option = document_->defaultTextOption();
    option.setWrapMode(!look_.wraps                 ? QTextOption::NoWrap
                       : holdsVeryLongWord(styled_) ? QTextOption::WrapAnywhere
                                                    : QTextOption::WrapAtWordBoundaryOrAnywhere);
    document_->setDefaultTextOption(option);
    // A text width of -1 means no limit, so each line keeps its natural length.
    if (!look_.wraps) document_->setTextWidth(-1);

    QTextCursor cursor(document_);
    QTextBlockFormat block;
    if (look_.lineSpacing > 0) block.setLineHeight(look_.lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    const QTextCharFormat base = baseFormat();
    QTextCharFormat code;
    code.setFontFamilies({Typography::monospaced(font.pixelSize()).family()});
    QTextCharFormat link;
    link.setForeground(theme.textAccent);
    link.setFontUnderline(true);
    // The unmarked text goes in, which leaves the marks to paintEvent().
    unmarked_.insertInto(cursor, base, code, link);

    links_.clear();
    for (QTextBlock b = document_->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.charFormat().isAnchor()) continue;
            const QString href = f.charFormat().anchorHref();
            // A format change splits a link into several fragments. Those that touch and share an
            // address are joined, so "see docs" with a bold "docs" at 10–14 and 14–18 is one link
            // 10–18 and one stop for the Tab key.
            if (!links_.empty() && links_.back().end == f.position() && links_.back().href == href) {
                links_.back().end += f.length();
            } else {
                links_.push_back({f.position(), f.position() + f.length(), href});
            }
        }
    }
    // Without links the Tab key has nothing to stop at, so only a click gives focus. Mouse
    // tracking is needed just for the hand cursor over links.
    setFocusPolicy(links_.empty() ? Qt::ClickFocus : Qt::StrongFocus);
    setMouseTracking(!links_.empty());
    finishChange();
}

QTextCharFormat InlineTextView::baseFormat() const {
    QTextCharFormat base;
    base.setFont(baseFont());
    base.setForeground(design_.theme().*look_.color);
    return base;
}

void InlineTextView::finishChange() {
    // Heights measured for the old text or font are no longer valid, and sizeHint() would
    // otherwise still answer with them.
    heights_.clear();
    if (!look_.wraps) resize(sizeHint());  // unwrapped text is as large as it is
    updateGeometry();
    update();
}

// Setting a width lays the whole text out again, so an unchanged width is skipped. Text that does
// not wrap keeps its unlimited width.
void InlineTextView::layOutAt(int width) const {
    if (look_.wraps && document_->textWidth() != width) document_->setTextWidth(width);
}

int InlineTextView::heightForWidth(int width) const {
    // Layouts may ask with 0 or a negative width, and -1 would mean "no limit" to the document.
    width = std::max(width, 1);
    if (auto it = heights_.find(width); it != heights_.end()) return it->second;
    layOutAt(width);
    const int height = static_cast<int>(std::ceil(document_->size().height()));
    // Keeps the cache small: it holds at most nine widths and starts afresh when a tenth is
    // measured.
    if (heights_.size() > 8) heights_.clear();
    heights_.emplace(width, height);
    return height;
}

QSize InlineTextView::sizeHint() const {
    if (!look_.wraps) {
        const QSizeF size = document_->size();
        // Rounded up, as a fraction cut off would clip the last character or line.
        return QSize(static_cast<int>(std::ceil(document_->idealWidth())),
                     static_cast<int>(std::ceil(size.height())));
    }
    // Layouts ask for the size hint while they are being built; laying the text out for it
    // would cost a layout at a width the text may never have. So the last measured height
    // answers, or else an estimate from the length of the text (layouts use heightForWidth for
    // the real height).
    const int width = QWidget::width() > 40 ? QWidget::width() : 560;
    if (auto it = heights_.find(width); it != heights_.end()) return QSize(width, it->second);
    if (!heights_.empty()) return QSize(heights_.begin()->first, heights_.begin()->second);
    const QFontMetrics metrics(baseFont());
    const qsizetype characters = document_->characterCount();
    // A rough count: 400 characters averaging 7 pixels at a width of 560 give 2800 / 560 = 5, plus
    // 1, so 6 lines. The added line keeps the hint above zero for empty text.
    const int lines = 1 + static_cast<int>(characters * metrics.averageCharWidth() / width);
    return QSize(width, lines * (metrics.lineSpacing() + static_cast<int>(look_.lineSpacing)));
}

QSize InlineTextView::minimumSizeHint() const {
    if (!look_.wraps) return sizeHint();
    // Wrapped text can shrink to a narrow column one line high; heightForWidth() supplies the
    // height it really needs.
    return QSize(40, QFontMetrics(baseFont()).height());
}

void InlineTextView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (look_.wraps) layOutAt(width());
}

void InlineTextView::paintEvent(QPaintEvent* event) {
    // heightForWidth() may have measured at another width since the last resize, and painting then
    // would show lines broken for that width.
    layOutAt(width());
    const SVTheme& theme = design_.theme();
    QPainter painter(this);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = event->rect();
    context.palette = palette();
    context.palette.setColor(QPalette::Text, theme.*look_.color);
    // Marks come first, then the focused link, then the user's selection, so that where they
    // overlap the later one is painted on top.
    for (const auto& [begin, end] : marks_) {
        QAbstractTextDocumentLayout::Selection mark;
        mark.cursor = QTextCursor(document_);
        mark.cursor.setPosition(begin);
        mark.cursor.setPosition(end, QTextCursor::KeepAnchor);
        mark.format.setBackground(MarkdownInline::highlightColor());
        context.selections.append(mark);
    }
    if (hasFocus() && focusedLink_ >= 0 && focusedLink_ < static_cast<int>(links_.size())) {
        QAbstractTextDocumentLayout::Selection focused;
        focused.cursor = QTextCursor(document_);
        focused.cursor.setPosition(links_[focusedLink_].start);
        focused.cursor.setPosition(links_[focusedLink_].end, QTextCursor::KeepAnchor);
        focused.format.setBackground(theme.accentBlueLight);
        context.selections.append(focused);
    }
    if (selection_ && selection_->hasSelection()) {
        QAbstractTextDocumentLayout::Selection selected;
        selected.cursor = *selection_;
        selected.format.setBackground(theme.accentBlue);
        selected.format.setForeground(QColor(Qt::white));
        context.selections.append(selected);
    }
    document_->documentLayout()->draw(&painter, context);
}

int InlineTextView::positionAt(const QPointF& point) const {
    // The fuzzy test gives the nearest position for points beside or below the text, which lets a
    // drag run past the end of a line.
    const int position = document_->documentLayout()->hitTest(point, Qt::FuzzyHit);
    return position < 0 ? 0 : position;
}

// Matches only a point on the link's own text, and returns an empty string elsewhere.
QString InlineTextView::linkAt(const QPoint& pos) const {
    return document_->documentLayout()->anchorAt(pos);
}

// Gives a point just inside the character: one pixel right of its leading edge and halfway down
// its line. The position must lie within the document, since an invalid block has no layout; it is
// made relative to its block, so 12 in a block starting at 10 is looked up as 2.
QPoint InlineTextView::pointOfCharacter(int position) const {
    layOutAt(width());
    const QTextBlock block = document_->findBlock(position);
    const QTextLayout* layout = block.layout();
    const int inBlock = position - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    const QRectF blockRect = document_->documentLayout()->blockBoundingRect(block);
    const qreal x = line.cursorToX(inBlock);
    return QPoint(static_cast<int>(std::ceil(x + blockRect.left())) + 1,
                  static_cast<int>(blockRect.top() + line.y() + line.height() / 2));
}

void InlineTextView::selectAll() {
    selection_ = std::make_unique<QTextCursor>(document_);
    selection_->select(QTextCursor::Document);
    update();
}

void InlineTextView::clearSelection() {
    selection_.reset();
    update();
}

QStringList InlineTextView::selectedStrings() const {
    if (!selection_ || !selection_->hasSelection()) return {};
    // The list holds one string at most, and selectedText() separates paragraphs by U+2029, hence
    // the conversion.
    return {withLineFeeds(selection_->selectedText())};
}

void InlineTextView::copySelection(bool toSelectionClipboard) const {
    const QStringList selected = selectedStrings();
    // Copying with nothing selected leaves the clipboard as it was.
    if (selected.isEmpty()) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (toSelectionClipboard) {
        // Only some platforms, such as X11, have this second clipboard, which is filled by
        // selecting alone.
        if (clipboard->supportsSelection()) clipboard->setText(selected.front(), QClipboard::Selection);
    } else {
        clipboard->setText(selected.front());
    }
}

void InlineTextView::followLink(const QString& href) {
    // Without a handler the link does nothing.
    if (linkHandler_) linkHandler_(QUrl(href));
}

void InlineTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    layOutAt(width());
    const int position = positionAt(event->position());
    pressedLink_ = linkAt(event->position().toPoint());
    // A plain press starts a new, empty selection at the pointer; with Shift the old anchor stays
    // and the selection is stretched to it.
    if (!(event->modifiers() & Qt::ShiftModifier) || !selection_) {
        selection_ = std::make_unique<QTextCursor>(document_);
        selection_->setPosition(position);
    } else {
        selection_->setPosition(position, QTextCursor::KeepAnchor);
    }
    dragging_ = true;
    update();
}

void InlineTextView::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton) && selection_) {
        selection_->setPosition(positionAt(event->position()), QTextCursor::KeepAnchor);
        update();
        return;
    }
    // Reached only when no drag is under way, so the cursor shape does not flicker while text is
    // being selected.
    setCursor(linkAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void InlineTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    const bool selected = selection_ && selection_->hasSelection();
    if (selected) copySelection(true);
    const QString link = std::exchange(pressedLink_, QString());
    // A link is followed only if press and release hit the same address and no text was selected,
    // so dragging across a link just selects it.
    if (!selected && !link.isEmpty() && linkAt(event->position().toPoint()) == link) followLink(link);
}

void InlineTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    selection_ = std::make_unique<QTextCursor>(document_);
    selection_->setPosition(positionAt(event->position()));
    selection_->select(QTextCursor::WordUnderCursor);
    // Cleared so that the release ending the double click follows no link. dragging_ is not set
    // here, so moving the mouse before that release leaves the selected word as it is.
    pressedLink_.clear();
    copySelection(true);
    update();
}

void InlineTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection(false);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool activate =
        event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space;
    // Only a link reached by keyboard can be activated; with none focused, these keys go on to the
    // default handling.
    if (activate && focusedLink_ >= 0 && focusedLink_ < static_cast<int>(links_.size())) {
        followLink(links_[focusedLink_].href);
        return;
    }
    QWidget::keyPressEvent(event);
}

void InlineTextView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (links_.empty()) return;
    // Tab enters at the first link and Shift+Tab at the last; a click leaves the focused link
    // unchanged.
    if (event->reason() == Qt::TabFocusReason) focusedLink_ = 0;
    if (event->reason() == Qt::BacktabFocusReason) focusedLink_ = static_cast<int>(links_.size()) - 1;
    update();
}

void InlineTextView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // An open context menu or a switch to another window also takes the focus; the selection must
    // survive that, or the menu's "Copy" would find nothing to copy.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
    focusedLink_ = -1;
    selection_.reset();
    update();
}

// Steps through the links before leaving the view: with three links, Tab goes 0, 1, 2 and then on
// to the next widget. After a click the index is -1, so Tab goes to the first link and Shift+Tab
// leaves at once.
bool InlineTextView::focusNextPrevChild(bool next) {
    if (hasFocus() && !links_.empty()) {
        const int to = focusedLink_ + (next ? 1 : -1);
        if (to >= 0 && to < static_cast<int>(links_.size())) {
            focusedLink_ = to;
            update();
            return true;
        }
    }
    return QWidget::focusNextPrevChild(next);
}

void InlineTextView::setSelectionMenuBuilder(SelectionMenuBuilder builder) {
    menuBuilder_ = std::move(builder);
}

std::unique_ptr<QMenu> InlineTextView::createContextMenuAt(const QPoint&) {
    auto menu = std::make_unique<QMenu>(this);
    // A builder replaces the standard entries altogether and gets the selected text, or an empty
    // list.
    if (menuBuilder_) {
        menuBuilder_(*menu, selectedStrings());
        return menu;
    }
    QAction* copy = menu->addAction(tr("Copy"), this, [this] { copySelection(false); });
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!selectedStrings().isEmpty());
    QAction* all = menu->addAction(tr("Select All"), this, [this] { selectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    return menu;
}

void InlineTextView::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu = createContextMenuAt(event->pos());
    // A builder that adds nothing suppresses the menu. exec() returns only once the menu is
    // closed, so the local owner keeps it alive long enough.
    if (menu && !menu->actions().isEmpty()) menu->exec(event->globalPos());
}

}  // namespace kelvra
