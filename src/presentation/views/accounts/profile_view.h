#pragma once
// The profile window's content ("profile-view"): the local profile's fields, the about-me text
// while signed in, saving, logging out and deleting the account, over a ProfileViewModel.

#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace kelvra {

class ActivitySpinner;
class Confirmations;
class DesignEnvironment;
class FormSection;
class LetterDisc;
class PlatformButton;
class ProfileViewModel;
class ThemedLabel;
class ToneLabel;

class ProfileView final : public QWidget {
    Q_OBJECT
public:
    // The model and the confirmations must outlive the view.
    ProfileView(const DesignEnvironment& design, ProfileViewModel& model, Confirmations& confirmations,
                QWidget* parent = nullptr);

    // The window's default width and the whole form's height at it (the window grows to show the
    // form without scrolling, as far as the screen has room).
    static constexpr int kDefaultWidth = 480;
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent*) override;

private:
    // The form's sections, top to bottom, each added to the column.
    void buildAccountSection(QWidget* page, QVBoxLayout* column);
    void buildAboutSection(QWidget* page, QVBoxLayout* column);
    void buildSaveSection(QWidget* page, QVBoxLayout* column);
    void buildLogoutSection(QWidget* page, QVBoxLayout* column);
    void buildDeleteSection(QWidget* page, QVBoxLayout* column);
    void refresh();
    void readFields();
    void aboutEdited();

    const DesignEnvironment& design_;
    ProfileViewModel& model_;
    Confirmations& confirmations_;
    QWidget* form_;
    LetterDisc* avatar_;
    ThemedLabel* name_;
    ThemedLabel* storedEmail_;
    QLineEdit* firstName_;
    QLineEdit* surname_;
    QLineEdit* email_;
    FormSection* aboutSection_;
    QPlainTextEdit* about_;
    ToneLabel* counter_;
    ActivitySpinner* aboutSpinner_;
    ToneLabel* aboutSaved_;
    PlatformButton* aboutSave_;
    ToneLabel* aboutError_;
    PlatformButton* save_;
    ToneLabel* saved_;
    FormSection* logoutSection_;
    PlatformButton* delete_;
    ToneLabel* deleteError_;
    bool writing_ = false;
};

}  // namespace kelvra
