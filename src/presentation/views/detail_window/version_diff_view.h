#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "domain/usecases/version_comparison.h"

namespace kelvra {

class DesignEnvironment;

// One line of a version comparison as shown: its mark (" ", "+" or "−") and its text.
struct DiffRow {
    DiffLineType type = DiffLineType::same;
    QString mark;
    QString text;

    friend bool operator==(const DiffRow&, const DiffRow&) = default;
};

// The lines of `version` (old) against `current` (new): removed lines before the added lines that
// replace them, an absent text counting as no lines.
std::vector<DiffRow> diffRows(const std::optional<std::string>& version,
                              const std::optional<std::string>& current);

// The comparison of a version with the current explanation: one row per line in a monospaced
// font, its mark in the mark's colour, added and removed rows tinted in green and red at 12 %.
// At most 180 points high, then it scrolls; only the rows in sight are laid out, so long texts
// stay quick. Read-only and selectable.
class VersionDiffView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kMaxHeight = 180;

    explicit VersionDiffView(const DesignEnvironment& design, QWidget* parent = nullptr);

    void setRows(std::vector<DiffRow> rows);
    const std::vector<DiffRow>& rows() const { return rows_; }
    // The tint behind a row of that kind (transparent for an unchanged line).
    QColor rowTint(DiffLineType type) const;
    QColor markColor(DiffLineType type) const;

    QSize sizeHint() const override;

private:
    void rebuild();

    const DesignEnvironment& design_;
    std::vector<DiffRow> rows_;
};

}  // namespace kelvra
