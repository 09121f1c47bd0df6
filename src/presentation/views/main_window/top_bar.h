#pragma once
// The bar across the top of the main window, left to right: the logo, "Market", the open
// boards' tabs (taking the free width), the memory badge, "Teach Me", the notification bell and
// the account menu; on the sidebar colour with a faint line below.

#include <QWidget>
#include <functional>

class QAbstractButton;

namespace kelvra {

class DesignEnvironment;

class TopBar : public QWidget {
    Q_OBJECT
public:
    struct Items {
        QWidget* tabStrip = nullptr;
        QWidget* memoryIndicator = nullptr;  // none leaves it out
        QWidget* notificationBell = nullptr;
        QWidget* userMenu = nullptr;
    };
    TopBar(const DesignEnvironment& design, Items items, std::function<void()> onMarket,
           std::function<void()> onTeachMe, QWidget* parent = nullptr);
    QAbstractButton* marketButton() const { return market_; }
    QAbstractButton* teachMeButton() const { return teachMe_; }
    // The widgets of the bar, leading to trailing.
    QList<QWidget*> items() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QAbstractButton* market_;
    QAbstractButton* teachMe_;
};

}  // namespace kelvra
