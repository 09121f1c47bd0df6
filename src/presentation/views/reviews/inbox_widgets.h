#pragma once

// Small pieces the consultant inbox window draws with: a plain-text label whose font and colour
// follow the design environment, a card, a chip and a capsule tab.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <functional>

namespace kelvra {

class DesignEnvironment;

// A label of plain text (never markup) whose font and colour are read again whenever the
// appearance or the text scale changes.
class InboxLabel : public QLabel {
    Q_OBJECT
public:
    using Font = std::function<QFont()>;
    using Color = std::function<QColor()>;
    InboxLabel(const DesignEnvironment& design, const QString& text, Font font, Color color,
               QWidget* parent = nullptr);
    void setColor(Color color);

private:
    void refresh();
    Font font_;
    Color color_;
};

// A chip: its text on a rounded fill of the tone at `fillOpacity`, corner radius 3.
class InboxChip final : public InboxLabel {
    Q_OBJECT
public:
    InboxChip(const DesignEnvironment& design, const QString& text, Font font, Color textColor, Color tone,
              qreal fillOpacity, QMargins padding, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Color tone_;
    qreal fillOpacity_;
};

// A rounded card of radius 8 behind its children: the plain card (InputBackground at 50 %) or the
// note card (AccentBlue at 6 % with a 1-pixel AccentBlue border at 25 %).
class InboxCard final : public QWidget {
    Q_OBJECT
public:
    enum class Style { plain, note };
    InboxCard(const DesignEnvironment& design, Style style, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    Style style_;
};

// One of the inbox's filter tabs: its text on a capsule, never cut.
class InboxTab final : public QAbstractButton {
    Q_OBJECT
public:
    InboxTab(const DesignEnvironment& design, QWidget* parent = nullptr);
    void setCurrent(bool on);
    bool isCurrent() const { return current_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    const DesignEnvironment& design_;
    bool current_ = false;
};

}  // namespace kelvra
