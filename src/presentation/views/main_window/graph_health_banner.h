#pragma once
// The thin bar under the top bar that warns while the loaded board grows towards its size limit:
// the symbol in the accent colour, the message and a Dismiss button, on a tint of the accent.

#include <QWidget>
#include <functional>

#include "domain/utilities/graph_health.h"

class QAbstractButton;

namespace kelvra {

class DesignEnvironment;
class SymbolView;
class ThemedLabel;

class GraphHealthBanner : public QWidget {
    Q_OBJECT
public:
    GraphHealthBanner(const DesignEnvironment& design, std::function<void()> onDismiss,
                      QWidget* parent = nullptr);
    void setWarning(const GraphHealthWarning& warning);
    QString message() const;
    bool isCritical() const { return warning_.isCritical; }
    QAbstractButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    const DesignEnvironment& design_;
    GraphHealthWarning warning_;
    QWidget* symbolSlot_;
    SymbolView* symbol_ = nullptr;
    ThemedLabel* text_;
    QAbstractButton* dismiss_;
};

}  // namespace kelvra
