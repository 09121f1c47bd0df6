/*
 * Holds analytics records as a flat list model and draws them as rows of varying height.
 * setRecords() builds each metadata line once, and the delegate reads it back through a role to
 * measure, paint and edit the row. Measuring, painting and placing the editor share the same
 * layout helpers, so the selectable copy lands on the painted text; a change to fonts, margins or
 * wrapping belongs in those helpers. The delegate wraps to a width it is told, so setRowWidth()
 * has to match the view before row heights are asked for.
 */
#include "presentation/views/analytics/logged_event_list.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/utility_window.h"
#include "presentation/views/analytics/relative_time.h"

namespace kelvra {
namespace {

// sizeHint(), paint() and metadataRect() all add up these same distances; a row's height fits its
// content only while they agree.
constexpr int kHMargin = 16;
constexpr int kVMargin = 8;
constexpr int kLineGap = 4;
constexpr int kNameGap = 8;

QFont nameFont(const DesignEnvironment& design) {
    QFont f = design.font(TypographyToken::body);
    f.setWeight(QFont::Medium);
    return f;
}
QFont timeFont(const DesignEnvironment& design) {
    return design.font(TypographyToken::captionTertiary);
}
QFont metadataFont(const DesignEnvironment& design) {
    return design.font(TypographyToken::caption);
}

// The name and the time may differ in font height; taking the taller lets both be centred on one
// common line.
int firstLineHeight(const DesignEnvironment& design) {
    return std::max(QFontMetrics(nameFont(design)).height(), QFontMetrics(timeFont(design)).height());
}

// The metadata line laid out within `width`: at word boundaries, inside a word only where one
// word is wider than the row. The selectable editor wraps the same way.
void layOutMetadata(QTextDocument& doc, const DesignEnvironment& design, const QString& metadata, int width) {
    doc.setDefaultFont(metadataFont(design));
    // The document's default margin would indent the text and add to the measured height.
    doc.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    // Plain text, so markup characters in a value appear literally.
    doc.setPlainText(metadata);
    // A negative width would turn wrapping off in QTextDocument, so very narrow rows are held at 1
    // pixel.
    doc.setTextWidth(std::max(1, width));
}

int metadataHeight(const DesignEnvironment& design, const QString& metadata, int width) {
    QTextDocument doc;
    layOutMetadata(doc, design, metadata, width);
    // Rounded up, so a fractional layout height does not cut off the last line.
    return static_cast<int>(std::ceil(doc.size().height()));
}

QRect metadataRect(const DesignEnvironment& design, const QRect& row, const QString& metadata) {
    const int top = row.top() + kVMargin + firstLineHeight(design) + kLineGap;
    const int width = row.width() - 2 * kHMargin;
    return QRect(row.left() + kHMargin, top, width, metadataHeight(design, metadata, width));
}

}  // namespace

LoggedEventModel::LoggedEventModel(QObject* parent)
    : QAbstractListModel(parent), now_([] { return std::chrono::system_clock::now(); }) {}

// An empty map gives an empty line, which the flags, the height, the painting and the editor all
// take to mean that there is no second line.
QString LoggedEventModel::metadataLine(const std::map<std::string, std::string>& metadata) {
    QString line;
    for (const auto& [key, value] : metadata) {
        if (!line.isEmpty()) line += QStringLiteral("  \u00B7  ");
        line += QString::fromStdString(key) + QLatin1Char('=') + QString::fromStdString(value);
    }
    return line;
}

// The records and their prepared lines are parallel vectors sharing one row index. Both are
// replaced inside the model reset, so views do not read one against the other half-updated.
void LoggedEventModel::setRecords(const std::vector<AnalyticsRecord>& records) {
    beginResetModel();
    records_ = records;
    metadataLines_.clear();
    metadataLines_.reserve(records_.size());
    for (const AnalyticsRecord& r : records_) metadataLines_.push_back(metadataLine(r.metadata));
    endResetModel();
}

int LoggedEventModel::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a valid parent reports zero.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

QVariant LoggedEventModel::data(const QModelIndex& index, int role) const {
    // An invalid index or a row past the end yields an empty variant.
    if (!index.isValid() || index.row() >= static_cast<int>(records_.size())) return {};
    const AnalyticsRecord& r = records_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case EventTypeRole:
            return QString::fromStdString(r.eventType);
        case MetadataLineRole:
            return metadataLines_[index.row()];
        case RelativeTimeRole:
            // Computed on each request and not cached, so a later repaint shows the age as of that
            // moment.
            return QString::fromStdString(namedRelativeTimeText(r.timestamp, now_()));
        // Reads as name, relative time and, if there is any, the metadata line, separated by
        // commas.
        case Qt::AccessibleTextRole: {
            QString text = QString::fromStdString(r.eventType) + QStringLiteral(", ") +
                           QString::fromStdString(namedRelativeTimeText(r.timestamp, now_()));
            if (!metadataLines_[index.row()].isEmpty())
                text += QStringLiteral(", ") + metadataLines_[index.row()];
            return text;
        }
        default:
            return {};
    }
}

