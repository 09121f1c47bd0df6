/*
 * Lets the user set the memory budget with a slider and shows the recommended budget and the
 * installed memory beside it. A move of the slider is rounded to a grid, saved in the settings
 * record and then shown again from that record. The amount of physical memory comes from a
 * function passed in, which feeds both the recommendation and the reset button. Refreshing blocks
 * the slider's signal, so showing a value does not save one.
 */
#include "presentation/views/settings/performance_settings_view.h"

#include <unistd.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {

// Multiplies the number of memory pages by the page size: 4194304 pages of 4096 bytes give
// 17179869184 bytes, shown as 16 GB. Returns 0 when the system does not report either number.
std::uint64_t PerformanceSettingsView::systemPhysicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf returns -1 on failure, which would become a huge number once cast to unsigned.
    if (pages <= 0 || pageSize <= 0) return 0;
    // Both factors are widened before multiplying, so the product does not overflow where long has
    // 32 bits.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

// The memory function must be callable from the start, because the refresh at the end of the
// constructor already invokes it.
PerformanceSettingsView::PerformanceSettingsView(const DesignEnvironment& design, SettingsManager& settings,
                                                 PhysicalMemory physicalMemory, QWidget* parent)
    : QWidget(parent), settings_(settings), physicalMemory_(std::move(physicalMemory)) {
    setObjectName(QStringLiteral("settings-performance"));
    applyThemePalette(design, this, &SVTheme::sidebarBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 24);
    auto* section = new FormSection(
        design, QStringLiteral("Memory budget"),
        QStringLiteral(
            "Scales how many cards the canvas renders at once \u2014 a lower budget renders fewer cards "
            "when zoomed out (less memory); a higher budget shows more. Node content is always reloaded "
            "on demand; the cap applies on the next scroll/zoom."),
        this);
    column->addWidget(section);
    column->addStretch(1);

    auto* sliderRow = new QWidget;
    auto* line = new QHBoxLayout(sliderRow);
    line->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    slider_ = new QSlider(Qt::Horizontal);
    slider_->setObjectName(QStringLiteral("setting-memory-budget"));
    slider_->setRange(kMinBudget, kMaxBudget);
    // Arrow keys and page steps both move one whole grid step, so from a position on the grid they
    // land on the grid again.
    slider_->setSingleStep(kStep);
    slider_->setPageStep(kStep);
    slider_->setAccessibleName(QStringLiteral("Memory budget"));
    value_ = new ThemedLabel(design, {}, TypographyToken::body, &SVTheme::textSecondary);
    value_->setObjectName(QStringLiteral("setting-memory-budget-value"));
    // A fixed width keeps the slider from changing length as the number gains or loses a digit.
    value_->setFixedWidth(90);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The slider speaks the value; the text beside it is for the eye only.
    value_->setAccessibleName(QStringLiteral(" "));
    line->addWidget(slider_, 1);
    line->addWidget(value_);
    section->addRow(sliderRow);

    recommended_ = new ThemedLabel(design, {}, TypographyToken::body, &SVTheme::textSecondary);
    recommended_->setObjectName(QStringLiteral("setting-memory-recommended"));
    section->addRow(labelledRow(design, QStringLiteral("Recommended for this computer"), recommended_));
    systemRam_ = new ThemedLabel(design, {}, TypographyToken::body, &SVTheme::textSecondary);
    systemRam_->setObjectName(QStringLiteral("setting-memory-system-ram"));
    section->addRow(labelledRow(design, QStringLiteral("System RAM"), systemRam_));
    auto* reset = new PlatformButton(design, QStringLiteral("Reset to Recommended"));
    reset->setObjectName(QStringLiteral("setting-memory-reset"));
    auto* resetRow = new QWidget;
    auto* resetLine = new QHBoxLayout(resetRow);
    resetLine->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    resetLine->addWidget(reset);
    resetLine->addStretch(1);
    section->addRow(resetRow);

    // Only the user's moves write; each lands on the grid of 128 from 256.
    connect(slider_, &QSlider::valueChanged, this, [this](int position) {
        // Adding half a step before the integer division rounds to the nearest grid point: 330
        // gives (330 - 256 + 64) / 128 = 1 step, so 384, while 300 gives 0 steps, so 256.
        const int steps = (position - kMinBudget + kStep / 2) / kStep;
        write(std::clamp(kMinBudget + steps * kStep, kMinBudget, kMaxBudget));
    });
    connect(reset, &QAbstractButton::clicked, this, [this] {
        // Written even when equal: the record is saved and observers hear of it.
        AppSettings record = settings_.settings();
        // The memory is asked for again at the click, so the stored budget comes from the same
        // calculation as the recommendation on show.
        record.memoryBudgetMB = AppSettings::memoryBudgetFor(physicalMemory_());
        settings_.setSettings(record);
        refresh();
    });
    connect(&settings_, &SettingsManager::settingsChanged, this, &PerformanceSettingsView::refresh);
    refresh();
}

// Copies the whole record and changes one field, so the other settings are saved unchanged. The
// refresh afterwards moves the handle onto the grid: dragged from 384 to 390, it goes back to 384.
void PerformanceSettingsView::write(std::int64_t budget) {
    AppSettings record = settings_.settings();
    record.memoryBudgetMB = budget;
    settings_.setSettings(record);
    refresh();
}

void PerformanceSettingsView::refresh() {
    const std::int64_t budget = settings_.settings().memoryBudgetMB;
    // The text and the spoken value give the stored budget as it is, even when the slider has to
    // clamp it to its range.
    value_->setText(QStringLiteral("%1 MB").arg(budget));
    setSpokenValue(slider_, QStringLiteral("%1 megabytes").arg(budget));
    {
        // Without the blocker, a stored budget off the grid or outside the range would be rounded
        // and saved merely by being shown.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(static_cast<int>(std::clamp<std::int64_t>(budget, kMinBudget, kMaxBudget)));
    }
    const std::uint64_t bytes = physicalMemory_();
    recommended_->setText(QStringLiteral("%1 MB").arg(AppSettings::memoryBudgetFor(bytes)));
    // The cast drops the fraction: 16500000000 bytes are about 15.4 units of 2^30 and show as 15
    // GB.
    systemRam_->setText(QStringLiteral("%1 GB").arg(
        static_cast<std::int64_t>(static_cast<double>(bytes) / static_cast<double>(1ull << 30))));
}

}  // namespace kelvra
