#pragma once

#include <QWidget>
#include <vector>

#include "presentation/viewmodels/shell/keyboard_shortcuts.h"

namespace kelvra {

class DesignEnvironment;

// The whole key combination in one bordered, rounded cap; its text keeps a fixed 12-pixel size
// whatever the text scale. Object name "shortcut-key-cap".
class KeyCap : public QWidget {
    Q_OBJECT
public:
    KeyCap(const DesignEnvironment& design, const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    static QFont capFont();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QString text_;
};

// The Shortcuts tab: one read-only section per catalogue section, one row per entry (the
// command, its description wrapping under it, the key cap at the top trailing corner), and the
// note last. Each row is one accessible element: "keys, action: description".
class ShortcutsSettingsView : public QWidget {
    Q_OBJECT
public:
    ShortcutsSettingsView(
        const DesignEnvironment& design,
        const std::vector<KeyboardShortcuts::Section>& catalog = KeyboardShortcuts::catalog(),
        QWidget* parent = nullptr);
};

}  // namespace kelvra
