#pragma once

#include <QFont>
#include <QPixmap>
#include <QStaticText>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "shared/uuid.h"

class QVariantAnimation;

namespace kelvra {

class DesignEnvironment;
struct Animation;

// What a card shows; the canvas works it out from the node and the canvas model.
struct NodeCardLook {
    QString title;           // the displayed title, shown verbatim
    QString iconName;        // a bundled symbol's name; empty for none
    bool showsIcon = false;  // the concept-icon setting
    bool selected = false;
    bool dimmed = false;
    bool loading = false;  // a generation runs for the node
    bool flagged = false;  // the node is flagged as incorrect

    friend bool operator==(const NodeCardLook&, const NodeCardLook&) = default;
};

// One concept on the canvas: a 180 × 60 card with rounded corners, an optional symbol, the title
// in at most two lines (cut with an ellipsis) and a menu chevron at the trailing edge. The title
// grows with the text scale as far as its longest word still fits a line. Selected
// cards are tinted with an accent border, dimmed ones drawn at 0.65 opacity, a generating card
// has a pulsing accent border and a flagged one a red badge in its top-right corner. Borders are
// a point wider with increased contrast; nothing moves while reduce motion is on.
//
// The card does nothing itself: a click asks for selection, the chevron (or the accessibility
// action "Node menu") for the card's pop-up menu, a right click for the context menu. The canvas
// keeps a pool of cards and hands them from node to node (present()): a new node is a new
// identity, so its look is taken at once; later changes of the same node (setLook()) animate the
// selection and the dimming. To assistive technology the card is one button named after its
// title and state, selected while the node is; its object name is "node-card-<title>".
class NodeCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 180;
    static constexpr int kHeight = 60;
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 8;
    static constexpr int kIconBox = 18;
    static constexpr int kIconSize = 14;
    static constexpr int kChevronSize = 11;
    static constexpr int kChevronPadding = 4;
    static constexpr int kTitlePixelSize = 13;
    static constexpr double kCornerRadius = 12;
    static constexpr double kDimmedOpacity = 0.65;
    static constexpr double kPulseLow = 0.35;
    static constexpr int kBadgeSize = 16;
    static constexpr int kBadgeInset = 4;

    explicit NodeCard(const DesignEnvironment& design, QWidget* parent = nullptr);
    ~NodeCard() override;

    // Shows the card for another node (or the same one anew): every look jumps to its value.
    void present(const Uuid& nodeId, const NodeCardLook& look);
    // A changed look of the same node: selection and dimming animate.
    void setLook(const NodeCardLook& look);
    const NodeCardLook& look() const { return look_; }
    const std::optional<Uuid>& nodeId() const { return nodeId_; }
    // Leaves the node: the card is hidden and free for another.
    void release();

    // The insertion and removal transitions: a scale from 0.8 (to 0) about the centre with a
    // fade, a fade alone under reduce motion. `done` runs once the card has gone; presenting the
    // card again meanwhile cancels the removal (and `done` never runs).
    void appear();
    void disappear(std::function<void()> done);
    bool isDisappearing() const { return static_cast<bool>(gone_); }
    qreal presence() const { return presence_.value; }

    // What is drawn, for tests and assistive technology.
    bool showsSymbol() const;
    QRect chevronRect() const;
    QRect titleRect() const;
    // The title as laid out: one or two lines, the second cut with "…" when the title is longer.
    QStringList titleLines() const;
    // The font the title is drawn in.
    QFont titleFont() const;
    // The opacity of the loading border (0 without one).
    qreal loadingBorderOpacity() const;
    // The opacity the whole card is drawn at.
    qreal cardOpacity() const;
    // How far the selected look has come in (0 to 1).
    qreal selectionProgress() const { return selection_.value; }
    bool isPulsing() const;
    // The border width of the current look and contrast setting.
    double borderWidth() const;

    // The card's name for assistive technology.
    QString accessibilityLabel() const;
    // What assistive technology's actions do: the default action selects, "Node menu" opens the
    // card's pop-up menu.
    void activate();
    void requestMenu();

signals:
    void selectRequested();
    void menuRequested();
    void contextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // One number a look draws with, moving towards its target.
    struct Motion {
        qreal value = 0;
        qreal target = 0;
        QVariantAnimation* animation = nullptr;
    };
    void animate(Motion& motion, qreal target, const Animation* token);
    void jump(Motion& motion, qreal value);
    void applyNames();
    void layOutTitle() const;
    void refreshPulse();
    void designChanged();
    void paintSurface(QPainter& p) const;

    const DesignEnvironment& design_;
    std::optional<Uuid> nodeId_;
    NodeCardLook look_;
    Motion selection_;
    Motion dimming_;
    Motion presence_;
    std::function<void()> gone_;
    QVariantAnimation* pulse_ = nullptr;
    qreal pulseValue_ = kPulseLow;
    bool pressed_ = false;
    bool pressedOnChevron_ = false;

    // The picture of the card's look (all but the loading border and the focus ring).
    mutable QPixmap surface_;
    mutable bool surfaceValid_ = false;

    // The title laid out for the current text and icon (worked out when first needed).
    mutable bool titleValid_ = false;
    QFont titleFont_;          // at the design's text scale
    mutable QFont shownFont_;  // the title font, made smaller where a word would not fit a line
    mutable QStaticText lines_[2];
    mutable QString lineTexts_[2];
    mutable int lineCount_ = 0;
    mutable int lineHeight_ = 0;
};

}  // namespace kelvra
