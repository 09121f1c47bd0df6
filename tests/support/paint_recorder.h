#pragma once

// Which part of a shown widget was painted again since the recorder was made or cleared: the union
// of the regions of its paint events. A test asserts that a change repaints all it must (what was
// not repainted keeps its old pixels on the screen).

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace kelvra::test {

class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }

    const QRegion& painted() const { return painted_; }
    // Whether all of `area` was painted (QRegion::contains only asks for an overlap).
    bool paintedAll(const QRect& area) const { return (QRegion(area) - painted_).isEmpty(); }
    void clear() { painted_ = QRegion(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted_ += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QRegion painted_;
};

}  // namespace kelvra::test
