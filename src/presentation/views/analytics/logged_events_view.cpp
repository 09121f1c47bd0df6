/*
 * Puts the usage events held by the view model into a window and turns clicks into calls on that
 * view model. Calls go out through load, exportEvents and requestReset; results come back as
 * signals. recordsChanged leads to showRecords, which refreshes the count, the chips and the list
 * or empty page together, and exportReady leads to saveExport, which asks for a path and writes
 * the file. The constructor has to create the widgets before its closing showRecords call, because
 * that call writes to them. An event filter and design environment callbacks keep row heights and
 * the strip's size in step with window width and text scale.
 */
#include "presentation/views/analytics/logged_events_view.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstdlib>
#include <filesystem>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/empty_state.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/utility_window.h"
#include "presentation/viewmodels/logged_events_view_model.h"
#include "presentation/views/analytics/logged_event_list.h"
#include "shared/files.h"

namespace kelvra {
namespace {

constexpr int kViewHMargin = 16;
constexpr int kViewVMargin = 8;
constexpr int kSpacing = 8;

// One count chip: the type and its count on an InputBackground capsule.
class CountChip : public QWidget {
public:
    // The chip keeps a reference to the design environment and reads it at each paint, so the
    // environment must outlive it. Type and count are fixed here: rebuildSummary makes new chips
    // instead of changing old ones.
    CountChip(const DesignEnvironment& design, const QString& type, std::size_t count, QWidget* parent)
        : QWidget(parent), design_(design) {
        setObjectName(QStringLiteral("logged-events-chip-") + type);
        auto* row = new QHBoxLayout(this);
        // The 4 pixels above and below are counted again as the + 8 in the view's strip height.
        // Change both together, or the chips no longer fit the strip.
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(6);
        auto* name = new ThemedLabel(design_, type, TypographyToken::caption, &SVTheme::textPrimary, this,
                                     QFont::DemiBold);
        name->setObjectName(QStringLiteral("chip-type"));
        auto* number = new ThemedLabel(design_, QString::number(count), TypographyToken::caption,
                                       &SVTheme::textTertiary, this);
        number->setObjectName(QStringLiteral("chip-count"));
        row->addWidget(name);
        row->addWidget(number);
        // The chip itself takes the focus, not its two labels, so its own name has to carry both
        // parts for a screen reader.
        setAccessibleName(type + QLatin1Char(' ') + QString::number(count));
        setAccessibleRole(this, QAccessible::StaticText);
        // Chips keep their natural width; the strip scrolls instead of squeezing them. Each is a
        // Tab stop, so chips past the edge can be reached and read with the keyboard too.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        // A corner radius of half the height turns both ends into half circles: a chip 24 pixels
        // high gets a radius of 12.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        p.fillPath(capsule, design_.theme().inputBackground);
        if (hasFocus()) paintFocusRing(p, QRectF(rect()), height() / 2.0, design_.theme());
    }
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        // Scroll the strip so the focused chip is in view.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            // The scroll area is not the direct parent: the chip sits in the summary row, the row
            // in the viewport and the viewport in the area. The walk goes up until the cast
            // succeeds, and the 16 asks for that many pixels of room beside the chip.
            if (auto* strip = qobject_cast<QScrollArea*>(w)) {
                strip->ensureWidgetVisible(this, 16, 0);
                break;
            }
        }
        // The ring is drawn by paintEvent according to hasFocus(), so a change of focus shows
        // after a repaint.
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    const DesignEnvironment& design_;
};

// Turns the wheel's vertical turns into sideways scrolling of a strip that scrolls only sideways.
class SidewaysWheel : public QObject {
public:
    // The filter is a child of the strip and is deleted with it. It sits on the viewport because
    // wheel events that the chips leave alone travel up to there before the scroll area acts on
    // them.
    explicit SidewaysWheel(QScrollArea* strip) : QObject(strip), strip_(strip) {
        strip->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        int step = 0;
        if (!pixels.isNull()) {
            // The stronger axis wins and keeps its sign, so a sideways swipe works as well as a
            // vertical one: (3, -20) gives -20. On a tie the vertical value is used.
            step = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
        } else {
            // One notch (120) moves about three chips' worth of text.
            const int a = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
            // Multiplying before dividing keeps partial notches in whole-number arithmetic: 60
            // gives 60 * 48 / 120 = 24 pixels, whereas 60 / 120 would already be 0.
            step = a * 48 / 120;
        }
        QScrollBar* bar = strip_->horizontalScrollBar();
        // A positive step moves back toward the start: from 100, a step of 48 leads to 52. The
        // scroll bar limits the value to its own range, so overshooting at either end needs no
        // check, and it keeps working while hidden.
        bar->setValue(bar->value() - step);
        // The event counts as handled, so the scroll area does not act on the same turn a second
        // time.
        return true;
    }

private:
    QScrollArea* strip_;
};

QWidget* makeEmptyState(const DesignEnvironment& design, QWidget* parent) {
    return makeEmptyStatePage(design,
                              {.name = QStringLiteral("logged-events-empty"),
                               .symbol = QStringLiteral("chart.bar.xaxis"),
                               .symbolPixels = 32,
                               .title = QStringLiteral("No events recorded yet"),
                               .titleToken = TypographyToken::body,
                               .titleColor = &SVTheme::textTertiary,
                               .description = QStringLiteral(
                                   "Use the app \u2014 coarse, on-device events appear here as they happen."),
                               .descriptionColor = &SVTheme::textTertiary,
                               .margins = {24, 0, 24, 0}},
                              parent);
}

}  // namespace

