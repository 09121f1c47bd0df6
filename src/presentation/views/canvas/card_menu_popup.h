#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace kelvra {

class DesignEnvironment;

// A plain list row: the label on the leading side (12 points in), in body text at the current
// text scale, tinted with the accent while the pointer is over it or it has the keyboard focus.
// Used by the card menu and the merge sheet.
class PlainRowButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainRowButton(const DesignEnvironment& design, const QString& label, int verticalPadding,
                   QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const DesignEnvironment& design_;
    int verticalPadding_;
};

// One row of a card's pop-up menu.
struct CardMenuItem {
    QString label;  // shown verbatim
    std::function<void()> action;
};

// The pop-up menu that opens beside a card from its chevron: a small pointer on the leading side,
// level with the middle, and a rounded box of plain rows, 180 points wide at text scale 1 and
// wider with the text (never narrower than its longest row). Choosing a row runs its
// action and then `dismiss`. It takes the keyboard focus when shown: the arrow keys (or Tab) move
// through the rows, Space chooses one, Escape dismisses the popup. Object name "card-menu-popup"; to
// assistive technology a group of buttons.
class CardMenuPopup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTailWidth = 10;
    static constexpr int kTailHeight = 16;
    static constexpr int kBoxWidth = 180;
    static constexpr int kWidth = kTailWidth + kBoxWidth;
    static constexpr int kVerticalPadding = 4;
    static constexpr double kCornerRadius = 12;

    CardMenuPopup(const DesignEnvironment& design, std::vector<CardMenuItem> items,
                  std::function<void()> dismiss, QWidget* parent = nullptr);

    // The box on the card's leading side, the pointer on the box's trailing side (where there is
    // no room on the trailing side of the card).
    void setOpensLeftward(bool leftward);
    bool opensLeftward() const { return leftward_; }

    // The box's width at the text scale it was made with.
    int boxWidth() const { return boxWidth_; }

    // The labels of the rows, top to bottom.
    QStringList labels() const;
    // Chooses the row at `index` as a click would.
    void choose(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    const DesignEnvironment& design_;
    std::vector<CardMenuItem> items_;
    std::function<void()> dismiss_;
    int boxWidth_ = kBoxWidth;
    int boxHeight_ = 0;
    bool leftward_ = false;
};

}  // namespace kelvra
