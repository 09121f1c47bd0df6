/*
 * Turns the line differences between a saved text and the current one into marked, coloured rows
 * of a read-only text widget. diffRows() converts the differ's output, setRows() stores the rows,
 * and rebuild() writes them into the document as one text block per row. The stored rows stay the
 * source of the document, so new colours need only another rebuild(), not another comparison.
 */
#include "presentation/views/detail_window/version_diff_view.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {
namespace {

constexpr double kFontSize = 11;
constexpr int kSidePadding = 8;

QString markOf(DiffLineType type) {
    switch (type) {
        case DiffLineType::added:
            return QStringLiteral("+");
        case DiffLineType::removed:
            // U+2212, the true minus sign, rather than the ASCII hyphen; code that compares marks
            // has to use the same character.
            return QStringLiteral("\u2212");
        case DiffLineType::same:
            break;
    }
    return QStringLiteral(" ");
}

}  // namespace

std::vector<DiffRow> diffRows(const std::optional<std::string>& version,
                              const std::optional<std::string>& current) {
    std::vector<DiffRow> rows;
    // The argument order decides the marks: a line found only in `version` is removed, one found
    // only in `current` is added.
    for (const DiffLine& line : VersionDiffer::diff(version, current))
        rows.push_back({line.type, markOf(line.type), QString::fromStdString(line.text)});
    return rows;
}

VersionDiffView::VersionDiffView(const DesignEnvironment& design, QWidget* parent)
    : QPlainTextEdit(parent), design_(design) {
    setObjectName(QStringLiteral("version-diff"));
    setAccessibleName(QStringLiteral("Diff"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMaximumHeight(kMaxHeight);
    setFont(Typography::monospaced(kFontSize));
    document()->setDocumentMargin(0);
    setViewportMargins(kSidePadding, 0, kSidePadding, 0);
    applyThemePalette(design_, this, &SVTheme::inputBackground);
    // The colours are written into the document's text formats, where a palette change cannot
    // reach them, so the text is built again.
    followDesignEnvironment(design_, this, [this] { rebuild(); });
}

QColor VersionDiffView::markColor(DiffLineType type) const {
    const SVTheme& t = design_.theme();
    switch (type) {
        case DiffLineType::added:
            return t.successGreen;
        case DiffLineType::removed:
            return t.errorRed;
        case DiffLineType::same:
            break;
    }
    return t.textTertiary;
}

QColor VersionDiffView::rowTint(DiffLineType type) const {
    if (type == DiffLineType::same) return Qt::transparent;
    QColor tint = markColor(type);
    tint.setAlphaF(0.12f);
    return tint;
}

void VersionDiffView::setRows(std::vector<DiffRow> rows) {
    rows_ = std::move(rows);
    rebuild();
}

void VersionDiffView::rebuild() {
    QTextDocument* doc = document();
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    QTextCharFormat text;
    text.setForeground(design_.theme().textPrimary);
    // The background of a block spans the whole row, including its side padding.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const DiffRow& row = rows_[i];
        // A cleared document still has one empty block, which takes the first row; a break before
        // it would leave a blank line on top.
        if (i > 0) cursor.insertBlock();
        QTextBlockFormat block;
        if (row.type != DiffLineType::same) block.setBackground(rowTint(row.type));
        // insertBlock() carries over the previous block's format, so an unchanged row needs this
        // plain format to lose the tint of the row above.
        cursor.setBlockFormat(block);
        QTextCharFormat mark;
        mark.setForeground(markColor(row.type));
        cursor.insertText(row.mark, mark);
        cursor.insertText(QStringLiteral(" "), text);
        cursor.insertText(row.text, text);
    }
    cursor.endEditBlock();
    // The size hint depends on the number of rows, so the layout has to ask for it again.
    updateGeometry();
}

QSize VersionDiffView::sizeHint() const {
    // As tall as the rows (one line each, before wrapping), up to the limit.
    const int lines = std::max<int>(1, static_cast<int>(rows_.size()));
    const int h = lines * fontMetrics().lineSpacing() + 2 * frameWidth() + 4;
    return QSize(QPlainTextEdit::sizeHint().width(), std::min(h, kMaxHeight));
}

}  // namespace kelvra
