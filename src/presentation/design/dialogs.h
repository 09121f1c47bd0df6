#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "domain/repositories/folder_chooser.h"

class QWidget;

namespace kelvra {

// What a save panel is asked for.
struct SaveFileRequest {
    QString title;            // empty: the platform's default title
    QString suggestedName;    // the file name offered
    QStringList nameFilters;  // e.g. "Plain text (*.txt)"; the first is the only one allowed
    QString defaultSuffix;    // added when the user types a name without one
    QString message;          // a line shown in the panel; empty: none
    bool canCreateDirectories = true;
    QString startFolder;  // where the panel opens; empty: saveStartFolder(last used)
};

// What an open panel is asked for: one existing file, no folders.
struct OpenFileRequest {
    QString title;            // empty: the platform's default title
    QStringList nameFilters;  // e.g. "Workspace (*.json *.svjson)"; the first is preselected
};

// Where a save panel opens: the folder last saved to in this run while it exists, else the
// user's documents folder, else the home folder (never the process's working folder).
QString saveStartFolder(const QString& lastUsed);

// What a folder panel is asked for.
struct ChooseFolderRequest {
    QString startFolder;  // empty: the panel's own default
    QString confirmText;  // the confirming button's title; empty: the platform's
    QString message;      // shown in the panel; empty: none
    bool canCreateFolders = true;
};

// Save, open and folder panels (modal to `parent`'s window when one is given, else to the whole
// application), behind an interface so views can be driven by tests.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file path, or nothing when the user cancels. Runs modally.
    virtual std::optional<QString> saveFile(QWidget* parent, const SaveFileRequest& request) = 0;
    // One chosen folder (files cannot be chosen), or nothing when the user cancels. Runs
    // modally. Panels that offer no folder choice answer nothing.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const ChooseFolderRequest& request);
    // One chosen existing file, or nothing when the user cancels. Runs modally. Panels that
    // offer no file choice answer nothing.
    virtual std::optional<QString> openFile(QWidget* parent, const OpenFileRequest& request);

    // The desktop's own save panel.
    static FileDialogs& system();
};

// The folder chooser of the services (FolderChooser) as a folder panel of `dialogs` over
// `parent`. Both must outlive it.
class FileDialogsFolderChooser final : public FolderChooser {
public:
    FileDialogsFolderChooser(FileDialogs& dialogs, QWidget* parent) : dialogs_(dialogs), parent_(parent) {}
    std::optional<std::filesystem::path> chooseFolder(const FolderChoiceRequest& request) override;

private:
    FileDialogs& dialogs_;
    QWidget* parent_;
};

// A confirmation alert with one confirming and one cancelling button.
struct ConfirmationRequest {
    QString title;
    QString message;
    QString confirmText;
    QString cancelText;
    bool destructive = false;
    // The confirming button is the default (it has the focus and answers Return); otherwise
    // Cancel is, so a stray Return never confirms. Only for a step that can be undone.
    bool confirmIsDefault = false;
};

enum class ConfirmationAnswer { cancelled, confirmed, alternative };

class Confirmations {
public:
    virtual ~Confirmations() = default;
    // True when the user chose the confirming button. Runs modally.
    virtual bool confirm(QWidget* parent, const ConfirmationRequest& request) = 0;
    // As confirm(), with a third button titled `alternativeText` between the two (none when it
    // is empty). Confirmations that offer no third button answer as confirm() does.
    virtual ConfirmationAnswer confirmOrAlternative(QWidget* parent, const ConfirmationRequest& request,
                                                    const QString& alternativeText) {
        (void)alternativeText;
        return confirm(parent, request) ? ConfirmationAnswer::confirmed : ConfirmationAnswer::cancelled;
    }

    static Confirmations& system();
};

}  // namespace kelvra
