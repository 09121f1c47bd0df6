/*
 * Builds the panel of memory figures once with empty texts, then fills it from the monitor's
 * status through one refresh routine, run at the end of construction and on each status change.
 * Parts without data are hidden rather than removed, and the panel resizes itself when it is a
 * window of its own. The button starts a reclaim through the monitor, and a freeing flag holds off
 * a second one until the callback arrives.
 */
#include "presentation/views/shell/memory_indicator_popover.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/shell/memory_pressure_monitor.h"
#include "presentation/viewmodels/shell/memory_status_texts.h"

namespace kelvra {
namespace {

constexpr int kWidth = 240;
constexpr int kPopoverInset = 16;
constexpr int kSpacing = 12;
// The platform's title-3 size, for the level's emoji.
constexpr double kEmojiPixelSize = 20;

// One "label … value" row of the figures; answers the value label.
ThemedLabel* addStatRow(const DesignEnvironment& design, QVBoxLayout* column, const QString& label,
                        const QString& name, QWidget** rowOut = nullptr) {
    // Made without a parent; adding it to the column below gives it to the widget that owns that
    // layout.
    auto* row = new QWidget;
    // The row and its value are named from the same stem: "used" gives "memory-row-used" and
    // "memory-value-used".
    row->setObjectName(QStringLiteral("memory-row-") + name);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* title =
        new ThemedLabel(design, label, TypographyToken::bodySecondary, &SVTheme::textSecondary, row);
    auto* value =
        new ThemedLabel(design, QString(), TypographyToken::bodySecondary, &SVTheme::textPrimary, row);
    value->setObjectName(QStringLiteral("memory-value-") + name);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(title);
    line->addStretch(1);
    line->addWidget(value);
    column->addWidget(row);
    // Lets the caller hide the whole row, title included, which only the last reclaim needs.
    if (rowOut) *rowOut = row;
    return value;
}

}  // namespace

// The labels start empty and are filled by refresh(), so the texts are worked out in one place for
// the first showing and for updates.
MemoryIndicatorPopover::MemoryIndicatorPopover(const DesignEnvironment& design,
                                               MemoryPressureMonitor& monitor, QWidget* parent)
    : QFrame(parent), design_(design), monitor_(monitor) {
    setObjectName(QStringLiteral("memory-popover"));
    setAccessibleName(QStringLiteral("Memory"));
    // 240 wide; wider only where a larger text scale needs it.
    setMinimumWidth(kWidth);
    applyThemePalette(design_, this, &SVTheme::inputBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPopoverInset, kPopoverInset, kPopoverInset, kPopoverInset);
    column->setSpacing(kSpacing);

    // Header: the emoji, then the level word over the pressure text.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // A plain QLabel without a typography token, so its font is set by hand in the design callback
    // below.
    emoji_ = new QLabel(this);
    emoji_->setObjectName(QStringLiteral("memory-popover-emoji"));
    emoji_->setAccessibleName(QString());  // the level word says the same
    header->addWidget(emoji_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    level_ = new ThemedLabel(design_, QString(), TypographyToken::title3, &SVTheme::textPrimary, this);
    level_->setObjectName(QStringLiteral("memory-popover-level"));
    pressure_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::textSecondary, this);
    pressure_->setObjectName(QStringLiteral("memory-popover-pressure"));
    titles->addWidget(level_);
    titles->addWidget(pressure_);
    header->addLayout(titles, 1);
    column->addLayout(header);

    // The figures.
    stats_ = new QWidget(this);
    stats_->setObjectName(QStringLiteral("memory-popover-stats"));
    auto* statColumn = new QVBoxLayout(stats_);
    statColumn->setContentsMargins(0, 0, 0, 0);
    statColumn->setSpacing(4);
    used_ = addStatRow(design_, statColumn, QStringLiteral("Used"), QStringLiteral("used"));
    limit_ = addStatRow(design_, statColumn, QStringLiteral("Limit"), QStringLiteral("limit"));
    systemRAM_ = addStatRow(design_, statColumn, QStringLiteral("System RAM"), QStringLiteral("system-ram"));
    available_ = addStatRow(design_, statColumn, QStringLiteral("Available"), QStringLiteral("available"));
    ofSystemRAM_ =
        addStatRow(design_, statColumn, QStringLiteral("Of system RAM"), QStringLiteral("of-system-ram"));
    lastReclaim_ = addStatRow(design_, statColumn, QStringLiteral("Last reclaim"),
                              QStringLiteral("last-reclaim"), &lastReclaimRow_);
    column->addWidget(stats_);

    // The note while memory is high.
    warning_ = new QWidget(this);
    warning_->setObjectName(QStringLiteral("memory-popover-warning"));
    auto* warningRow = new QHBoxLayout(warning_);
    warningRow->setContentsMargins(0, 0, 0, 0);
    warningRow->setSpacing(8);
    auto* triangle = new SymbolView(design_, QStringLiteral("exclamationmark.triangle.fill"), 12,
                                    &SVTheme::warningYellow, warning_);
    warningRow->addWidget(triangle, 0, Qt::AlignTop);
    auto* note = new ThemedLabel(design_, QStringLiteral("Memory is high. Reclaiming frees cached images."),
                                 TypographyToken::caption, &SVTheme::textPrimary, warning_);
    note->setObjectName(QStringLiteral("memory-popover-warning-text"));
    note->setWordWrap(true);
    // It wraps to the popover's width rather than widening it.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    warningRow->addWidget(note, 1);
    column->addWidget(warning_);

    freeButton_ = new PlatformButton(design_, QStringLiteral("Free memory now"), QString(), this);
    freeButton_->setObjectName(QStringLiteral("memory-free-now"));
    freeButton_->setControlSize(PlatformButton::ControlSize::small);
    connect(freeButton_, &QAbstractButton::clicked, this, &MemoryIndicatorPopover::freeNow);
    column->addWidget(freeButton_, 0, Qt::AlignLeft);

    connect(&monitor_, &MemoryPressureMonitor::statusChanged, this, &MemoryIndicatorPopover::refresh);
    followDesignEnvironment(design_, this, [this] {
        // The text scale has to be applied here: at 1.5 the emoji is 30 pixels instead of 20.
        emoji_->setFont(Typography::system(kEmojiPixelSize * design_.accessibility().textScale()));
        update();
    });
    // Has to come last, as it writes to the labels, rows and note created above.
    refresh();
}

// Works with or without a status: the level and pressure texts take the optional itself, while the
// figures are read only when it holds a value.
void MemoryIndicatorPopover::refresh() {
    const auto& status = monitor_.status();
    const MemoryManager::Indicator level = MemoryStatusTexts::level(status);
    emoji_->setText(MemoryStatusTexts::levelEmoji(level));
    level_->setText(MemoryStatusTexts::levelWord(level));
    pressure_->setText(MemoryStatusTexts::pressureText(status));
    // Without a status the figures are hidden as a block, so their old texts cannot be seen.
    stats_->setVisible(status.has_value());
    if (status) {
        used_->setText(MemoryStatusTexts::gigabytes(status->usedMB));
        limit_->setText(MemoryStatusTexts::gigabytes(status->budgetMB));
        systemRAM_->setText(MemoryStatusTexts::gigabytes(status->systemRAMMB));
        available_->setText(MemoryStatusTexts::gigabytes(status->availableMB));
        // Both numbers are taken without a unit, so "GB" appears once at the end.
        ofSystemRAM_->setText(MemoryStatusTexts::gigabyteNumber(status->usedMB) + QStringLiteral(" / ") +
                              MemoryStatusTexts::gigabyteNumber(status->systemRAMMB) + QStringLiteral(" GB"));
        // The stage is optional in itself: before a first reclaim the row disappears instead of
        // showing an empty value.
        lastReclaimRow_->setVisible(status->lastEvictedStage.has_value());
        if (status->lastEvictedStage)
            lastReclaim_->setText(MemoryStatusTexts::stageName(*status->lastEvictedStage));
    }
    warning_->setVisible(MemoryStatusTexts::isHighLevel(status));
    // Hiding or showing rows changes the height needed. As a window the panel must resize itself;
    // inside a parent's layout, that layout decides.
    if (isWindow()) adjustSize();
}

// Starts one reclaim at a time; the flag set here is cleared by the monitor's callback.
void MemoryIndicatorPopover::freeNow() {
    if (freeing_) return;
    // Set before the request, so that a callback arriving at once is not overwritten by a late
    // `true`.
    setFreeing(true);
    // The popover deletes itself on closing when the badge made it, possibly before the reclaim
    // ends. The guarded pointer turns the callback into a no-op then.
    QPointer<MemoryIndicatorPopover> self(this);
    monitor_.freeMemoryNow([self] {
        if (self) self->setFreeing(false);
    });
}

// Keeps the flag, the button's state and its label together, so that they change in one step at
// the start and the end of a reclaim.
void MemoryIndicatorPopover::setFreeing(bool freeing) {
    freeing_ = freeing;
    freeButton_->setEnabled(!freeing);
    freeButton_->setBusy(freeing);
    freeButton_->setText(freeing ? QStringLiteral("Freeing\u2026") : QStringLiteral("Free memory now"));
    // The spoken name follows the label, so a screen reader also gets the change.
    freeButton_->setAccessibleName(freeButton_->text());
    freeButton_->updateGeometry();
    // The two labels differ in width, so a popover window is fitted again.
    if (isWindow()) adjustSize();
}

void MemoryIndicatorPopover::paintEvent(QPaintEvent*) {
    // The panel's outline.
    QPainter p(this);
    const SVTheme& t = design_.theme();
    p.fillRect(rect(), t.inputBackground);
    p.setPen(QPen(t.borderDefault, 1));
    // The half-pixel inset puts the 1 pixel pen on whole pixels: at a width of 240 the line runs
    // from 0.5 to 239.5 and its outer edges meet the panel's.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace kelvra
