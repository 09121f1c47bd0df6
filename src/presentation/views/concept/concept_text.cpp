/*
 * Text rules behind the explanation editor, the chat's labels and quote expansion, kept free of
 * widgets. Formatting runs in one line: applyFormat() asks formatTarget() for a valid range,
 * rewrites that piece and leaves the rest as it was. QuoteOffer below is the one part with state:
 * it remembers the last clipboard change it looked at and the quote on offer.
 */
#include "presentation/views/concept/concept_text.h"

#include <algorithm>

#include "presentation/views/concept/text_clipboard.h"

namespace kelvra::concept_text {

Range formatTarget(const QString& text, Range selection) {
    const qint64 size = text.size();
    const Range whole{0, size};
    if (selection.length < 1) return whole;
    // The length is cut to what remains after start, which also avoids overflow in location plus
    // length. In a text of 10, location 8 with length 5 gives {8, 2}; location 12 clamps to 10,
    // leaves nothing and falls back to the whole text.
    const qint64 start = std::clamp<qint64>(selection.location, 0, size);
    const qint64 end = start + std::min<qint64>(selection.length, size - start);
    if (end <= start) return whole;
    return {start, end - start};
}

namespace {

// Empty lines get a marker too, so "a", an empty line and "b" become three items.
QString listed(const QString& target) {
    QStringList lines = target.split(QLatin1Char('\n'));
    for (QString& line : lines) line.prepend(QStringLiteral("- "));
    return lines.join(QLatin1Char('\n'));
}

QString formatted(const QString& target, Format format) {
    switch (format) {
        case Format::bold:
            return QStringLiteral("**") + target + QStringLiteral("**");
        case Format::italic:
            return QLatin1Char('*') + target + QLatin1Char('*');
        case Format::heading:
            // Works as a toggle on the start of the target: "Title" becomes "## Title", and a
            // second use gives "Title" back.
            return target.startsWith(QStringLiteral("## ")) ? target.mid(3) : QStringLiteral("## ") + target;
        case Format::clearFormatting:
            return stripMarkdown(target);
        case Format::list:
            return listed(target);
    }
    return target;
}

}  // namespace

QString applyFormat(const QString& text, Range selection, Format format) {
    const Range target = formatTarget(text, selection);
    QString result = text;
    result.replace(target.location, target.length,
                   formatted(text.mid(target.location, target.length), format));
    return result;
}

QString stripMarkdown(QString text) {
    // Longer heading markers go first: removing "## " before "### " would turn "### A" into "#A".
    // Markers are removed wherever they occur, not just at line starts.
    for (const char* marker : {"**", "__", "*", "_", "`", "### ", "## ", "- "})
        text.remove(QLatin1String(marker));
    return text;
}

int wordCount(const QString& text) {
    return static_cast<int>(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

QString costLine(double costUsd) {
    // QString::number always writes the C locale's digits and full stop.
    return QStringLiteral("est. $") + QString::number(costUsd, 'f', 4);
}

QString skillsHeaderText(bool panelOpen, std::size_t attached) {
    if (panelOpen) return QStringLiteral("Skills ▴");
    if (attached == 0) return QStringLiteral("Skills");
    return QStringLiteral("Skills (%1)").arg(attached);
}

QString quoteOfSelection(const QStringList& selected) {
    return selected.join(QLatin1Char(' ')).trimmed();
}

// The empty quote is tested first, so it gives no menu even on a flagged concept. An unknown state
// counts as not flagged.
QuoteMenu quoteMenuFor(const QString& trimmedQuote, std::optional<NodeState> conceptState) {
    if (trimmedQuote.isEmpty()) return QuoteMenu::nothing;
    if (conceptState == NodeState::flagged) return QuoteMenu::flaggedNotice;
    return QuoteMenu::expand;
}

bool explanationContains(const std::optional<std::string>& explanation, const QString& quote) {
    // QString::contains() finds an empty string in any text, so an empty quote must be refused
    // here.
    if (quote.isEmpty() || !explanation) return false;
    return QString::fromStdString(*explanation).contains(quote, Qt::CaseSensitive);
}

}  // namespace kelvra::concept_text

namespace kelvra {

bool QuoteOffer::check(const std::optional<std::string>& explanation) {
    const std::uint64_t count = clipboard_.changeCount();
    // Each clipboard change is judged once, and the text is read only when the count has moved.
    if (count == seenChange_) return false;
    seenChange_ = count;
    const QString copied = clipboard_.text().trimmed();
    std::optional<QString> next;
    if (concept_text::explanationContains(explanation, copied)) next = copied;
    if (next == offered_) return false;
    offered_ = std::move(next);
    return true;
}

std::optional<QString> QuoteOffer::take() {
    std::optional<QString> quote = std::move(offered_);
    // A moved-from optional still holds a value, so without the reset an emptied quote would stay
    // on offer.
    offered_.reset();
    return quote;
}

bool QuoteOffer::conceptChanged() {
    if (!offered_) return false;
    // seenChange_ is kept, so the same copy is not offered again on the next concept.
    offered_.reset();
    return true;
}

}  // namespace kelvra