LoggedEventsView::LoggedEventsView(const DesignEnvironment& design, LoggedEventsViewModel& model,
                                   FileDialogs& fileDialogs, Confirmations& confirmations, QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(model),
      fileDialogs_(fileDialogs),
      confirmations_(confirmations) {
    // The callback passes the new panel to buildToolbar, which creates count_. showRecords at the
    // end of the constructor depends on that label.
    const UtilityWindowFrame frame =
        setUpUtilityWindow(design_, this, QStringLiteral("logged-events"), QStringLiteral("Logged Events"),
                           QSize(600, 460), QSize(520, 360), [this](QWidget* panel) { buildToolbar(panel); });
    QWidget* root = frame.panel;
    QVBoxLayout* column = frame.column;

    // The counts strip: scrolls sideways, without scroll bars.
    auto* strip = new QScrollArea(root);
    strip->setObjectName(QStringLiteral("logged-events-summary"));
    strip->setAccessibleName(QStringLiteral("Events by kind"));
    strip->setFocusPolicy(Qt::NoFocus);
    new SidewaysWheel(strip);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(false);  // the row keeps its natural width and scrolls
    strip->setAutoFillBackground(false);
    strip->viewport()->setAutoFillBackground(false);
    summary_ = new QWidget(strip);
    summary_->setAutoFillBackground(false);
    chips_ = new QHBoxLayout(summary_);
    chips_->setContentsMargins(kViewHMargin, kViewVMargin, kViewHMargin, kViewVMargin);
    chips_->setSpacing(kSpacing);
    // This stretch stays the last item of the row for good: rebuildSummary inserts chips in front
    // of it and stops clearing when it is the one item left.
    chips_->addStretch(1);
    strip->setWidget(summary_);
    // The row keeps the size its chips ask for, also when the text scale makes them larger.
    summary_->installEventFilter(this);
    followDesignEnvironment(design_, strip, [strip, this] {
        // One chip row high, whatever the text scale.
        const int chip = QFontMetrics(design_.font(TypographyToken::caption)).height() + 8;
        strip->setFixedHeight(chip + 2 * kViewVMargin);
    });
    column->addWidget(strip);
    column->addWidget(new Divider(design_, root));

    stack_ = new QStackedWidget(root);
    empty_ = makeEmptyState(design_, stack_);
    list_ = new QListView(stack_);
    list_->setObjectName(QStringLiteral("logged-events-list"));
    list_->setAccessibleName(QStringLiteral("Logged events"));
    setUpRowList(list_, 500);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A QListView does not take ownership of its model or delegate, so both get this window as
    // their parent and are deleted with it.
    events_ = new LoggedEventModel(this);
    delegate_ = new LoggedEventDelegate(design_, this);
    list_->setModel(events_);
    list_->setItemDelegate(delegate_);
    makeRowListAccessible(list_);
    // The viewport is watched rather than the list, because its width is what the rows can use: it
    // shrinks when the vertical scroll bar takes up space.
    list_->viewport()->installEventFilter(this);
    // A click on an event with metadata lays a selectable copy of its line over it.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.data(LoggedEventModel::MetadataLineRole).toString().isEmpty()) return;
        list_->setCurrentIndex(index);
        list_->edit(index);
    });
    stack_->addWidget(empty_);
    stack_->addWidget(list_);
    column->addWidget(stack_, 1);
    // A new text scale changes row heights, not just colors. A repaint alone would draw the new
    // text at the old row positions, so the rows are laid out again.
    followDesignEnvironment(design_, list_, [this] { list_->doItemsLayout(); });

    connect(&model_, &LoggedEventsViewModel::recordsChanged, this, &LoggedEventsView::showRecords);
    connect(&model_, &LoggedEventsViewModel::exportReady, this, &LoggedEventsView::saveExport);
    // The signals report later changes, so records the view model already holds are shown by this
    // direct call.
    showRecords();
}

