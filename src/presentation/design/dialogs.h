#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace kelvra {

// What a save panel is asked for.
struct SaveFileRequest {
    QString title;            // empty: the platform's default title
    QString suggestedName;    // the file name offered
    QStringList nameFilters;  // e.g. "Plain text (*.txt)"; the first is the only one allowed
    QString defaultSuffix;    // added when the user types a name without one
    bool canCreateDirectories = true;
};

// Save panels, behind an interface so views can be driven by tests.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen file path, or nothing when the user cancels. Runs modally.
    virtual std::optional<QString> saveFile(QWidget* parent, const SaveFileRequest& request) = 0;

    // The desktop's own save panel.
    static FileDialogs& system();
};

// A confirmation alert with one confirming and one cancelling button.
struct ConfirmationRequest {
    QString title;
    QString message;
    QString confirmText;
    QString cancelText;
    bool destructive = false;
};

class Confirmations {
public:
    virtual ~Confirmations() = default;
    // True when the user chose the confirming button. Runs modally.
    virtual bool confirm(QWidget* parent, const ConfirmationRequest& request) = 0;

    static Confirmations& system();
};

}  // namespace kelvra
