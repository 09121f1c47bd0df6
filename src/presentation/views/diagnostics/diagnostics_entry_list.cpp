/*
 * Shows diagnostic log entries as expandable rows of an item view. The model turns entries into
 * ready-made texts when they are set and remembers which ids are expanded; the delegate reads both
 * through roles to measure and paint a row. The selectable details of an expanded row are not
 * painted but shown by an editor widget laid over it. Measuring, painting and placing that editor
 * all rely on the same cached style and spacing constants, so a change to one of them has to keep
 * the other two in step.
 */
#include "presentation/views/diagnostics/diagnostics_entry_list.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <chrono>
#include <cmath>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/design/utility_window.h"

namespace kelvra {
namespace {

constexpr int kInset = 8;     // the inset list's margin around rows
constexpr int kPadding = 10;  // content padding inside a row
constexpr int kGap = 8;       // between the header's parts
constexpr int kChevron = 10;
// sizeHint() reserves this space above and below the details, and updateEditorGeometry() leaves it
// free around the editor.
constexpr int kDetailsTop = 4;
constexpr int kDetailsBottom = 10;
constexpr int kBadgeHPad = 6;
constexpr int kBadgeVPad = 2;
constexpr const char* kNoDetails = "No further details.";

// Fonts and column widths of the rows, made once per text scale: rows are painted often.
struct RowStyle {
    // No real text scale is negative, so the first call of rowStyle() fills the style in.
    double scale = -1;
    QFont time, badge, category, message, details, noDetails;
    int badgeColumn = 0, categoryColumn = 0, header = 0;
};

// The style at the environment's text scale. The last one made is kept (a cache of a function of
// the scale alone) and made again when the scale differs.
const RowStyle& rowStyle(const DesignEnvironment& design) {
    // One copy serves every delegate. The returned reference stays valid, but its contents change
    // when a later call finds another scale.
    static RowStyle style;
    const double scale = design.accessibility().textScale();
    if (style.scale != scale) {
        style.scale = scale;
        // Every text of a row grows with the text scale, the small badge and the monospaced ones too.
        style.time = Typography::monospaced(11 * scale);
        style.badge = Typography::system(10 * scale, QFont::DemiBold);
        style.category = design.font(TypographyToken::micro);
        style.message = design.font(TypographyToken::body);
        style.details = Typography::monospaced(11 * scale);
        style.noDetails = design.font(TypographyToken::caption);
        // Sized for a fixed text and not for each badge, so that the categories line up under each
        // other whatever the level.
        style.badgeColumn =
            QFontMetrics(style.badge).horizontalAdvance(QStringLiteral("WARNING")) + 2 * kBadgeHPad;
        const QFontMetrics fm(style.category);
        // The style object is reused, so the width restarts at zero; otherwise the maximum would
        // never shrink after a change to a smaller scale.
        style.categoryColumn = 0;
        for (LogCategory c : allCases<LogCategory>()) {
            style.categoryColumn =
                std::max(style.categoryColumn, fm.horizontalAdvance(DiagnosticsEntryModel::categoryLabel(c)));
        }
        // The 16 leaves 8 above and below the message line. A message font 30 high asks for 46,
        // which counts only if it exceeds kHeaderHeight.
        style.header =
            std::max(DiagnosticsEntryDelegate::kHeaderHeight, QFontMetrics(style.message).height() + 16);
    }
    return style;
}

// Left edge of the time column, where the details start too.
int textLeft(const QRect& row) {
    // 8 + 10 + 10 + 8 puts the texts 36 to the right of the row's edge, the same place paint()
    // reaches after drawing the chevron.
    return row.left() + kInset + kPadding + kChevron + kGap;
}

// Prepares the off-screen copy used for measuring. It takes the same font as the editor in
// setEditorData(), since a different one would wrap elsewhere and give a wrong height.
void configureDetailsDocument(QTextDocument& doc, const RowStyle& style, const QString& text, int width) {
    doc.setDefaultFont(style.details);
    doc.setDocumentMargin(0);
    QTextOption opt;
    // Breaks inside a word when it must, so that a long path or token does not run past the given
    // width.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(opt);
    doc.setPlainText(text);
    doc.setTextWidth(width);
}

int detailsHeight(const RowStyle& style, const QString& details, int width) {
    // Room for the single line that paint() draws when there are no details, measured in that
    // line's own font.
    if (details.isEmpty()) return QFontMetrics(style.noDetails).height();
    QTextDocument doc;
    configureDetailsDocument(doc, style, details, width);
    // Rounded up, because cutting off a fraction could make the area too low for its last line.
    return static_cast<int>(std::ceil(doc.size().height()));
}

}  // namespace

// ---- model

QString DiagnosticsEntryModel::categoryLabel(LogCategory category) {
    // rowStyle() measures these labels, so a longer one widens the category column without further
    // changes.
    switch (category) {
        case LogCategory::ai:
            return QStringLiteral("AI");
        case LogCategory::persistence:
            return QStringLiteral("Data");
        case LogCategory::export_:
            return QStringLiteral("Export");
        case LogCategory::app:
            return QStringLiteral("App");
        case LogCategory::skills:
            return QStringLiteral("Skills");
        case LogCategory::general:
            return QStringLiteral("General");
    }
    return {};
}

QString DiagnosticsEntryModel::badgeText(LogLevel level) {
    // The text is passed with its length, so it need not end in a null character. The badge column
    // is measured for "WARNING"; a wider text would run into the category.
    return QString::fromUtf8(toString(level).data(), static_cast<int>(toString(level).size())).toUpper();
}

QString DiagnosticsEntryModel::timeText(TimePoint time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    // Given in local time. The milliseconds are kept so that entries within one second can be told
    // apart.
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString DiagnosticsEntryModel::identifier(const Uuid& id) {
    // Uses only the first eight characters of the id; the expanded state is keyed by the full id
    // instead.
    return QStringLiteral("diagnostics-entry-") + QString::fromStdString(id.toString()).left(8);
}

// Replaces all rows in one reset. The texts are made here once because data() is asked for them on
// every paint. The expanded ids are left untouched, so an entry that is still in the new list
// stays open.
void DiagnosticsEntryModel::setEntries(const std::vector<DiagnosticLogEntry>& entries) {
    beginResetModel();
    entries_.clear();
    entries_.reserve(entries.size());
    for (const DiagnosticLogEntry& e : entries) {
        Row row;
        row.entry = e;
        row.identifier = identifier(e.id);
        row.time = timeText(e.timestamp);
        row.badge = badgeText(e.level);
        row.category = categoryLabel(e.category);
        row.message = QString::fromStdString(e.message);
        // Absent and empty details become the same empty text, and both show as "No further
        // details."
        row.details = e.details ? QString::fromStdString(*e.details) : QString();
        entries_.push_back(std::move(row));
    }
    endResetModel();
}

void DiagnosticsEntryModel::setExpanded(const Uuid& id, bool expanded) {
    const QString key = QString::fromStdString(id.toString());
    // Nothing changes and no signal goes out when the entry is already in the wanted state.
    if (expanded == expanded_.contains(key)) return;
    if (expanded) {
        expanded_.insert(key);
    } else {
        expanded_.remove(key);
    }
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        // An id that matches no row is still remembered and takes effect if such an entry arrives
        // later.
        if (entries_[i].entry.id == id) emit dataChanged(index(i), index(i), {ExpandedRole});
    }
}

int DiagnosticsEntryModel::rowOfIdentifier(const QString& identifier) const {
    // Returns the first match, or -1 when no row has the identifier.
    for (int i = 0; i < static_cast<int>(entries_.size()); ++i) {
        if (entries_[i].identifier == identifier) return i;
    }
    return -1;
}

int DiagnosticsEntryModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invalid root index has rows, entries have no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant DiagnosticsEntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(entries_.size())) return {};
    const Row& r = entries_[index.row()];
    switch (role) {
        case IdentifierRole:
            return r.identifier;
        case TimeTextRole:
            return r.time;
        case LevelRole:
            // Passed as a plain integer; the delegate casts it back to pick the badge colours.
            return static_cast<int>(r.entry.level);
        case BadgeTextRole:
            return r.badge;
        case CategoryLabelRole:
            return r.category;
        case MessageRole:
        case Qt::DisplayRole:
            return r.message;
        case DetailsRole:
            return r.details;
        case ExpandedRole:
        case kRowExpandedRole:
            return isExpanded(r.entry.id);
        case Qt::AccessibleTextRole:
            // The row is read as one element.
            return r.time + QLatin1Char(' ') + r.badge + QLatin1Char(' ') + r.category + QLatin1Char(' ') +
                   r.message;
        case Qt::ToolTipRole:
            return plainToolTip(r.message);
        default:
            return {};
    }
}

