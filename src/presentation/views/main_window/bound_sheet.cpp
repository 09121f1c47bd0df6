/*
 * Keeps a dialog in step with a flag by comparing the two each time the flag's signal arrives.
 * follow() builds and opens the dialog when the flag is true and none is held, and closes the held
 * one when the flag is false. The dialog's finished signal writes false back, which may run
 * follow() again; dialog_ is cleared first on both ways out, so that second run finds nothing to
 * do.
 */
#include "presentation/views/main_window/bound_sheet.h"

#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/themed_widgets.h"
#include "presentation/design/window_room.h"

namespace kelvra {

// The window is the QObject parent and so owns this object.
BoundSheet::BoundSheet(const DesignEnvironment& design, const QString& objectName, QWidget* window,
                       Binding binding)
    : QObject(window),
      design_(design),
      objectName_(objectName),
      window_(window),
      binding_(std::move(binding)) {}

void BoundSheet::follow() {
    const bool wanted = binding_.get();
    if (wanted && !dialog_) {
        auto* dialog = new QDialog(window_);
        dialog->setObjectName(objectName_);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        applyThemePalette(design_, dialog, &SVTheme::sidebarBackground);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget* content = binding_.content(dialog);
        // The dialog is titled, and heard, by its content's name ("Log in", "Teach Me" …).
        if (!content->accessibleName().isEmpty()) {
            dialog->setWindowTitle(content->accessibleName());
            dialog->setAccessibleName(content->accessibleName());
        }
        if (binding_.scrollsWhenShort) {
            // The content keeps its whole height for the window's width (its wrapped lines are
            // never squeezed) and scrolls; a focused control is scrolled into view.
            auto* scroll = new QScrollArea(dialog);
            scroll->setObjectName(objectName_ + QStringLiteral("-scroll"));
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setFocusPolicy(Qt::NoFocus);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidgetResizable(true);
            scroll->setWidget(content);
            layout->addWidget(scroll);
            QSize size = content->sizeHint().expandedTo(QSize(480, 320));
            // The height is capped by the room on the screen but never below 320: a hint of 900
            // with room for 700 gives 700, and room for 200 gives 320.
            if (const QScreen* screen = window_ ? window_->screen() : nullptr)
                size.setHeight(std::min(size.height(), std::max(320, windowRoom(*screen, *dialog).height())));
            dialog->resize(size);
        } else {
            layout->addWidget(content);
            dialog->resize(dialog->sizeHint().expandedTo(QSize(480, 320)));
        }
        connect(dialog, &QDialog::finished, this, [this] {
            dialog_ = nullptr;
            binding_.set(false);
        });
        dialog_ = dialog;
        dialog->open();
    } else if (!wanted && dialog_) {
        QPointer<QDialog> closing = dialog_;
        // Forgotten before closing, because close() emits finished, whose handler can lead back
        // into this method.
        dialog_ = nullptr;
        closing->close();
    }
}

}  // namespace kelvra
