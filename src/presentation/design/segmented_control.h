#pragma once

#include <QAbstractButton>
#include <QStringList>
#include <QWidget>
#include <vector>

namespace kelvra {

class DesignEnvironment;

// A row of mutually exclusive options drawn as one rounded control. The title is not shown; it
// is the control's accessible name. Choosing an option emits `optionChosen`; the control shows
// the selection the owner sets with `setSelectedIndex` (so it can follow the model's state). It
// keeps its natural width unless its owner gives it a growing size policy; then the segments
// share the extra width evenly. It is one stop of the Tab chain: the arrow keys, Home and End move
// the choice as in a group of radio buttons (each option is heard as one), Space and Return choose
// the option the keyboard is on. Its height follows the text scale.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const DesignEnvironment& design, const QString& title, const QStringList& options,
                     QWidget* parent = nullptr);

    int selectedIndex() const { return selected_; }
    void setSelectedIndex(int index);
    QStringList options() const { return options_; }
    // The option's button (object name: the control's name, "-", the option's index).
    QAbstractButton* segment(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void optionChosen(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    void layoutSegments();
    void showFocus();

    const DesignEnvironment& design_;
    QStringList options_;
    std::vector<QAbstractButton*> segments_;
    int selected_ = -1;
    int focused_ = 0;  // the option the keyboard is on
};

}  // namespace kelvra