Qt::ItemFlags LoggedEventModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    // Views ask the delegate for an editor only on editable items, so this flag is what lets the
    // selectable copy open. Nothing is written back.
    if (index.isValid() && !metadataLines_[index.row()].isEmpty()) f |= Qt::ItemIsEditable;
    return f;
}

LoggedEventDelegate::LoggedEventDelegate(const DesignEnvironment& design, QObject* parent)
    : QStyledItemDelegate(parent), design_(design) {}

QSize LoggedEventDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    int h = kVMargin + firstLineHeight(design_) + kVMargin + 1;  // + the divider under the row
    const QString metadata = index.data(LoggedEventModel::MetadataLineRole).toString();
    // A long metadata line wraps onto as many lines as it needs.
    if (!metadata.isEmpty()) h += kLineGap + metadataHeight(design_, metadata, rowWidth_ - 2 * kHMargin);
    return QSize(rowWidth_, h);
}

void LoggedEventDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const SVTheme& t = design_.theme();
    const QFont name = nameFont(design_), timeText = timeFont(design_);
    const QRect row = option.rect;
    p->save();
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = t.hoverBackground;
        hover.setAlphaF(0.6);
        // Leaves out the bottom pixel line, which belongs to the divider.
        p->fillRect(row.adjusted(0, 0, 0, -1), hover);
    }
    if (option.state & QStyle::State_HasFocus) paintFocusRing(*p, QRectF(row.adjusted(2, 1, -2, -2)), 6, t);
    const QFontMetrics nm(name), tm(timeText);
    const int lineTop = row.top() + kVMargin;
    const int lineHeight = firstLineHeight(design_);
    const QString time = index.data(LoggedEventModel::RelativeTimeRole).toString();
    const int timeWidth = tm.horizontalAdvance(time);
    // QRect::right() is the last pixel inside the row, hence the + 1 below. In a row 480 wide
    // starting at 0, this is 479 - 16 = 463, and a time 60 wide covers pixels 404 to 463.
    const int right = row.right() - kHMargin;

    p->setFont(timeText);
    p->setPen(t.textTertiary);
    p->drawText(QRect(right - timeWidth + 1, lineTop, timeWidth, lineHeight),
                Qt::AlignRight | Qt::AlignVCenter, time);

    p->setFont(name);
    p->setPen(t.textPrimary);
    // The time keeps its full width and the name gets the rest: 463 - 60 - 8 - 16 = 379 in that
    // example. In a very narrow row this turns negative, so it is held at 0 where it is used.
    const int nameWidth = right - timeWidth - kNameGap - (row.left() + kHMargin);
    p->drawText(QRect(row.left() + kHMargin, lineTop, std::max(0, nameWidth), lineHeight),
                Qt::AlignLeft | Qt::AlignVCenter,
                nm.elidedText(index.data(LoggedEventModel::EventTypeRole).toString(), Qt::ElideRight,
                              std::max(0, nameWidth)));

    const QString metadata = index.data(LoggedEventModel::MetadataLineRole).toString();
    if (!metadata.isEmpty()) {
        const QRect m = metadataRect(design_, row, metadata);
        QTextDocument doc;
        layOutMetadata(doc, design_, metadata, m.width());
        QAbstractTextDocumentLayout::PaintContext context;
        // The plain text carries no colour of its own, so the layout takes it from this palette.
        context.palette.setColor(QPalette::Text, t.textSecondary);
        // The layout draws from the origin, so the painter is moved there and back again; the
        // divider below is placed in row coordinates.
        p->translate(m.topLeft());
        doc.documentLayout()->draw(p, context);
        p->translate(-m.topLeft());
    }
    // The divider after every row, the last one included.
    p->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), t.borderDefault);
    p->restore();
}

QWidget* LoggedEventDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                           const QModelIndex& index) const {
    // Returning null means no editor opens, the same rule as in flags().
    if (index.data(LoggedEventModel::MetadataLineRole).toString().isEmpty()) return nullptr;
    // Uses the painted line's font, so the copy breaks at the same places and covers it.
    auto* line = makeRowTextOverlay(parent, QStringLiteral("logged-events-metadata"), metadataFont(design_));
    // Opaque, so the painted line beneath does not show through.
    line->setAutoFillBackground(true);
    return line;
}

void LoggedEventDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // The cast relies on createEditor() having made a text edit.
    auto* line = static_cast<QTextEdit*>(editor);
    QPalette pal = line->palette();
    const SVTheme& t = design_.theme();
    pal.setColor(QPalette::Text, t.textSecondary);
    pal.setColor(QPalette::Base, t.sidebarBackground);
    pal.setColor(QPalette::Window, t.sidebarBackground);
    pal.setColor(QPalette::Highlight, t.accentBlue);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    line->setPalette(pal);
    // The text area is painted by the viewport, a separate widget, so it gets the palette as well.
    line->viewport()->setPalette(pal);
    line->setPlainText(index.data(LoggedEventModel::MetadataLineRole).toString());
}

void LoggedEventDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const {
    // The same rectangle that paint() uses, recomputed from the current row, so the copy follows
    // when the row moves or changes width.
    editor->setGeometry(
        metadataRect(design_, option.rect, index.data(LoggedEventModel::MetadataLineRole).toString()));
}

}  // namespace kelvra
