#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "presentation/viewmodels/components/toast_center.h"
#include "presentation/views/components/soft_shadow.h"

namespace kelvra {

class DesignEnvironment;

// The green confirmation card of a finished generation: a check mark, the message, a repeat
// counter from two on and, when asked for, the cost. One static-text element for screen
// readers (object name "success-toast"), announced as an alert when it first comes on screen.
// A click calls `onDismiss`.
//
// The card paints itself (no child widgets), so the toast panel can fade, move and scale it as
// a whole: setPresentation().
class SuccessToast : public QWidget {
    Q_OBJECT
public:
    SuccessToast(const DesignEnvironment& design, ToastCenter::Item item, bool showCost,
                 std::function<void()> onDismiss, QWidget* parent = nullptr);

    // "Concept updated", "Concept updated · 3", "Quiz ready  est. $0.0042".
    static QString displayMessage(const ToastCenter::Item& item, bool showCost);
    QString displayMessage() const { return displayMessage(item_, showCost_); }
    const ToastCenter::Item& item() const { return item_; }

    // Where the card itself lies inside the widget (the rest is room for its shadow).
    QRect cardRect() const;
    static QMargins shadowMargins();

    // The widest the card itself may be; a message that does not fit on one line wraps onto
    // more. 0 (the default): one line as wide as the message.
    void setMaximumCardWidth(int width);

    // How the card is drawn while it comes and goes: its opacity, its scale about its centre
    // and how far it is moved down (negative: up). Drawn as laid out by default.
    void setPresentation(qreal opacity, qreal scale, qreal yOffset);
    qreal presentedOpacity() const { return opacity_; }
    qreal presentedScale() const { return scale_; }
    qreal presentedOffset() const { return yOffset_; }

    // The fill behind the white text: the theme's success green, darkened where needed until
    // the white text reads at 4.5:1 at least.
    static QColor cardFill(const QColor& successGreen);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // The card asked screen readers to speak `message` (once, when it first showed).
    void announced(const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QSize cardSize() const;
    // How wide the message may run on a line; none without a limit.
    std::optional<int> textRoom() const;

    const DesignEnvironment& design_;
    ToastCenter::Item item_;
    bool showCost_;
    std::function<void()> onDismiss_;
    SoftShadow shadow_;
    bool announced_ = false;
    int maximumCardWidth_ = 0;
    qreal opacity_ = 1;
    qreal scale_ = 1;
    qreal yOffset_ = 0;
};

}  // namespace kelvra
