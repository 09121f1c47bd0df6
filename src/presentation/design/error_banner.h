#pragma once

#include <QFrame>
#include <functional>

namespace kelvra {

class DesignEnvironment;
class PlatformButton;
class ThemedLabel;

// One failure message inline, in a red-tinted rounded box, with an optional "Retry" button
// (object name identifier + "-retry") and an optional dismiss button (identifier + "-dismiss").
// The banner keeps no state: whether it shows, and its message, belong to the caller. Screen
// readers hear it as one element, static text unless it offers a retry, or an alert once made one.
class ErrorBanner : public QFrame {
    Q_OBJECT
public:
    ErrorBanner(const DesignEnvironment& design, const QString& message, std::function<void()> retryAction,
                std::function<void()> onDismiss, const QString& identifier, QWidget* parent = nullptr);

    QString message() const { return message_; }
    bool isStaticText() const { return !hasRetry_; }
    // Makes screen readers hear the banner as an alert named by its whole message, as the
    // window's other warning bars are: for the failure of what the user just asked for.
    void setHeardAsAlert();
    bool isHeardAsAlert() const { return alert_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QString message_;
    bool hasRetry_;
    bool alert_ = false;
};

}  // namespace kelvra
