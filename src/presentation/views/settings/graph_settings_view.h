#pragma once

#include <QWidget>

class QLabel;
class QSpinBox;

namespace kelvra {

class DesignEnvironment;
class SettingsManager;

// The Graph tab: the default depth of new knowledge maps, 1 to 200, stepped by one. A stored
// value outside that range is shown as it is and written only when the user steps or types.
//
// Identifiers: "setting-default-depth" (the spin box), "setting-default-depth-label".
class GraphSettingsView : public QWidget {
    Q_OBJECT
public:
    GraphSettingsView(const DesignEnvironment& design, SettingsManager& settings, QWidget* parent = nullptr);

private:
    void refresh();
    void write(std::int64_t depth);

    SettingsManager& settings_;
    QLabel* label_;
    QSpinBox* stepper_;
};

}  // namespace kelvra
