#include "presentation/views/main_window/bound_sheet.h"

#include <QVBoxLayout>

#include "presentation/design/themed_widgets.h"

namespace kelvra {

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
        layout->addWidget(binding_.content(dialog));
        dialog->resize(dialog->sizeHint().expandedTo(QSize(480, 320)));
        connect(dialog, &QDialog::finished, this, [this] {
            dialog_ = nullptr;
            binding_.set(false);
        });
        dialog_ = dialog;
        dialog->open();
    } else if (!wanted && dialog_) {
        QPointer<QDialog> closing = dialog_;
        dialog_ = nullptr;
        closing->close();
    }
}

}  // namespace kelvra
