#pragma once
// Covers a locked board until the owner authenticates: the lock, "This map is locked", which
// board, and the "Unlock" button.

#include <QWidget>
#include <functional>
#include <string>

class QAbstractButton;

namespace kelvra {

class DesignEnvironment;
class ThemedLabel;

class LockedBoardOverlay : public QWidget {
    Q_OBJECT
public:
    LockedBoardOverlay(const DesignEnvironment& design, std::function<void()> onUnlock,
                       QWidget* parent = nullptr);
    void setTitle(const std::string& title);
    QString detailText() const;
    QAbstractButton* unlockButton() const { return unlock_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    ThemedLabel* detail_;
    QAbstractButton* unlock_;
};

}  // namespace kelvra
