/*
 * Provides file panels and confirmations on Qt's own dialogs, with an adapter that offers the
 * folder panel to callers using standard library types. Each call builds a fresh dialog and blocks
 * until it closes; a cancelled or empty file choice comes back as no value. Between calls only the
 * last save and open folders are remembered, and those live in the one shared object that system()
 * hands out.
 */
#include "presentation/design/dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace kelvra {
namespace {

// A line of text under Qt's own panel (the desktop's panels cannot show one).
void addMessage(QFileDialog& dialog, const QString& text) {
    // Set before the layout is asked for, because the grid belongs to Qt's widget panel and not to
    // the desktop's.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // If the layout is not a grid, the message is left out and the panel works without it.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(text, &dialog);
        message->setObjectName(QStringLiteral("folderPanelMessage"));
        message->setWordWrap(true);
        // Plain text shows characters such as < as written instead of reading them as markup.
        message->setTextFormat(Qt::PlainText);
        // Rows count from 0, so rowCount() names the first free row; the label spans all columns.
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

class SystemFileDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(QWidget* parent, const SaveFileRequest& request) override {
        QFileDialog dialog(parent, request.title);
        // With a parent only its window hierarchy is blocked; without one the whole application
        // is.
        dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        // The request's folder wins; otherwise the last save folder is tried, then the fallbacks
        // of saveStartFolder.
        dialog.setDirectory(request.startFolder.isEmpty() ? saveStartFolder(lastSaveFolder_)
                                                          : request.startFolder);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilters(request.nameFilters);
        // Added to a name typed without a suffix: "csv" turns "report" into "report.csv".
        if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
        // Comes after the folder is set, so that a bare name is taken within that folder.
        dialog.selectFile(request.suggestedName);
        // ReadOnly removes the making of folders, along with renaming and deleting in the panel; a
        // file can still be chosen for saving.
        dialog.setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
        if (!request.message.isEmpty()) addMessage(dialog, request.message);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
        // Reached only after a completed choice, so cancelling keeps the earlier folder.
        // "/data/out/a.csv" leaves "/data/out".
        lastSaveFolder_ = QFileInfo(files.first()).absolutePath();
        return files.first();
    }

    std::optional<QString> openFile(QWidget* parent, const OpenFileRequest& request) override {
        QFileDialog dialog(parent, request.title);
        dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        // Opening has its own remembered folder, so it does not move the place where saving
        // starts.
        dialog.setDirectory(saveStartFolder(lastOpenFolder_));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(request.nameFilters);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
        lastOpenFolder_ = QFileInfo(files.first()).absolutePath();
        return files.first();
    }

    std::optional<QString> chooseFolder(QWidget* parent, const ChooseFolderRequest& request) override {
        QFileDialog dialog(parent);
        // Qt's own panel: it can show the message, which the desktop's panels cannot.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setOption(QFileDialog::ReadOnly, !request.canCreateFolders);
        // No folder is remembered here: without a start folder the panel opens where Qt puts it.
        if (!request.startFolder.isEmpty()) dialog.setDirectory(request.startFolder);
        if (!request.confirmText.isEmpty()) dialog.setLabelText(QFileDialog::Accept, request.confirmText);
        if (!request.message.isEmpty()) addMessage(dialog, request.message);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList folders = dialog.selectedFiles();
        if (folders.isEmpty() || folders.first().isEmpty()) return std::nullopt;
        return folders.first();
    }

private:
    QString lastSaveFolder_;  // for this run
    QString lastOpenFolder_;
};

// Used only where no design environment is at hand; the shell hands out AlertConfirmations.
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
        // The default button answers Return, so Return cancels unless the request makes confirming
        // the default.
        box.setDefaultButton(request.confirmIsDefault ? confirm : cancel);
        // Named explicitly so that Escape and closing the box count as cancelling.
        box.setEscapeButton(cancel);
        box.exec();
        // Compares button pointers, so any way out other than the confirming button gives false.
        return box.clickedButton() == confirm;
    }
};

}  // namespace

// The base versions act like a cancelled panel, so an implementation without this panel need not
// override them.
std::optional<QString> FileDialogs::chooseFolder(QWidget*, const ChooseFolderRequest&) {
    return std::nullopt;
}

std::optional<QString> FileDialogs::openFile(QWidget*, const OpenFileRequest&) {
    return std::nullopt;
}

QString saveStartFolder(const QString& lastUsed) {
    // The folder may have been deleted or unmounted since its last use; it is then passed over for
    // Documents, and that in turn for the home folder.
    if (!lastUsed.isEmpty() && QFileInfo(lastUsed).isDir()) return lastUsed;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

std::optional<std::filesystem::path> FileDialogsFolderChooser::chooseFolder(
    const FolderChoiceRequest& request) {
    ChooseFolderRequest panel;
    if (request.startFolder) panel.startFolder = QString::fromStdString(request.startFolder->string());
    panel.confirmText = QString::fromStdString(request.confirmText);
    panel.message = QString::fromStdString(request.message);
    panel.canCreateFolders = request.canCreateFolders;
    const std::optional<QString> chosen = dialogs_.chooseFolder(parent_, panel);
    // A cancelled panel passes through as no value, so the caller never sees an empty path for it.
    if (!chosen) return std::nullopt;
    return std::filesystem::path(chosen->toStdString());
}

FileDialogs& FileDialogs::system() {
    // Built on the first call and shared by all callers, which therefore share the remembered
    // folders too.
    static SystemFileDialogs dialogs;
    return dialogs;
}

Confirmations& Confirmations::system() {
    static SystemConfirmations confirmations;
    return confirmations;
}

}  // namespace kelvra
