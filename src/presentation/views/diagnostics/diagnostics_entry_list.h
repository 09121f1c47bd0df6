#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QSet>
#include <QStyledItemDelegate>
#include <utility>
#include <vector>

#include "domain/entities/diagnostic_log_entry.h"

namespace kelvra {

class DesignEnvironment;
struct SVTheme;

// The rows of the diagnostics window: one per log entry, in the order given (newest first).
// Row texts are formatted once when the list is set, so scrolling only paints.
class DiagnosticsEntryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1,  // "diagnostics-entry-" + first 8 characters of the id
        TimeTextRole,
        LevelRole,      // int of LogLevel
        BadgeTextRole,  // "ERROR", "WARNING", "INFO"
        CategoryLabelRole,
        MessageRole,
        DetailsRole,  // the details, or an empty string when absent or empty
        ExpandedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setEntries(const std::vector<DiagnosticLogEntry>& entries);
    const DiagnosticLogEntry& entry(int row) const { return entries_[row].entry; }

    // The ids of expanded rows; ids that are not listed have no effect and return when their
    // entry is listed again.
    void setExpanded(const Uuid& id, bool expanded);
    bool isExpanded(const Uuid& id) const {
        return expanded_.contains(QString::fromStdString(id.toString()));
    }
    // Row of an identifier ("diagnostics-entry-…"), or -1.
    int rowOfIdentifier(const QString& identifier) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Labels of the categories ("AI", "Data", …) and the badge text of a level.
    static QString categoryLabel(LogCategory category);
    static QString badgeText(LogLevel level);
    // "yyyy-MM-dd HH:mm:ss.SSS" in the local time zone.
    static QString timeText(TimePoint time);
    static QString identifier(const Uuid& id);

private:
    struct Row {
        DiagnosticLogEntry entry;
        QString identifier, time, badge, category, message, details;
    };
    std::vector<Row> entries_;
    QSet<QString> expanded_;
};

// Paints a row: disclosure chevron, time (monospace), level badge, category and message on one
// baseline; an expanded row adds its details (monospace, wrapping) or "No further details.".
// Details shown are covered by a selectable text editor the window opens over them.
class DiagnosticsEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DiagnosticsEntryDelegate(const DesignEnvironment& design, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The selectable details text.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // A level badge's fill and text colours in a palette.
    static std::pair<QColor, QColor> badgeColors(LogLevel level, const SVTheme& theme);

    // Width available to the details of a row `rowWidth` wide.
    static int detailsWidth(int rowWidth);
    static constexpr int kHeaderHeight = 34;

    void setRowWidth(int width) { rowWidth_ = width; }

private:
    const DesignEnvironment& design_;
    int rowWidth_ = 600;
};

}  // namespace kelvra
