#pragma once

// The sheet through which a user signs in to the web backend, or asks for a mail to set a new
// password: one card over the waving backdrop (a plain colour and an opaque card under reduce
// transparency) with a header badge, a title block per mode, the labelled fields, a green note,
// a red error line, the submit button, the mode link, the create-account link and "Cancel".
// Return or Enter in a field sends what the button would send (nothing while it may not), and
// never reaches a default button of the dialog. The sheet never closes itself after a log-in: the
// model's onComplete has the presenter close it. "Cancel" closes the dialog it is in.

#include <QAbstractButton>
#include <QWidget>
#include <functional>

#include "presentation/viewmodels/accounts/login_view_model.h"

class QLabel;
class QLineEdit;

namespace kelvra {

class ActivitySpinner;
class DesignEnvironment;
class TextLinkButton;
class ThemedLabel;

// The card's submit button: the accent fill (at 40 % while the input may not be sent), white
// text, a white spinner while busy. Focused, Space, Return and Enter press it.
class LoginSubmitButton : public QAbstractButton {
    Q_OBJECT
public:
    LoginSubmitButton(const DesignEnvironment& design, QWidget* parent = nullptr);
    void setState(const QString& title, bool canSubmit, bool busy);
    // The colour the button is filled with now.
    QColor fillColor() const;
    bool showsSpinner() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont titleFont() const;
    void placeSpinner();

    const DesignEnvironment& design_;
    bool canSubmit_ = false;
    ActivitySpinner* spinner_;
};

class LoginSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kRegisterLinkText = "New here? Create an account";

    // `design` must outlive the sheet. `onRegister` runs when the create-account link is picked.
    LoginSheet(const DesignEnvironment& design, LoginViewModel::Dependencies dependencies,
               std::function<void()> onRegister, QWidget* parent = nullptr);
    ~LoginSheet() override;

    LoginViewModel& model() const { return *model_; }
    QWidget* card() const { return card_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void restyle();
    QWidget* field(const QString& title, QLineEdit* edit);

    const DesignEnvironment& design_;
    LoginViewModel* model_;
    std::function<void()> onRegister_;
    QWidget* card_;
    QLabel* title_;
    ThemedLabel* subtitle_;
    QWidget* passwordRow_;
    QLineEdit* email_;
    QLineEdit* password_;
    ThemedLabel* note_;
    ThemedLabel* error_;
    LoginSubmitButton* submit_;
    TextLinkButton* forgot_;
    TextLinkButton* back_;
};

}  // namespace kelvra
