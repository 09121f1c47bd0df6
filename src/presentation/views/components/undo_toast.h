#pragma once

#include <QWidget>
#include <functional>

#include "presentation/views/components/soft_shadow.h"

namespace kelvra {

class DesignEnvironment;
class PlatformButton;
class ThemedLabel;

// The neutral card with a message and one action ("Concept deleted." with "Undo") that the main
// window shows while a change can still be undone. The caller gives the object name
// ("undo-delete-toast", "undo-rename-toast") and decides when it shows. The button runs
// `action`; 20 pixels stay free below the card.
class UndoToast : public QWidget {
    Q_OBJECT
public:
    UndoToast(const DesignEnvironment& design, const QString& message, const QString& actionTitle,
              std::function<void()> action, QWidget* parent = nullptr);

    QString message() const;
    PlatformButton* actionButton() const { return button_; }
    // Where the card itself lies inside the widget.
    QRect cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const DesignEnvironment& design_;
    ThemedLabel* label_;
    PlatformButton* button_;
    SoftShadow shadow_;
};

}  // namespace kelvra
