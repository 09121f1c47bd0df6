#pragma once

#include <QTextBrowser>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "presentation/design/sv_theme.h"
#include "presentation/design/typography.h"
#include "presentation/richtext/styled_text.h"

class QMenu;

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
// a code block. It is as tall as its text wrapped at its width (code does not wrap: it scrolls
// sideways). Text goes in as runs of characters, never as HTML. Colours follow the design
// environment.
class InlineTextView : public QTextBrowser {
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

    // Inline Markdown, converted with its fallback chain; the highlight marks the term.
    void setMarkdown(const QString& text, const QString& highlight = {});
    // Text shown exactly as it stands (code), never highlighted.
    void setVerbatim(const QString& text);
    // Runs made elsewhere (the chat bubble's plain text with its highlight).
    void setStyledText(StyledText text);
    // A new term for Markdown content; verbatim content is never highlighted.
    void setHighlight(const QString& highlight);

    const StyledText& styledText() const { return styled_; }
    bool isVerbatim() const { return verbatim_; }

    void setSelectionMenuBuilder(SelectionMenuBuilder builder);
    bool hasSelectionMenu() const { return static_cast<bool>(menuBuilder_); }
    // The selected text (line breaks as line feeds), or nothing.
    QStringList selectedStrings() const;
    // The menu a right click at `pos` opens: the selection menu when a builder is set, else the
    // standard one (copy, select all).
    std::unique_ptr<QMenu> createContextMenuAt(const QPoint& pos);

    void setLinkHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    QFont baseFont() const;
    int documentHeight(int width) const;

    const DesignEnvironment& design_;
    Look look_;
    QString source_;
    QString highlight_;
    bool verbatim_ = false;
    bool markdown_ = false;
    StyledText styled_;
    SelectionMenuBuilder menuBuilder_;
    LinkHandler linkHandler_ = openWebLink;
    mutable std::map<int, int> heights_;  // height of the text at a width, since the last change
};

}  // namespace kelvra
