#pragma once

// The text rules of the Concept tab, apart from any widget: the explanation editor's formatting
// buttons and word count, the cost line, the offer of a copied quote, the selection menu's choice
// and the chat's skills header. Positions and lengths are UTF-16 code units, as the editor
// reports its selection.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "domain/entities/enums.h"

namespace kelvra {

class TextClipboard;

namespace concept_text {

// A selection of the editor: `length` units from `location`.
struct Range {
    qint64 location = 0;
    qint64 length = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

enum class Format { bold, italic, heading, clearFormatting, list };

// The part of `text` a formatting button works on: the whole text when nothing is selected,
// else the selection cut to the text. A selection kept from a longer text may reach past its
// end; what is left of it inside the text is used, and the whole text when nothing is left.
Range formatTarget(const QString& text, Range selection);

// `text` with its target (formatTarget) replaced by the formatted target:
// bold "**t**", italic "*t*", heading "## " put in front or taken off the start of the target,
// clear formatting stripMarkdown(t), list "- " in front of every line (empty ones too). Wrapping
// does not look for markers already there.
QString applyFormat(const QString& text, Range selection, Format format);

// Removes every "**", "__", "*", "_", "`", "### ", "## " and "- ", anywhere, in that order.
QString stripMarkdown(QString text);

// Words of the editor's count: the non-empty pieces between single spaces (line breaks and tabs
// do not separate words).
int wordCount(const QString& text);

// "est. $0.0123": four decimals with a full stop, whatever the locale.
QString costLine(double costUsd);

// The chat's skills toggle: "Skills ▴" while the panel is open, else "Skills" or "Skills (N)".
QString skillsHeaderText(bool panelOpen, std::size_t attached);

// What the selection menu of the explanation offers for a selection.
enum class QuoteMenu { nothing, flaggedNotice, expand };
// Joins the selected strings with single spaces and trims the result.
QString quoteOfSelection(const QStringList& selected);
// Nothing for an empty quote; the notice on a concept marked incorrect; else the expansion.
QuoteMenu quoteMenuFor(const QString& trimmedQuote, std::optional<NodeState> conceptState);

// Whether `quote` (trimmed, not empty) is part of the stored explanation, letter case and white
// space as they stand.
bool explanationContains(const std::optional<std::string>& explanation, const QString& quote);

}  // namespace concept_text

// The offer of a copied passage for quote expansion. Each check reads only the clipboard's
// change count; the text is read, trimmed and looked up in the explanation only when the count
// moved. A copy that is part of the explanation is offered; any other copy withdraws the offer.
// Taking the offer keeps the count, so the same copy is not offered again; a new copy is. The
// offer belongs to one concept: `conceptChanged` withdraws it.
class QuoteOffer {
public:
    explicit QuoteOffer(TextClipboard& clipboard) : clipboard_(clipboard) {}

    // Whether the offer changed.
    bool check(const std::optional<std::string>& explanation);
    const std::optional<QString>& offered() const { return offered_; }
    // Hands the offered quote out and withdraws the offer.
    std::optional<QString> take();
    // Whether the offer changed.
    bool conceptChanged();

private:
    TextClipboard& clipboard_;
    std::uint64_t seenChange_ = 0;
    std::optional<QString> offered_;
};

}  // namespace kelvra
