#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QDialogButtonBox;

namespace kelvra {

// The modal prompt for the user's own account password: the reason text, a masked password
// field and OK / Cancel. Identifiers (object names): "ownerPasswordDialog",
// "ownerPasswordReason", "ownerPasswordField", "ownerPasswordButtons".
class OwnerPasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit OwnerPasswordDialog(const QString& reason, QWidget* parent = nullptr);
    ~OwnerPasswordDialog() override;

    // Takes the typed password out of the field (the field is emptied).
    QString takePassword();

private:
    QLabel* reason_;
    QLineEdit* field_;
    QDialogButtonBox* buttons_;
};

}  // namespace kelvra
