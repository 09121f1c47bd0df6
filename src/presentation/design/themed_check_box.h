#pragma once

#include <QCheckBox>
#include <functional>

#include "presentation/design/sv_theme.h"

namespace kelvra {

class DesignEnvironment;

// A check box drawn in theme colours, so its box stands out in both appearances: a rounded box of
// 14 pixels at text scale 1, growing with the text scale, edged in a colour that keeps its
// contrast with the field colour; filled with the accent colour and a check mark when checked.
// Its text (plain, in `textColor`) follows `font` whenever the design environment changes; the whole
// width takes clicks.
class ThemedCheckBox : public QCheckBox {
    Q_OBJECT
public:
    using Font = std::function<QFont()>;
    ThemedCheckBox(const DesignEnvironment& design, const QString& text, Font font,
                   ThemeColor textColor = &SVTheme::textPrimary, QWidget* parent = nullptr);

    // The box's side as drawn now.
    int boxSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override;

private:
    static constexpr int kBox = 14;
    static constexpr int kGap = 6;
    const DesignEnvironment& design_;
    Font font_;
    ThemeColor textColor_;
};

}  // namespace kelvra
