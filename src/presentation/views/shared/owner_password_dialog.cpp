/*
 * Asks for a password, with the reason shown above the field. The caller collects the text with
 * takePassword() after the dialog was accepted; taking it empties the field, and the destructor
 * empties it in case nobody did.
 */
#include "presentation/views/shared/owner_password_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kelvra {

OwnerPasswordDialog::OwnerPasswordDialog(const QString& reason, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ownerPasswordDialog"));
    setModal(true);
    setWindowTitle(QStringLiteral("Kelvra"));

    reason_ = new QLabel(reason, this);
    reason_->setObjectName(QStringLiteral("ownerPasswordReason"));
    reason_->setTextFormat(Qt::PlainText);  // a board title is shown as typed, never as markup
    reason_->setWordWrap(true);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("ownerPasswordField"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QStringLiteral("Password"));
    field_->setAccessibleName(QStringLiteral("Password"));
    // Never offered to an input method's history or prediction.
    field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->setObjectName(QStringLiteral("ownerPasswordButtons"));
    auto* ok = buttons_->button(QDialogButtonBox::Ok);
    // Disabled by hand, since textChanged is not sent for a field that starts out empty. From then
    // on the button follows the text, so an empty password cannot be accepted with it.
    ok->setEnabled(false);
    connect(field_, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(reason_);
    layout->addWidget(field_);
    layout->addWidget(buttons_);
    field_->setFocus();
}

OwnerPasswordDialog::~OwnerPasswordDialog() {
    // The field is a child widget, deleted later by the base class destructor, so it is still
    // alive here.
    field_->clear();
}

// Works once per entry: a second call returns an empty string, and clearing the field also
// disables OK again.
QString OwnerPasswordDialog::takePassword() {
    QString text = field_->text();
    field_->clear();
    return text;
}

}  // namespace kelvra
