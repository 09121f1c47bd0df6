#pragma once

#include <QTextDocument>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "presentation/design/sv_theme.h"
#include "presentation/design/typography.h"
#include "presentation/richtext/styled_text.h"

class QMenu;
class QTextCursor;

namespace kelvra {

class DesignEnvironment;

// Fills the menu shown for selected text; `selections` holds the selected strings (none when
// nothing is selected).
using SelectionMenuBuilder = std::function<void(QMenu& menu, const QStringList& selections)>;
// Acts on a clicked link.
using LinkHandler = std::function<void(const QUrl&)>;

// Opens a link in the user's browser when its scheme is http or https; any other link is
// ignored. The default link handler of the text views.
void openWebLink(const QUrl& url);

// One read-only, selectable piece of styled text: a heading, a paragraph, a list item, a quote,
// a code block. A light widget that lays out and paints a text document of its own (a text view
// has dozens of them): as tall as its text wrapped at its width, or as wide as its longest line
// when it does not wrap. Text goes in as runs of characters, never as HTML; colours follow the
// design environment.
//
// Mouse: drag or double-click to select, click a link to follow it. Keyboard: Ctrl+C copies,
// Ctrl+A selects all; an element with links takes the focus and Tab moves from link to link,
// Return or Space follows the focused one.
class InlineTextView : public QWidget {
    Q_OBJECT
public:
    struct Look {
        // A text style, or else a font of its own size (headings, code). Both grow with the
        // accessibility text scale, so headings and code never fall behind the body text.
        std::optional<TypographyToken> token;
        QFont fixedFont;
        ThemeColor color = &SVTheme::textPrimary;
        qreal lineSpacing = 0;  // extra pixels between lines
        bool wraps = true;
    };

    InlineTextView(const DesignEnvironment& design, Look look, QWidget* parent = nullptr);
    ~InlineTextView() override;

    // Inline Markdown, converted with its fallback chain; the highlight marks the term.
    void setMarkdown(const QString& text, const QString& highlight = {});
    // Text shown exactly as it stands (code), never highlighted.
    void setVerbatim(const QString& text);
    // Runs made elsewhere (the chat bubble's plain text with its highlight).
    void setStyledText(StyledText text);
    // Text shown exactly as typed (no Markdown), with the highlight marking the term.
    void setPlainText(const QString& text, const QString& highlight = {});
    // Adds plain text at the end, in the look's own format: only the new characters are laid
    // in (a text shown word by word). Text with line breaks, or after a text that ends in one,
    // is set again whole.
    void appendPlainText(const QString& text);
    // A new term for Markdown or plain content; verbatim and styled content is never highlighted.
    // The marks are drawn over the laid-out text: a new term neither rebuilds nor re-lays it.
    void setHighlight(const QString& highlight);

    const StyledText& styledText() const { return styled_; }
    bool isVerbatim() const { return verbatim_; }
    bool wraps() const { return look_.wraps; }
    QString toPlainText() const;
    QTextDocument* document() const { return document_; }

    void selectAll();
    void clearSelection();
    // The selected text (line breaks as line feeds), or nothing.
    QStringList selectedStrings() const;

    void setSelectionMenuBuilder(SelectionMenuBuilder builder);
    bool hasSelectionMenu() const { return static_cast<bool>(menuBuilder_); }
    // The menu a right click at `pos` opens: the selection menu when a builder is set, else the
    // standard one (Copy, Select All).
    std::unique_ptr<QMenu> createContextMenuAt(const QPoint& pos);

    void setLinkHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }
    // The link address under `pos`, or an empty text.
    QString linkAt(const QPoint& pos) const;
    // Where the character at `position` is drawn (its line's middle), for tests and tools.
    QPoint pointOfCharacter(int position) const;

    bool hasHeightForWidth() const override { return look_.wraps; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Link {
        int start;
        int end;
        QString href;
    };

    void render();
    // styled_ and marks_ from unmarked_ and the highlight.
    void applyMarks();
    void finishChange();
    QTextCharFormat baseFormat() const;
    QFont baseFont() const;
    void layOutAt(int width) const;
    int positionAt(const QPointF& point) const;
    void copySelection(bool toSelectionClipboard) const;
    void followLink(const QString& href);

    const DesignEnvironment& design_;
    Look look_;
    QTextDocument* document_;
    QString source_;
    QString highlight_;
    bool verbatim_ = false;
    bool markdown_ = false;
    bool plain_ = false;
    // What the document holds: the content without the highlight, which is drawn over it.
    StyledText unmarked_;
    // The shown content with the highlight's runs (styledText()).
    StyledText styled_;
    // Where the highlight marks the document: [begin, end) positions.
    std::vector<std::pair<int, int>> marks_;
    std::vector<Link> links_;
    int focusedLink_ = -1;
    std::unique_ptr<QTextCursor> selection_;
    bool dragging_ = false;
    QString pressedLink_;
    SelectionMenuBuilder menuBuilder_;
    LinkHandler linkHandler_ = openWebLink;
    mutable std::map<int, int> heights_;  // height of the text at a width, since the last change
};

}  // namespace kelvra
