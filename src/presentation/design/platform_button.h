#pragma once

#include <QAbstractButton>
#include <optional>

#include "presentation/design/sv_theme.h"

class QVariantAnimation;

namespace kelvra {

class DesignEnvironment;
class PressFeedback;

// The ordinary desktop push button of the windows' toolbars and alerts: a bordered rounded
// button with a text and an optional leading symbol. The destructive role draws its label in
// the error colour; the prominent look fills it with the accent colour; the plain look draws
// the label only. While busy, a small indeterminate spinner takes the symbol's place (it turns
// unless reduce motion is on).
class PlatformButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Role { normal, destructive };
    enum class Look { bordered, prominent, plain };
    enum class ControlSize { regular, small };

    PlatformButton(const DesignEnvironment& design, const QString& text, const QString& systemName = {},
                   QWidget* parent = nullptr);

    void setRole(Role role);
    Role role() const { return role_; }
    void setLook(Look look);
    Look look() const { return look_; }
    void setControlSize(ControlSize size);
    QString systemName() const { return systemName_; }
    // Size of the symbol in pixels at text scale 1 (it grows with the text scale); without one
    // the symbol follows the label font's height.
    void setSymbolSize(int pixels);
    // The symbol's size as drawn now.
    int symbolSize() const;
    // The smallest side of a button a pointer can comfortably hit.
    static constexpr int kMinimumTarget = 24;
    // A theme colour for the label in place of the role's colour.
    void setLabelColor(ThemeColor color);
    // Shows (or hides) the spinner in front of the text.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    void refreshFont();
    void refreshSpinner();
    // Whether a leading glyph (the symbol, or the spinner while busy) is drawn.
    bool hasLeadingGlyph() const { return busy_ || !systemName_.isEmpty(); }

    const DesignEnvironment& design_;
    QString systemName_;
    Role role_ = Role::normal;
    Look look_ = Look::bordered;
    ControlSize size_ = ControlSize::regular;
    std::optional<int> symbolBase_;
    std::optional<ThemeColor> labelColor_;
    bool hovered_ = false;
    bool busy_ = false;
    qreal spinnerTurn_ = 0;  // 0..1 of a full turn
    QVariantAnimation* spinner_ = nullptr;
    PressFeedback* feedback_;
};

}  // namespace kelvra
