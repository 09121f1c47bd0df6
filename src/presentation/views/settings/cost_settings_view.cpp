/*
 * Shows the token cost preferences and the usage totals, and lets the user clear the totals.
 * Preferences go straight through the settings manager: a control changes one field of a copied
 * record and writes it back, and settingsChanged leads to refreshSettings(). Totals take a slower
 * path, read from the tracker in a task handed to work_, whose result lands in session_ and
 * allTime_ before refreshTotals() draws them. The resetting_ flag joins the two kinds of task:
 * while it is set, showing the view starts no load and a second reset is ignored.
 */
#include "presentation/views/settings/cost_settings_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "domain/generation/token_tracker.h"
#include "presentation/design/accessible_roles.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {

namespace {

// printf with the C locale's full stop: the process locale never changes these texts.
QString money(const char* format, double value) {
    // snprintf never writes past the buffer and always ends the text, so an extremely large amount
    // is cut short at 63 characters.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    QString text = QString::fromLatin1(buffer);
    // Under a locale with a decimal comma, 0.5 with "$%.4f" prints as "$0,5000" and becomes
    // "$0.5000" here. Every comma is replaced, so a format must not contain one of its own.
    return text.replace(QLatin1Char(','), QLatin1Char('.'));
}

// Builds the row with empty caption and cost labels, which showTotals() later finds by object
// name. Both rows use the same label names, so a search has to start at the row and not at the
// view.
QWidget* usageRow(const DesignEnvironment& design, const QString& title) {
    auto* row = new QWidget;
    // replace() edits in place, hence the copy of the title: "All time" gives
    // "cost-usage-All-time".
    row->setObjectName(QStringLiteral("cost-usage-") +
                       QString(title).replace(QLatin1Char(' '), QLatin1Char('-')));
    // Puts the plain row in the tab order, so keyboard users can reach the accessible name that
    // showTotals() sets on it.
    row->setFocusPolicy(Qt::TabFocus);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ThemedLabel(design, title, TypographyToken::body, &SVTheme::textPrimary, row));
    auto* caption = new ThemedLabel(design, {}, TypographyToken::caption, &SVTheme::textSecondary, row);
    caption->setObjectName(QStringLiteral("cost-usage-caption"));
    texts->addWidget(caption);
    line->addLayout(texts, 1);
    auto* cost = new ThemedLabel(design, {}, TypographyToken::body, &SVTheme::textPrimary, row);
    cost->setObjectName(QStringLiteral("cost-usage-cost"));
    line->addWidget(cost, 0, Qt::AlignVCenter);
    return row;
}

// "1 request", "2 requests".
QString counted(long long n, const char* word) {
    return QStringLiteral("%1 %2%3")
        .arg(n)
        .arg(QLatin1String(word))
        .arg(n == 1 ? QString() : QStringLiteral("s"));
}

// The row must come from usageRow(), since the labels found are used without a null check. For 2
// requests with 1200 input and 300 output tokens costing 0.0123, the caption reads "2 requests ·
// 1500 tokens" and the cost "$0.0123"; the accessible name carries the same figures with the
// currency in words.
void showTotals(QWidget* row, const QString& title, const TokenTotals& totals) {
    const long long tokens =
        static_cast<long long>(totals.inputTokens) + static_cast<long long>(totals.outputTokens);
    const QString requests = counted(totals.count, "request");
    const QString tokenText = counted(tokens, "token");
    row->findChild<QLabel*>(QStringLiteral("cost-usage-caption"))
        ->setText(requests + QStringLiteral(" \u00B7 ") + tokenText);
    row->findChild<QLabel*>(QStringLiteral("cost-usage-cost"))->setText(money("$%.4f", totals.costUsd));
    row->setAccessibleName(title + QStringLiteral(": ") + money("%.4f", totals.costUsd) +
                           QStringLiteral(" US dollars, ") + requests + QStringLiteral(", ") + tokenText);
}

}  // namespace

