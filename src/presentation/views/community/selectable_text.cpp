/*
 * Shows selectable plain text in a field whose height follows its wrapped text. Text, size and
 * font changes all end in fitHeight(), which lays the document out at the viewport's width and
 * fixes the widget's height to the result. Layouts ask through heightForWidth(), which keeps its
 * last answer until the text or font changes.
 */
#include "presentation/views/community/selectable_text.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <cmath>

namespace kelvra {

SelectableText::SelectableText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::ClickFocus);
    setText(text);
}

void SelectableText::setText(const QString& text) {
    if (toPlainText() == text) return;
    cachedWidth_ = -1;
    setPlainText(text);
    fitHeight();
}

int SelectableText::heightForWidth(int width) const {
    // Valid for one width only; setText() and a font change reset it to -1.
    if (width == cachedWidth_) return cachedHeight_;
    // The document's own layout at that width: the field lays its text out at the width it gets.
    auto* doc = const_cast<QTextDocument*>(document());
    // A negative text width would turn wrapping off, so the least is 1.
    doc->setTextWidth(std::max(1, width));
    cachedWidth_ = width;
    // Rounded up so the last line keeps its fraction of a pixel: 40.2 gives 41.
    cachedHeight_ = static_cast<int>(std::ceil(doc->size().height()));
    return cachedHeight_;
}

QSize SelectableText::sizeHint() const {
    const int w = std::max(width(), 80);
    return QSize(w, heightForWidth(w));
}

QSize SelectableText::minimumSizeHint() const {
    return QSize(40, sizeHint().height());
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fitHeight();
}

void SelectableText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        cachedWidth_ = -1;
        fitHeight();
    }
}

void SelectableText::fitHeight() {
    document()->setTextWidth(viewport()->width());
    const int height = static_cast<int>(std::ceil(document()->size().height()));
    // setFixedHeight() can resize the widget and so re-enter here through resizeEvent(); the test
    // ends that loop once the height is settled.
    if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
    verticalScrollBar()->setValue(0);
}

}  // namespace kelvra