LoggedEventsView::~LoggedEventsView() = default;

void LoggedEventsView::buildToolbar(QWidget* root) {
    auto* bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("logged-events-toolbar"));
    setAccessibleRole(bar, QAccessible::ToolBar);
    bar->setAccessibleName(QStringLiteral("Logged Events"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kViewHMargin, kViewVMargin, kViewHMargin, kViewVMargin);
    row->setSpacing(kSpacing);
    count_ = new ThemedLabel(design_, countText(0), TypographyToken::caption, &SVTheme::textTertiary, bar);
    count_->setObjectName(QStringLiteral("logged-events-count"));
    row->addWidget(count_, 0, Qt::AlignVCenter);
    row->addSpacing(kSpacing);
    row->addStretch(1);

    // One row of the table per button. The member function pointer lets a single loop connect them
    // all, which requires the actions to take no arguments.
    struct ButtonInfo {
        const char* text;
        const char* symbol;
        const char* id;
        bool destructive;
        void (LoggedEventsView::*action)();
    };
    // The text may hold characters outside ASCII, such as the ellipsis, and is therefore read as
    // UTF-8 below; symbols and ids are plain ASCII and read as Latin-1.
    const ButtonInfo buttons[] = {
        {"Refresh", "arrow.clockwise", "logged-events-refresh", false, &LoggedEventsView::load},
        {"Export\u2026", "square.and.arrow.up", "logged-events-export", false,
         &LoggedEventsView::exportEvents},
        {"Reset", "trash", "logged-events-reset", true, &LoggedEventsView::requestReset},
    };
    for (const ButtonInfo& s : buttons) {
        auto* b = new PlatformButton(design_, QString::fromUtf8(s.text), QString::fromLatin1(s.symbol), bar);
        // showEvent looks up the Refresh button by this name, so the id in the table and the
        // string there must change together.
        b->setObjectName(QString::fromLatin1(s.id));
        if (s.destructive) b->setRole(PlatformButton::Role::destructive);
        connect(b, &QAbstractButton::clicked, this, s.action);
        row->addWidget(b, 0, Qt::AlignVCenter);
    }
    // The cast is unchecked: the panel must already have a QVBoxLayout when this runs.
    static_cast<QVBoxLayout*>(root->layout())->addWidget(bar);
}

QString LoggedEventsView::countText(std::size_t count) {
    return QString::number(count) + QStringLiteral(" event") + (count == 1 ? QString() : QStringLiteral("s"));
}

// The records stay as they are; the viewport is repainted so that the visible relative times are
// written against the new clock.
void LoggedEventsView::setNow(std::function<TimePoint()> now) {
    events_->setNow(std::move(now));
    list_->viewport()->update();
}

void LoggedEventsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The records may arrive during this call or later through recordsChanged. The code below
    // looks at which page is showing afterwards and so covers both cases.
    load();
    // The keyboard starts on the list (or, while it is empty, on Refresh until the rows come).
    if (!focusWidget()) {
        if (stack_->currentWidget() == list_) {
            list_->setFocus(Qt::OtherFocusReason);
        } else if (auto* refresh = findChild<QWidget*>(QStringLiteral("logged-events-refresh"))) {
            refresh->setFocus(Qt::OtherFocusReason);
            // Remembering the button tells showRecords that the window, not the user, put the
            // focus there and that the list may still claim it.
            focusListWhenFilled_ = refresh;
        }
    }
}

