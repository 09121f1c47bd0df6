#pragma once

// The sheet in which a signed-out user creates a free account: one card over the waving backdrop
// showing the registration model's stage — the form (five labelled fields with their hints, the
// age and privacy consents, the error line, "Continue to checkout", the log-in and "Cancel"
// links), the waiting row while the checkout page is being opened, or the done card. The sheet
// holds no state of its own: it reads the shared model and writes what is typed into it.
// Shown while the model is done, it resets the model first; closed by any way, it cancels the
// running request. No key is bound to its buttons: Return in a field sends nothing.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "presentation/viewmodels/accounts/registration_view_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;

class QVBoxLayout;

namespace kelvra {

class BrowserAddressPolicy;
class DesignEnvironment;
class LoginSubmitButton;
class ThemedLabel;
class UrlOpener;

class RegistrationSheet : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onLogin;     // the log-in link
        std::function<void()> onComplete;  // "Done"
        // The privacy page goes here (the default browser in the application).
        std::shared_ptr<UrlOpener> opener;
        // Whether the page may go to the browser (none: it does not).
        std::shared_ptr<const BrowserAddressPolicy> addresses;
        // The backend's base address; "/privacy" after it is the privacy page.
        std::string websiteBase;
    };

    // `design` and `model` must outlive the sheet.
    RegistrationSheet(const DesignEnvironment& design, RegistrationViewModel& model, Actions actions,
                      QWidget* parent = nullptr);
    ~RegistrationSheet() override;

    QWidget* card() const { return card_; }
    QSize sizeHint() const override;
    // The privacy link's action: base + "/privacy" when the browser may be given it.
    void openPrivacyPolicy();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    // The sheet's parts: the form card (its fields, consents, actions and waiting row), the done
    // card, and the fields' binding to the model.
    void buildFormCard(QVBoxLayout& stages);
    void buildFields(QVBoxLayout& form);
    void buildConsents(QVBoxLayout& fields);
    void buildFormActions(QVBoxLayout& form);
    void buildWaitingRow(QVBoxLayout& rows);
    void buildDoneCard(QVBoxLayout& stages);
    void bindModel();
    void refresh();
    void restyle();
    void dismiss();

    const DesignEnvironment& design_;
    QPointer<RegistrationViewModel> model_;
    Actions actions_;
    QWidget* card_;
    QWidget* formCard_;
    QLabel* title_;
    ThemedLabel* subtitle_;
    QWidget* formRows_;
    QLineEdit* firstName_;
    QLineEdit* surname_;
    QLineEdit* email_;
    QLineEdit* password_;
    QLineEdit* confirm_;
    ThemedLabel* emailHint_;
    ThemedLabel* passwordHint_;
    ThemedLabel* confirmHint_;
    QCheckBox* age_;
    QCheckBox* privacy_;
    ThemedLabel* privacyLabel_;
    ThemedLabel* error_;
    LoginSubmitButton* continue_;
    QWidget* waiting_;
    QWidget* doneCard_;
    QLabel* doneTitle_;
    ThemedLabel* doneMessage_;
};

}  // namespace kelvra
