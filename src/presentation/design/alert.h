#pragma once

#include <QDialog>

#include "presentation/design/dialogs.h"

namespace kelvra {

class DesignEnvironment;
class PlatformButton;
class ThemedLabel;

// The design system's alert: the bundled warning symbol beside a bold title and a wrapping
// message, at a readable width that follows the text scale, over a row of a cancelling and a
// confirming button (and, when asked for, a third one between them, "alert-alternative"). Cancel has the
// focus and answers Return and Escape (the confirming button has the focus, and Return, when the request
// makes it the default); a destructive confirming button is filled with the error colour. A request
// without a confirming text makes an alert that only tells: its one button is the cancelling one. Object
// names: "alert", "alert-title", "alert-message", "alert-cancel", "alert-confirm". Screen readers hear a
// dialog named by the title and described by the message.
class AlertDialog : public QDialog {
    Q_OBJECT
public:
    AlertDialog(const DesignEnvironment& design, const ConfirmationRequest& request,
                QWidget* parent = nullptr, const QString& alternativeText = {});

    PlatformButton* confirmButton() const { return confirm_; }
    PlatformButton* cancelButton() const { return cancel_; }
    // Whether the confirming button closed the alert.
    bool confirmed() const { return answer_ == ConfirmationAnswer::confirmed; }
    ConfirmationAnswer answer() const { return answer_; }

    // The width the alert's text column takes at the design's text scale.
    static int textWidth(const DesignEnvironment& design);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    const DesignEnvironment& design_;
    PlatformButton* confirm_ = nullptr;
    PlatformButton* cancel_ = nullptr;
    ConfirmationAnswer answer_ = ConfirmationAnswer::cancelled;
    bool confirmIsDefault_ = false;
};

// Confirmations shown as design-system alerts over the asking window.
class AlertConfirmations final : public Confirmations {
public:
    explicit AlertConfirmations(const DesignEnvironment& design) : design_(design) {}
    bool confirm(QWidget* parent, const ConfirmationRequest& request) override;
    ConfirmationAnswer confirmOrAlternative(QWidget* parent, const ConfirmationRequest& request,
                                            const QString& alternativeText) override;

private:
    const DesignEnvironment& design_;
};

}  // namespace kelvra