// Reacts to two watched widgets but consumes nothing: the result comes from the base class, so the
// events still reach their targets.
bool LoggedEventsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == summary_ && event->type() == QEvent::LayoutRequest) summary_->adjustSize();
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        // Wrapped metadata depends on the width.
        delegate_->setRowWidth(list_->viewport()->width());
        list_->doItemsLayout();
    }
    return QWidget::eventFilter(watched, event);
}

void LoggedEventsView::load() {
    model_.load();
}

// Brings the whole window in line with the view model's current list. It runs once from the
// constructor and then on each recordsChanged, and builds everything anew, so it does not matter
// what changed.
void LoggedEventsView::showRecords() {
    const std::vector<AnalyticsRecord>& records = model_.records();
    events_->setRecords(records);
    count_->setText(countText(records.size()));
    stack_->setCurrentWidget(records.empty() ? empty_ : static_cast<QWidget*>(list_));
    rebuildSummary();
    // The rows came while the keyboard still waits on Refresh where the window put it: the list
    // takes it.
    if (focusListWhenFilled_ && stack_->currentWidget() == list_) {
        // If the user has moved on from Refresh in the meantime, the focus stays where they took
        // it. The marker is cleared either way, so a later reload cannot pull the focus to the
        // list.
        if (focusWidget() == focusListWhenFilled_) list_->setFocus(Qt::OtherFocusReason);
        focusListWhenFilled_ = nullptr;
    }
}

void LoggedEventsView::rebuildSummary() {
    // Items are taken from the front until the trailing stretch is left. takeAt hands over the
    // layout item but not its widget, so both are deleted here.
    while (chips_->count() > 1) {
        QLayoutItem* item = chips_->takeAt(0);
        delete item->widget();
        delete item;
    }
    int at = 0;
    for (const auto& [type, count] : model_.typeCounts()) {
        auto* chip = new CountChip(design_, QString::fromStdString(type), count, summary_);
        chips_->insertWidget(at++, chip, 0, Qt::AlignVCenter);
        // A new child of a visible parent starts out hidden, and layouts give hidden widgets no
        // room. Showing the chip now lets it count in the size computed below.
        chip->show();
    }
    // Without this the layout would wait for a posted event; activating it first makes adjustSize
    // work with the new chips.
    chips_->activate();
    summary_->adjustSize();
}

void LoggedEventsView::exportEvents() {
    // The bytes are taken first; the panel opens when they are ready.
    model_.exportEvents();
}

// Runs when the view model emits exportReady, so the JSON is complete before the user is asked for
// a path. Cancelling drops it without writing anything.
void LoggedEventsView::saveExport(const std::string& json) {
    SaveFileRequest request;
    request.title = QStringLiteral("Export Logged Events");
    request.suggestedName = QStringLiteral("logged-events.json");
    request.nameFilters = {QStringLiteral("JSON (*.json)")};
    request.defaultSuffix = QStringLiteral("json");
    const std::optional<QString> path = fileDialogs_.saveFile(this, request);
    if (!path || path->isEmpty()) return;
    try {
        // The mode is octal 0600: the owner may read and write the file, group and others get no
        // access.
        files::writeAtomically(std::filesystem::path(path->toStdString()), json, 0600);
    } catch (...) {  // the folder refused the file: the write leaves nothing behind, the window stays
    }
}

void LoggedEventsView::requestReset() {
    ConfirmationRequest request;
    request.title = QStringLiteral("Reset all logged events?");
    request.message =
        QStringLiteral("This deletes every event recorded on this computer. It cannot be undone.");
    request.confirmText = QStringLiteral("Reset");
    request.cancelText = QStringLiteral("Cancel");
    request.destructive = true;
    // Nothing is removed from the list here; the rows change when the view model reports new
    // records.
    if (confirmations_.confirm(this, request)) model_.reset();
}

}  // namespace kelvra
