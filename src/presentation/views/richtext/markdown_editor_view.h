#pragma once

#include <QPlainTextEdit>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace kelvra {

class DesignEnvironment;
class MarkdownSyntaxHighlighter;

// The plain-text editor of Markdown source: coloured by our own highlighter (light and dark
// rules), with undo and a find bar (Ctrl+F). Pasted rich text arrives as plain text; nothing
// substitutes quotes, dashes or text.
//
// The caller owns the text: it listens to `textEdited` (the new text, once per edit made in the
// editor) and `changed` (right after it), and pushes its own changes with `setText`. An equal
// text changes nothing; a different one replaces the content as one undoable step and emits
// neither signal. Highlighting only lays colours over the text: it never replaces the
// document's content, so the caret, the selection and the undo history survive it.
class MarkdownEditorView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownEditorView(const DesignEnvironment& design, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

    QPlainTextEdit* editor() const { return editor_; }
    MarkdownSyntaxHighlighter* highlighter() const { return highlighter_; }
    QWidget* findBar() const { return findBar_; }

    void showFindBar();
    void hideFindBar();
    // Selects the next (or previous) match of the find field's text, wrapping around; false
    // when there is none.
    bool findNext(bool backwards = false);

signals:
    void textEdited(const QString& text);
    void changed();
    // The selected range in UTF-16 code units (location, length), on every caret move.
    void selectionChanged(int location, int length);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onTextChanged();
    void onCursorMoved();
    void buildFindBar();

    const DesignEnvironment& design_;
    QPlainTextEdit* editor_ = nullptr;
    MarkdownSyntaxHighlighter* highlighter_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* findStatus_ = nullptr;
    QString lastText_;
    bool applyingOutside_ = false;
    int lastLocation_ = -1;
    int lastLength_ = -1;
};

}  // namespace kelvra
