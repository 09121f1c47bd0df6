#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "domain/entities/node_info.h"
#include "presentation/views/detail/detail_panel_models.h"

class QGridLayout;
class QLineEdit;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;
class SVButton;
class ThemedLabel;

// One child of the concept in the More tab (object name "child-card-" and the child's id): its
// title, a red mark before it when flagged, a chevron after it while it is a preview; the accent
// tint while the pointer is over it. Clicking calls `onTap`.
class ChildConceptCard : public QAbstractButton {
    Q_OBJECT
public:
    ChildConceptCard(const DesignEnvironment& design, const NodeInfo& node, std::function<void()> onTap,
                     QWidget* parent = nullptr);
    bool isHovered() const { return hover_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    const DesignEnvironment& design_;
    bool hover_ = false;
};

// The More tab of the detail panel: the concept's children as a grid of cards (1 column below
// 450 wide, 2 below 900, else 3), three "Generating…" placeholders while an empty concept is
// being generated, a hint when it has none; a field to add a child by hand with the edits
// model's refusal under it; and the concept's error at the bottom. The field's text belongs to the tab: a
// new tab starts empty.
class MoreTab : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kNoChildrenText = "No sub-concepts yet. Click “Expand” to generate them.";

    MoreTab(const DesignEnvironment& design, const DetailPanelModels& models, int panelWidth,
            std::function<void(const Uuid&)> onNavigate, QWidget* parent = nullptr);

    static int columnCount(double panelWidth);
    void setPanelWidth(int width);
    int columns() const { return columns_; }
    QLineEdit* field() const { return field_; }

private:
    void rebuildArea();
    void refreshAddError();
    void refreshBanner();
    void submitChild();

    const DesignEnvironment& design_;
    DetailPanelModels models_;
    std::function<void(const Uuid&)> onNavigate_;
    int panelWidth_;
    int columns_;
    QVBoxLayout* stack_;
    QWidget* area_ = nullptr;
    QLineEdit* field_;
    SVButton* addButton_;
    ThemedLabel* addError_;
    QWidget* banner_ = nullptr;
    QVBoxLayout* bannerSlot_;
};

}  // namespace kelvra