CostSettingsView::CostSettingsView(const DesignEnvironment& design, SettingsManager& settings,
                                   std::shared_ptr<TokenTracker> tracker, QThreadPool* pool, QWidget* parent)
    : QWidget(parent), settings_(settings), tracker_(std::move(tracker)), work_(pool) {
    setObjectName(QStringLiteral("settings-cost"));
    applyThemePalette(design, this, &SVTheme::sidebarBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 24);
    column->setSpacing(22);

    auto* cost = new FormSection(
        design, QStringLiteral("Cost"),
        QStringLiteral("Applies to BYOK providers (OpenAI) where usage is billed to your key. "
                       "Totals are stored locally only."),
        this);
    showCost_ = new ToggleSwitch(design);
    showCost_->setObjectName(QStringLiteral("setting-show-token-cost"));
    cost->addRow(labelledRow(design, QStringLiteral("Show token cost"), showCost_));
    auto* thresholdRow = new QWidget;
    auto* stack = new QVBoxLayout(thresholdRow);
    stack->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    auto* top = new QHBoxLayout;
    top->addWidget(new ThemedLabel(design, QStringLiteral("Warning threshold"), TypographyToken::body,
                                   &SVTheme::textPrimary, thresholdRow));
    top->addStretch(1);
    thresholdValue_ =
        new ThemedLabel(design, {}, TypographyToken::body, &SVTheme::textSecondary, thresholdRow);
    thresholdValue_->setObjectName(QStringLiteral("setting-cost-threshold-value"));
    top->addWidget(thresholdValue_);
    stack->addLayout(top);
    threshold_ = new QSlider(Qt::Horizontal, thresholdRow);
    threshold_->setObjectName(QStringLiteral("setting-cost-threshold"));
    // The slider holds whole positions, not dollars: position p stands for kMinThreshold +
    // kThresholdStep * p. The handler below and refreshSettings() convert in opposite directions
    // and must stay in step.
    threshold_->setRange(0, kThresholdPositions - 1);
    threshold_->setAccessibleName(QStringLiteral("Cost warning threshold"));
    stack->addWidget(threshold_);
    cost->addRow(thresholdRow);
    column->addWidget(cost);

    auto* usage =
        new FormSection(design, QStringLiteral("Usage"),
                        QStringLiteral("All-time totals persist across launches and never leave this "
                                       "computer. Resetting clears only these local cost records."),
                        this);
    sessionRow_ = usageRow(design, QStringLiteral("This session"));
    allTimeRow_ = usageRow(design, QStringLiteral("All time"));
    usage->addRow(sessionRow_);
    usage->addRow(allTimeRow_);
    reset_ = new PlatformButton(design, QStringLiteral("Reset all-time usage"));
    reset_->setRole(PlatformButton::Role::destructive);
    reset_->setObjectName(QStringLiteral("cost-reset-alltime"));
    auto* resetRow = new QWidget;
    auto* resetLine = new QHBoxLayout(resetRow);
    resetLine->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    resetLine->addWidget(reset_);
    resetLine->addStretch(1);
    usage->addRow(resetRow);
    column->addWidget(usage);
    column->addStretch(1);

    // clicked, unlike toggled, is not emitted by setChecked(), so refreshSettings() can set the
    // switch without causing a write.
    connect(showCost_, &QAbstractButton::clicked, this, [this](bool on) {
        // A copy of the whole record, so that writing it back keeps the other settings as they
        // are.
        AppSettings record = settings_.settings();
        record.showTokenCost = on;
        settings_.setSettings(record);
    });
    // Only the user's moves write (syncing is silent), one save per step.
    connect(threshold_, &QSlider::valueChanged, this, [this](int position) {
        AppSettings record = settings_.settings();
        record.costWarningThreshold = kMinThreshold + kThresholdStep * position;
        settings_.setSettings(record);
    });
    connect(reset_, &QAbstractButton::clicked, this, [this] {
        if (resetting_) return;
        resetting_ = true;
        // Drawn before the task starts, so the button is already disabled and reads "Resetting…"
        // while the work runs.
        refreshTotals();
        work_.start(
            this,
            [tracker = tracker_](std::stop_token) {
                if (tracker) tracker->resetAll();  // never throws; a store failure shows in the next totals
                return std::make_pair(tracker ? tracker->sessionTotals() : TokenTotals{},
                                      tracker ? tracker->allTimeTotals() : TokenTotals{});
            },
            [this](TaskResult<std::pair<TokenTotals, TokenTotals>> result) {
                // A failed task leaves the earlier totals on screen. The flag is cleared either
                // way, otherwise the button would stay busy and later showings would not load.
                if (result.ok()) std::tie(session_, allTime_) = result.value();
                resetting_ = false;
                refreshTotals();
            });
    });
    connect(&settings_, &SettingsManager::settingsChanged, this, &CostSettingsView::refreshSettings);
    refreshSettings();
    refreshTotals();
}

void CostSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored, and need no new read. During a reset the load is skipped because the reset task
    // reads the totals itself.
    if (!event->spontaneous() && !resetting_) load();
}

void CostSettingsView::load() {
    work_.start(
        this,
        [tracker = tracker_](std::stop_token) {
            return std::make_pair(tracker ? tracker->sessionTotals() : TokenTotals{},
                                  tracker ? tracker->allTimeTotals() : TokenTotals{});
        },
        [this](TaskResult<std::pair<TokenTotals, TokenTotals>> result) {
            if (result.ok()) std::tie(session_, allTime_) = result.value();
            refreshTotals();
        });
}

// The label and the spoken value give the stored amount exactly, even where the slider can only
// show the nearest position or the end of its range.
void CostSettingsView::refreshSettings() {
    const AppSettings& s = settings_.settings();
    showCost_->setChecked(s.showTokenCost);
    thresholdValue_->setText(money("$%.2f", s.costWarningThreshold));
    setSpokenValue(threshold_, money("%.2f US dollars", s.costWarningThreshold));
    // Rounding matters because the division may give 2.9999 for what was stored as position 3, and
    // the cast below would cut that to 2. NaN and infinity go to position 0, as NaN would pass
    // through the clamp unchanged.
    const double position = std::isfinite(s.costWarningThreshold)
                                ? std::round((s.costWarningThreshold - kMinThreshold) / kThresholdStep)
                                : 0.0;
    // Without the blocker, setValue() would run the slider's handler and overwrite a stored amount
    // that lies between two positions with the rounded one.
    const QSignalBlocker quiet(threshold_);
    // Clamped while still a double, because converting an out-of-range double to int is undefined.
    threshold_->setValue(static_cast<int>(std::clamp(position, 0.0, double(kThresholdPositions - 1))));
}

void CostSettingsView::refreshTotals() {
    showTotals(sessionRow_, QStringLiteral("This session"), session_);
    showTotals(allTimeRow_, QStringLiteral("All time"), allTime_);
    reset_->setText(resetting_ ? QStringLiteral("Resetting\u2026") : QStringLiteral("Reset all-time usage"));
    reset_->setBusy(resetting_);
    // With no all-time requests there is nothing to clear, so the button stays disabled; after a
    // successful reset that leaves the count at 0 it does not come back on.
    reset_->setEnabled(!resetting_ && allTime_.count > 0);
}

}  // namespace kelvra
