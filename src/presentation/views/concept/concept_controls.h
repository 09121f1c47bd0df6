#pragma once

#include <QAbstractButton>
#include <QWidget>

#include "presentation/design/sv_theme.h"

namespace kelvra {

class DesignEnvironment;

// The small buttons of the Concept tab, drawn in one place. Each shows a focus ring while it
// has the keyboard focus and takes the whole of its frame as the hit area.
class ConceptToolButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind {
        // A formatting glyph ("B", "I", …): serif bold, 24 × 20, no fill.
        format,
        // A symbol and a title on a faint rounded panel (Generate, Audio, Expand, Stop); the
        // label dims to the tertiary colour while disabled.
        action,
        // A symbol and a title without a panel, in the button's own colour (Edit/Save, "Skills").
        plain,
        // A title and a trailing symbol in the accent colour ("More…").
        link,
        // The quote button: white symbol and title on an accent gradient capsule with a shadow.
        quote,
        // The chat's Send: a white paper plane on a 30 × 30 accent square, faded while disabled.
        send,
    };

    ConceptToolButton(const DesignEnvironment& design, Kind kind, const QString& symbol, const QString& title,
                      QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    void setTitle(const QString& title);
    // The colour of the label of the plain kind.
    void setLabelColor(ThemeColor color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void changeEvent(QEvent*) override;

private:
    void refreshFont();
    int symbolSize() const;
    bool symbolLeads() const { return kind_ != Kind::link; }

    const DesignEnvironment& design_;
    Kind kind_;
    QString symbol_;
    ThemeColor labelColor_ = &SVTheme::textSecondary;
    bool hovered_ = false;
};

// A read-only capsule naming one skill: a puzzle piece and the name, on a faint accent fill
// with a border. Screen readers read "Skill <name>".
class SkillChip : public QWidget {
    Q_OBJECT
public:
    SkillChip(const DesignEnvironment& design, const QString& name, QWidget* parent = nullptr);
    QString name() const { return name_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QString name_;
};

}  // namespace kelvra
