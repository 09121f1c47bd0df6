#pragma once

#include <QAbstractButton>
#include <functional>

class QMenu;

namespace kelvra {

class DesignEnvironment;

// What the options menu's items do; `onSubmitForReview` may be empty, and then its item is not
// offered.
struct NodeOptionsActions {
    std::function<void()> onRegenerate;
    std::function<void()> onToggleFlag;
    std::function<void()> onShowHistory;
    std::function<void()> onCopyMarkdown;
    std::function<void()> onExport;
    std::function<void()> onShareImage;
    std::function<void()> onSubmitForReview;
};

// The "More actions" button at the end of the detail panel's title row (object name
// "node-options-menu"): an ellipsis in a 28 by 28 clickable square that opens the menu of actions
// on the concept. Every offered item is enabled; whether it can act is the action's concern.
class NodeOptionsMenu : public QAbstractButton {
    Q_OBJECT
public:
    NodeOptionsMenu(const DesignEnvironment& design, bool isFlagged, NodeOptionsActions actions,
                    QWidget* parent = nullptr);

    void setFlagged(bool flagged) { flagged_ = flagged; }
    bool isFlagged() const { return flagged_; }
    // Fills `menu` with the items as the button shows them (object names "option-…").
    void buildMenu(QMenu& menu);

    QSize sizeHint() const override { return QSize(28, 28); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void openMenu();

    const DesignEnvironment& design_;
    bool flagged_;
    NodeOptionsActions actions_;
};

}  // namespace kelvra
