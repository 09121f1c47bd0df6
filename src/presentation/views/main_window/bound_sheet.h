#pragma once
// A sheet of the main window bound to a flag: it opens (window-modal) while the flag is true and
// closes when it turns false; a close by the user (Escape, the window's close) writes false back.
// The sheet's window is a dialog titled and named as its content is named (its accessible name).

#include <QDialog>
#include <QPointer>
#include <functional>

namespace kelvra {

class DesignEnvironment;

class BoundSheet : public QObject {
    Q_OBJECT
public:
    struct Binding {
        std::function<bool()> get;
        std::function<void(bool)> set;
        // The sheet's content, made each time it opens.
        std::function<QWidget*(QWidget* parent)> content;
        // Whether the content scrolls inside a window no taller than the screen's free height.
        // Content that fits its window itself (an own scroll area, an own height limit) leaves
        // this off; content that would otherwise be squeezed on a short screen or at a large
        // text scale turns it on.
        bool scrollsWhenShort = false;
    };
    // `changed` is the flag's change signal, as emitted by `source`.
    template <class Source, class Signal>
    BoundSheet(const DesignEnvironment& design, const QString& objectName, QWidget* window, Binding binding,
               Source* source, Signal changed)
        : BoundSheet(design, objectName, window, std::move(binding)) {
        connect(source, changed, this, &BoundSheet::follow);
        follow();
    }
    QDialog* dialog() const { return dialog_; }

    // Opens or closes the sheet to match the flag.
    void follow();

private:
    BoundSheet(const DesignEnvironment& design, const QString& objectName, QWidget* window, Binding binding);

    const DesignEnvironment& design_;
    QString objectName_;
    QWidget* window_;
    Binding binding_;
    QPointer<QDialog> dialog_;
};

}  // namespace kelvra