// ---- delegate

std::pair<QColor, QColor> DiagnosticsEntryDelegate::badgeColors(LogLevel level, const SVTheme& t) {
    // The badge's fill names its level; its small text is kept readable on it (a mid-grey INFO
    // fill in the dark palette takes dark text), and the error fill is deepened under white.
    switch (level) {
        case LogLevel::error:
            return {legibleOn(t.errorRed, Qt::white), Qt::white};
        case LogLevel::warning:
            return {t.warningYellow, legibleOn(t.textPrimary, t.warningYellow)};
        case LogLevel::info:
            break;
    }
    return {t.textTertiary, legibleOn(t.textPrimary, t.textTertiary)};
}

DiagnosticsEntryDelegate::DiagnosticsEntryDelegate(const DesignEnvironment& design, QObject* parent)
    : QStyledItemDelegate(parent), design_(design) {}

int DiagnosticsEntryDelegate::detailsWidth(int rowWidth) {
    // Takes off the 36 before the texts and the 18 at the right edge: a row 400 wide leaves 346.
    // The floor of 40 keeps a very narrow row from giving a zero or negative wrap width.
    return std::max(40, rowWidth - (kInset + kPadding + kChevron + kGap) - kInset - kPadding);
}

// The width comes from rowWidth_ and not from the option. It has to match the real row width,
// because the editor is later laid out with that one and would otherwise wrap into a different
// height than reserved here.
QSize DiagnosticsEntryDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const RowStyle& style = rowStyle(design_);
    const int header = style.header;
    if (!index.data(DiagnosticsEntryModel::ExpandedRole).toBool()) return QSize(rowWidth_, header);
    const QString details = index.data(DiagnosticsEntryModel::DetailsRole).toString();
    // With a header of 40 and details 30 high, the row is 40 + 4 + 30 + 10 = 84.
    return QSize(rowWidth_, header + kDetailsTop + detailsHeight(style, details, detailsWidth(rowWidth_)) +
                                kDetailsBottom);
}

