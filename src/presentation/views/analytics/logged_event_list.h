#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <functional>
#include <vector>

#include "domain/entities/analytics_record.h"

namespace kelvra {

class DesignEnvironment;

// The rows of the logged events window, one per record in the order given (newest first).
class LoggedEventModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EventTypeRole = Qt::UserRole + 1, MetadataLineRole, RelativeTimeRole };

    explicit LoggedEventModel(QObject* parent = nullptr);

    // Relative times are computed against this clock when a row is drawn.
    void setNow(std::function<TimePoint()> now) { now_ = std::move(now); }
    void setRecords(const std::vector<AnalyticsRecord>& records);
    const std::vector<AnalyticsRecord>& records() const { return records_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Rows with metadata accept the selectable (read-only) copy of their line.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "key=value" per entry in the map's order, joined by two spaces, a middle dot, two spaces.
    static QString metadataLine(const std::map<std::string, std::string>& metadata);

private:
    std::vector<AnalyticsRecord> records_;
    std::vector<QString> metadataLines_;
    std::function<TimePoint()> now_;
};

// Paints a row: the event name and, at the trailing edge, the relative time; below, when the
// event has metadata, its line. Clicking a metadata line opens a selectable copy over it.
class LoggedEventDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit LoggedEventDelegate(const DesignEnvironment& design, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // The list's row width: the metadata line wraps within it.
    void setRowWidth(int width) { rowWidth_ = width; }

private:
    const DesignEnvironment& design_;
    int rowWidth_ = 480;
};

}  // namespace kelvra
