/*
 * Hosts a plain-text edit and, under it, a find bar that stays hidden until asked for, and turns
 * the edit's raw signals into ones a caller can act on. User input reaches onTextChanged and
 * onCursorMoved, which compare it with the last reported state and emit only on a real difference.
 * Text from the caller enters through setText, which raises a flag so that the same handler keeps
 * quiet. The find field, its buttons and its typing handler all end in findNext, which works on
 * the edit's own cursor, so a match is simply the selection.
 */
#include "presentation/views/richtext/markdown_editor_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/richtext/markdown_syntax_highlighter.h"

namespace kelvra {

namespace {

// The editor's text view: whatever is pasted or dropped arrives as its plain text.
class PlainMarkdownEdit : public QPlainTextEdit {
public:
    explicit PlainMarkdownEdit(QWidget* parent) : QPlainTextEdit(parent) {
        setViewportMargins(6, 8, 6, 8);  // the text's inset from the edges
    }

protected:
    // Content without a text form, such as a bare image, is refused here.
    bool canInsertFromMimeData(const QMimeData* source) const override { return source->hasText(); }
    void insertFromMimeData(const QMimeData* source) override {
        if (source->hasText()) insertPlainText(source->text());
    }
};

// The find field: Return finds the next match, Shift+Return the previous, Escape closes.
class FindField : public QLineEdit {
public:
    FindField(MarkdownEditorView* editor, QWidget* parent) : QLineEdit(parent), editor_(editor) {}

protected:
    // Accepting the override tells Qt to deliver the key as an ordinary press, which then reaches
    // keyPressEvent below.
    bool event(QEvent* event) override {
        // Escape closes the bar, not the window around the editor (whose shortcut would take it).
        if (event->type() == QEvent::ShortcutOverride &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Key_Enter is the keypad's key. Returning without the base class keeps the line edit from
        // handling the press as well.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            editor_->findNext(event->modifiers() & Qt::ShiftModifier);
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            editor_->hideFindBar();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    MarkdownEditorView* editor_;
};

// The system font of 13.5 points as this application sizes text (one point per logical pixel).
QFont editorFont() {
    QFont font = QApplication::font();
    // 13.5 * 72 / 96 gives 10.125 points, which is 13.5 pixels at 96 dots per inch.
    font.setPointSizeF(13.5 * 72.0 / 96.0);
    return font;
}

}  // namespace

// `design` is kept by reference and read again whenever the appearance changes, so it must outlive
// this view.
MarkdownEditorView::MarkdownEditorView(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent), design_(design) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    editor_ = new PlainMarkdownEdit(this);
    editor_->setObjectName(QStringLiteral("markdown-editor"));
    editor_->setAccessibleName(tr("Markdown source"));
    editor_->setUndoRedoEnabled(true);
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setFont(editorFont());
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->document()->setDocumentMargin(0);
    // The margin is recorded as a step of the document's undo; no edit of the user's.
    editor_->document()->clearUndoRedoStacks();
    // With the transparent base colour set below, this lets the background behind the editor show
    // through.
    editor_->viewport()->setAutoFillBackground(false);
    layout->addWidget(editor_, 1);

    highlighter_ = new MarkdownSyntaxHighlighter(editor_->document(), design_.darkAppearance());
    // Has to run before the next line, since it creates findBar_.
    buildFindBar();
    layout->addWidget(findBar_);

    connect(editor_, &QPlainTextEdit::textChanged, this, &MarkdownEditorView::onTextChanged);
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, &MarkdownEditorView::onCursorMoved);
    // Both signals lead to one handler because a selection can change while the caret stays put;
    // the handler drops the repeats.
    connect(editor_, &QPlainTextEdit::selectionChanged, this, &MarkdownEditorView::onCursorMoved);

    followDesignEnvironment(design_, this, [this] {
        const SVTheme& theme = design_.theme();
        QPalette p = editor_->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, theme.textPrimary);
        p.setColor(QPalette::Highlight, theme.accentBlue);
        p.setColor(QPalette::HighlightedText, QColor(Qt::white));
        editor_->setPalette(p);
        highlighter_->setDark(design_.darkAppearance());
    });
}

bool MarkdownEditorView::event(QEvent* event) {
    // Ctrl+F anywhere in the editor is its find bar's, before a window's shortcut on the same
    // keys (the application's Search) can take it; the press then arrives at keyPressEvent.
    if (event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Find)) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Ctrl+F gets here after the child that has the focus leaves the press unhandled and Qt passes it
