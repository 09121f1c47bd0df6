#pragma once

#include <QPointer>
#include <QWidget>

class QScrollArea;

namespace kelvra {

class DesignEnvironment;

// A card that floats over its window beside an anchor button ("board-config-popover"): above the
// anchor and starting at its leading edge where there is room, always whole inside the window's
// content (the title bar and a main window's menu bar stay clear), its content scrolling when the window is
// too short for it. It is a part of the window, not a window of its own, so assistive technology finds its
// controls in the window's tree. Escape or a press elsewhere in the window closes it (hides it);
// so does the owner. Focus moves into it when it shows, Tab goes round its controls, and focus goes
// back to the anchor when it closes.
class PalettePopover : public QWidget {
    Q_OBJECT
public:
    // Room kept between the card and the window's edges, and between the card and the anchor.
    static constexpr int kMargin = 8;

    PalettePopover(const DesignEnvironment& design, QWidget* anchor);

    // Takes `content` (made with this as its parent) and shows the card in its place.
    void open(QWidget* content);
    QWidget* content() const { return content_; }

    // Where a card that wants `wanted` goes, in `bounds` (the window's rectangle) for an anchor at
    // `anchor` (both in the window's coordinates): above the anchor at its leading edge, else as
    // near as the bounds allow; never taller or wider than the bounds minus the margins.
    static QRect placement(QSize wanted, QRect anchor, QRect bounds);

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go round the card's own controls while it is open.
    bool focusNextPrevChild(bool next) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place();

    const DesignEnvironment& design_;
    QPointer<QWidget> anchor_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
    bool placing_ = false;
};

}  // namespace kelvra
