#pragma once
// The bar under the top bar that tells a user without a provider key what to do: the symbol in
// the accent colour, the notice's message, "Open Settings" and a dismiss button, on a tint of the
// accent. It shows while the notice does.

#include <QWidget>
#include <functional>

class QAbstractButton;

namespace kelvra {

class DesignEnvironment;
class ProviderKeyNotice;

class ProviderKeyBanner : public QWidget {
    Q_OBJECT
public:
    // The notice must outlive the banner. `openSettings` runs after the notice was dismissed.
    ProviderKeyBanner(const DesignEnvironment& design, ProviderKeyNotice& notice,
                      std::function<void()> openSettings, QWidget* parent = nullptr);
    QAbstractButton* openSettingsButton() const { return open_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QAbstractButton* open_;
    QAbstractButton* dismiss_;
};

}  // namespace kelvra
