/*
 * Shows the stored default depth in a label and a spin box and writes it back when the user steps
 * or types. The stored number may lie outside the box's range, so stepping and the state of the
 * arrows work from the settings record and not from the box. Both ways of changing it end in
 * write, and the manager's signal then calls refresh to show the result.
 */
#include "presentation/views/settings/graph_settings_view.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {

namespace {

constexpr int kMinDepth = 1;
constexpr int kMaxDepth = 200;

// A spin box whose arrows step from the stored value (which may lie outside its range), not
// from the clamped number it shows.
class DepthStepper : public QSpinBox {
public:
    // Both functions are called later, while the box is painted or stepped, so whatever they
    // capture must live as long as the box.
    DepthStepper(std::function<std::int64_t()> stored, std::function<void(std::int64_t)> write)
        : stored_(std::move(stored)), write_(std::move(write)) {
        setRange(kMinDepth, kMaxDepth);
        setSingleStep(1);
        // Without this, typing 150 would report 1 and 15 on the way, and each would be written.
        setKeyboardTracking(false);
    }
    void stepBy(int steps) override {
        // The base method is not called: the box changes its number when the settings signal leads
        // to refresh. With 250 stored, one step down gives 249, clamped to 200, and 200 is
        // written.
        const std::int64_t from = stored_();
        const std::int64_t to = std::clamp<std::int64_t>(from + steps, kMinDepth, kMaxDepth);
        if (to != from) write_(to);
    }

protected:
    StepEnabled stepEnabled() const override {
        // With 250 stored only the down arrow works, although the box shows 200.
        const std::int64_t value = stored_();
        StepEnabled enabled = StepNone;
        if (value < kMaxDepth) enabled |= StepUpEnabled;
        if (value > kMinDepth) enabled |= StepDownEnabled;
        return enabled;
    }

private:
    std::function<std::int64_t()> stored_;
    std::function<void(std::int64_t)> write_;
};

}  // namespace

GraphSettingsView::GraphSettingsView(const DesignEnvironment& design, SettingsManager& settings,
                                     QWidget* parent)
    : QWidget(parent), settings_(settings) {
    setObjectName(QStringLiteral("settings-graph"));
    applyThemePalette(design, this, &SVTheme::sidebarBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 24);
    auto* section =
        new FormSection(design, QStringLiteral("Depth"),
                        QStringLiteral("Maximum learning depth for new knowledge maps (default 6)."), this);
    column->addWidget(section);
    column->addStretch(1);

    stepper_ = new DepthStepper([this] { return settings_.settings().defaultDepth; },
                                [this](std::int64_t depth) { write(depth); });
    stepper_->setObjectName(QStringLiteral("setting-default-depth"));
    svFont(design, stepper_, TypographyToken::body);
    QWidget* row = labelledRow(design, QString(), stepper_);
    // Takes the label that labelledRow created, so that refresh can put the number into its text.
    label_ = row->findChild<QLabel*>();
    label_->setObjectName(QStringLiteral("setting-default-depth-label"));
    section->addRow(row);
    // A typed number (taken when editing ends) is a user's change too.
    connect(stepper_, &QSpinBox::valueChanged, this, [this](int value) { write(value); });
    connect(&settings_, &SettingsManager::settingsChanged, this, &GraphSettingsView::refresh);
    refresh();
}

void GraphSettingsView::write(std::int64_t depth) {
    // Stops a write that would change nothing.
    if (depth == settings_.settings().defaultDepth) return;
    AppSettings record = settings_.settings();
    record.defaultDepth = depth;
    settings_.setSettings(record);
}

void GraphSettingsView::refresh() {
    const std::int64_t depth = settings_.settings().defaultDepth;
    const QString text = QStringLiteral("Default depth: %1").arg(depth);
    label_->setText(text);
    stepper_->setAccessibleName(text);
    // Showing never writes: the box clamps what it shows, the record keeps what is stored.
    const QSignalBlocker quiet(stepper_);
    stepper_->setValue(static_cast<int>(std::clamp<std::int64_t>(depth, kMinDepth, kMaxDepth)));
    // Going from a stored 250 to 200 leaves the shown number at 200 but changes which arrows are
    // enabled, so a repaint is requested explicitly.
    stepper_->update();
}

}  // namespace kelvra
