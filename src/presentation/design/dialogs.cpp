#include "presentation/design/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace kelvra {
namespace {

class SystemFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(QWidget* parent, const SaveFileRequest& request) override {
        QFileDialog dialog(parent, request.title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(request.nameFilters);
        if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
        dialog.selectFile(request.suggestedName);
        dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
        return files.first();
    }
};

class SystemConfirmations final : public Confirmations {
public:
    bool confirm(QWidget* parent, const ConfirmationRequest& request) override {
        QMessageBox box(parent);
        box.setIcon(request.destructive ? QMessageBox::Warning : QMessageBox::Question);
        box.setText(request.title);
        box.setInformativeText(request.message);
        QPushButton* confirm =
            box.addButton(request.confirmText,
                          request.destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(request.cancelText, QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == confirm;
    }
};

}  // namespace

FileDialogs& FileDialogs::system() {
    static SystemFileDialogs dialogs;
    return dialogs;
}

Confirmations& Confirmations::system() {
    static SystemConfirmations confirmations;
    return confirmations;
}

}  // namespace kelvra
