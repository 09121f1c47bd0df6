#pragma once

#include <QWidget>

namespace kelvra {

class DesignEnvironment;

// The look of an input: the input background in a rounded rectangle with a thin border inside,
// which turns to a wider accent border while the input has the focus. Its children are the
// input's contents.
class InputFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kRadius = 8;

    InputFrame(const DesignEnvironment& design, QWidget* parent = nullptr);
    void setFocused(bool focused);
    bool isFocused() const { return focused_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    bool focused_ = false;
};

}  // namespace kelvra