// Draws the header from left to right, with x moving on after each part, so the order of the
// blocks is also the order of the columns.
void DiagnosticsEntryDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const SVTheme& t = design_.theme();
    const RowStyle& style = rowStyle(design_);
    const QRect row = option.rect;
    const int header = style.header;
    const bool expanded = index.data(DiagnosticsEntryModel::ExpandedRole).toBool();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // One unit off the top and bottom keeps the highlights of neighbouring rows apart.
    const QRectF card = QRectF(row).adjusted(kInset, 1, -kInset, -1);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
        QPainterPath hover;
        hover.addRoundedRect(card, 6, 6);
        QColor fill = t.hoverBackground;
        // A row merely under the mouse gets a weaker fill than a selected one.
        if (!(option.state & QStyle::State_Selected)) fill.setAlphaF(0.7);
        p->fillPath(hover, fill);
    }
    if (option.state & QStyle::State_HasFocus) paintFocusRing(*p, card, 6, t);

    // All header texts sit on one baseline, centred for the message font.
    const QFontMetrics mm(style.message);
    // In a row at 0 with a header of 40, an ascent of 15 and a descent of 5 give 25, so the text
    // covers 10 to 30 and sits in the middle.
    const int baseline = row.top() + (header + mm.ascent() - mm.descent()) / 2;
    int x = row.left() + kInset + kPadding;

    const QPixmap chevron =
        SymbolIcon::pixmap(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                           kChevron, t.textSecondary, p->device()->devicePixelRatioF());
    p->drawPixmap(QPointF(x, row.top() + (header - kChevron) / 2.0), chevron);
    x += kChevron + kGap;

    p->setFont(style.time);
    p->setPen(t.textTertiary);
    const QString time = index.data(DiagnosticsEntryModel::TimeTextRole).toString();
    p->drawText(QPoint(x, baseline), time);
    // The time's own width will do as the column width: its format has a fixed length and its font
    // is monospaced.
    x += QFontMetrics(style.time).horizontalAdvance(time) + kGap;

    const auto level = static_cast<LogLevel>(index.data(DiagnosticsEntryModel::LevelRole).toInt());
    const QString badge = index.data(DiagnosticsEntryModel::BadgeTextRole).toString();
    const QFontMetrics bm(style.badge);
    const auto [badgeFill, badgeText] = badgeColors(level, t);
    // Built around the shared baseline from the badge font's own metrics, so the smaller text
    // stays centred in its fill.
    const QRectF badgeRect(x, baseline - bm.ascent() - kBadgeVPad,
                           bm.horizontalAdvance(badge) + 2 * kBadgeHPad,
                           bm.ascent() + bm.descent() + 2 * kBadgeVPad);
    QPainterPath badgeShape;
    badgeShape.addRoundedRect(badgeRect, 4, 4);
    p->fillPath(badgeShape, badgeFill);
    p->setFont(style.badge);
    p->setPen(badgeText);
    p->drawText(QPointF(x + kBadgeHPad, baseline), badge);
    // Moves on by the fixed column and not by the width of this badge, which keeps the next
    // columns aligned.
    x += style.badgeColumn + kGap;

    p->setFont(style.category);
    p->setPen(t.textSecondary);
    p->drawText(QPoint(x, baseline), index.data(DiagnosticsEntryModel::CategoryLabelRole).toString());
    x += style.categoryColumn + kGap;

    p->setFont(style.message);
    p->setPen(t.textPrimary);
    // What is left up to the right padding. In a narrow row this can be negative, so the elision
    // below limits it to zero.
    const int messageWidth = row.right() - kInset - kPadding - x;
    p->drawText(QPoint(x, baseline), mm.elidedText(index.data(DiagnosticsEntryModel::MessageRole).toString(),
                                                   Qt::ElideRight, std::max(0, messageWidth)));

    if (expanded) {
        const QString details = index.data(DiagnosticsEntryModel::DetailsRole).toString();
        if (details.isEmpty()) {
            p->setFont(style.noDetails);
            p->setPen(t.textTertiary);
            const QFontMetrics nm(style.noDetails);
            // drawText() expects a baseline; adding the ascent puts the top of the line where the
            // details area begins.
            p->drawText(QPoint(textLeft(row), row.top() + header + kDetailsTop + nm.ascent()),
                        QString::fromLatin1(kNoDetails));
        }
        // Present details are drawn by the selectable editor laid over them.
    }

    // Hairline between rows, under the texts only.
    QColor line = t.borderDefault;
    line.setAlphaF(0.7);
    p->setPen(QPen(line, 1));
    // bottom() is the last pixel row inside the rectangle. The half unit centres the line on it,
    // so that antialiasing does not smear it over two rows.
    p->drawLine(QPointF(textLeft(row), row.bottom() + 0.5),
                QPointF(row.right() - kInset - kPadding, row.bottom() + 0.5));
    p->restore();
}

