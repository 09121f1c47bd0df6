/*
 * Makes a press on a slider's groove jump the handle there instead of paging, through a proxy
 * style that changes two style hints for that slider.
 */
#include "presentation/views/media/seek_slider.h"

#include <QProxyStyle>
#include <QSlider>

namespace kelvra {

namespace {

class SeekSliderStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_Slider_AbsoluteSetButtons) return Qt::LeftButton | Qt::MiddleButton;
        if (hint == SH_Slider_PageSetButtons) return Qt::NoButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

}  // namespace

void seekWhereClicked(QSlider& slider) {
    auto* style = new SeekSliderStyle;
    // QWidget::setStyle does not take ownership, so the slider is made the parent and deletes the
    // style.
    style->setParent(&slider);
    slider.setStyle(style);
}

}  // namespace kelvra
