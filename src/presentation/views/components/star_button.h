#pragma once

#include <QAbstractButton>

#include "presentation/design/sv_theme.h"

namespace kelvra {

class DesignEnvironment;

// One star of a rating picker: the symbol "star.fill" in yellow while filled, else "star" in
// `empty`; both kept at 3:1 against `background`. The side grows with the text scale. Its
// accessible name is "1 star", "2 stars" and so on.
class StarButton final : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        int pixels;             // the symbol's side at text scale 1
        ThemeColor empty;       // an empty star's colour
        ThemeColor background;  // what the star is drawn on
    };
    StarButton(const DesignEnvironment& design, int value, Look look, QWidget* parent = nullptr);
    void setFilled(bool on);
    bool isFilled() const { return filled_; }
    QSize sizeHint() const override;

    // The yellow of a filled star.
    static QColor yellow();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int side() const;

    const DesignEnvironment& design_;
    Look look_;
    bool filled_ = false;
};

}  // namespace kelvra