QWidget* DiagnosticsEntryDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                const QModelIndex&) const {
    // Selectable with the mouse, but no stop of the Tab chain between the toolbar and the list.
    auto* text =
        makeRowTextOverlay(parent, QStringLiteral("diagnostics-entry-details"), rowStyle(design_).details);
    // The editor lies over the painted row, so its background must let the hover and selection
    // fill show through.
    text->viewport()->setAutoFillBackground(false);
    text->setAutoFillBackground(false);
    text->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    return text;
}

// Sets the colours and the font again on each call, so an editor that is already open follows a
// change of theme or text scale. The cast relies on createEditor() having made a QTextEdit.
void DiagnosticsEntryDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* text = static_cast<QTextEdit*>(editor);
    QPalette pal = text->palette();
    pal.setColor(QPalette::Text, design_.theme().textSecondary);
    pal.setColor(QPalette::Highlight, design_.theme().accentBlue);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    text->setPalette(pal);
    text->setFont(rowStyle(design_).details);
    const QString details = index.data(DiagnosticsEntryModel::DetailsRole).toString();
    // Setting the text drops the user's selection, so it is done only when the details really
    // differ.
    if (text->toPlainText() != details) text->setPlainText(details);
}

void DiagnosticsEntryDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                    const QModelIndex&) const {
    const int header = rowStyle(design_).header;
    const QRect row = option.rect;
    const int top = row.top() + header + kDetailsTop;
    editor->setGeometry(
        QRect(textLeft(row), top, detailsWidth(row.width()), row.bottom() - kDetailsBottom - top + 1));
}

}  // namespace kelvra