// up to the parent.
void MarkdownEditorView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Find)) {
        showFindBar();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MarkdownEditorView::buildFindBar() {
    findBar_ = new QWidget(this);
    findBar_->setObjectName(QStringLiteral("markdown-editor-find-bar"));
    auto* column = new QVBoxLayout(findBar_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Divider(design_, findBar_));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(6);
    column->addLayout(row);
    findField_ = new FindField(this, findBar_);
    findField_->setObjectName(QStringLiteral("markdown-editor-find-field"));
    findField_->setPlaceholderText(tr("Find"));
    findField_->setAccessibleName(tr("Find"));
    findField_->setClearButtonEnabled(true);
    findStatus_ = new ThemedLabel(design_, tr("Not found"), TypographyToken::caption, &SVTheme::textSecondary,
                                  findBar_);
    findStatus_->setObjectName(QStringLiteral("markdown-editor-find-status"));
    // Hidden on its own account, so showing the bar does not bring it up; only findNext makes it
    // visible.
    findStatus_->hide();
    auto* previous = new SVButton(
        design_, QStringLiteral("chevron.up"), tr("Previous match"), SVButton::Style::icon,
        [this] { findNext(true); }, findBar_);
    previous->setObjectName(QStringLiteral("markdown-editor-find-previous"));
    auto* next = new SVButton(
        design_, QStringLiteral("chevron.down"), tr("Next match"), SVButton::Style::icon,
        [this] { findNext(false); }, findBar_);
    next->setObjectName(QStringLiteral("markdown-editor-find-next"));
    auto* done = new SVButton(
        design_, tr("Done"), SVButton::Style::secondary, [this] { hideFindBar(); }, findBar_);
    done->setObjectName(QStringLiteral("markdown-editor-find-done"));
    row->addWidget(findField_, 1);
    row->addWidget(findStatus_);
    row->addWidget(previous);
    row->addWidget(next);
    row->addWidget(done);
    // textEdited fires for the user's typing only, not for text set by code.
    connect(findField_, &QLineEdit::textEdited, this, [this] {
        // Typing searches again from the start of the current match; without a match the
        // selection stays where it was.
        const QTextCursor before = editor_->textCursor();
        QTextCursor from = before;
        // Drops the selection but keeps its start. With "ab" selected at 5 to 7, typing "c"
        // searches from 5 and can select "abc" there; searching from 7 would skip it.
        from.setPosition(before.selectionStart());
        editor_->setTextCursor(from);
        if (!findNext(false)) editor_->setTextCursor(before);
    });
    findBar_->hide();
}

// Selecting the old term lets typing replace it at once, while Return searches for it again.
void MarkdownEditorView::showFindBar() {
    findBar_->show();
    findField_->setFocus(Qt::ShortcutFocusReason);
    findField_->selectAll();
}

// The term stays in the field for the next time the bar is shown. The focus goes back to the
// editor, where the last match is still selected.
void MarkdownEditorView::hideFindBar() {
    findBar_->hide();
    findStatus_->hide();
    editor_->setFocus(Qt::OtherFocusReason);
}

// Searches from the editor's cursor, then once more from the far end if nothing was found. An
// empty term counts as no match but shows no "Not found".
bool MarkdownEditorView::findNext(bool backwards) {
    const QString term = findField_->text();
    if (term.isEmpty()) {
        findStatus_->hide();
        return false;
    }
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = editor_->find(term, flags);
    if (!found) {
        // The second search needs the cursor moved to the start (or the end when going backwards).
        // If it fails too, the saved cursor goes back, so a failed search leaves caret and
        // selection alone.
        const QTextCursor before = editor_->textCursor();
        QTextCursor wrapped(editor_->document());
        wrapped.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
        editor_->setTextCursor(wrapped);
        found = editor_->find(term, flags);
        if (!found) editor_->setTextCursor(before);
    }
    findStatus_->setVisible(!found);
    return found;
}

// Replaces the content through a cursor, not through the edit's own setPlainText, which would
// clear the undo history. The edit block joins the removal and the insertion, so one undo brings
// the old text back.
void MarkdownEditorView::setText(const QString& text) {
    if (text == editor_->toPlainText()) return;
    // Must be set before the insertion, because textChanged arrives while the document is being
    // edited.
    applyingOutside_ = true;
    QTextCursor all(editor_->document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.insertText(text);
    all.endEditBlock();
    // Records the new text as known, so a later textChanged caused by colouring alone finds no
    // difference and emits nothing.
    lastText_ = text;
    applyingOutside_ = false;
}

QString MarkdownEditorView::text() const {
    return editor_->toPlainText();
}

// Qt also emits textChanged when only formats change, as the highlighter does, hence the
// comparison with lastText_.
void MarkdownEditorView::onTextChanged() {
    if (applyingOutside_) return;
    QString now = editor_->toPlainText();
    if (now == lastText_) return;  // formats changed, the text did not
    // Stored before the signals go out, so a listener that calls back into the editor meets
    // up-to-date state.
    lastText_ = now;
    emit textEdited(now);
    emit changed();
}

void MarkdownEditorView::onCursorMoved() {
    const QTextCursor c = editor_->textCursor();
    // Start and end are in order whichever way the user dragged: a selection from 9 back to 4 is
    // reported as location 4, length 5. A bare caret has length 0. The fields begin at -1, which
    // no real position equals, so the first report always goes out.
    const int location = c.selectionStart();
    const int length = c.selectionEnd() - location;
    if (location == lastLocation_ && length == lastLength_) return;
    lastLocation_ = location;
    lastLength_ = length;
    emit selectionChanged(location, length);
}

}  // namespace kelvra
