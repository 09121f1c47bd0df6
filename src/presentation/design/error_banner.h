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
// readers hear it as one element, static text unless it offers a retry.
class ErrorBanner : public QFrame {
    Q_OBJECT
public:
    ErrorBanner(const DesignEnvironment& design, const QString& message, std::function<void()> retryAction,
                std::function<void()> onDismiss, const QString& identifier, QWidget* parent = nullptr);

    QString message() const { return message_; }
    bool isStaticText() const { return !hasRetry_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QString message_;
    bool hasRetry_;
};

}  // namespace kelvra
