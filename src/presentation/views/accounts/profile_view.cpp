/*
 * Lays out the profile form in sections and passes data between its editors and a
 * ProfileViewModel. Showing the view asks the model to populate; its populated signal fills the
 * editors, while its changed signal runs refresh() for the labels, buttons and visibility. Edits
 * travel the other way through readFields() and aboutEdited(). The writing_ flag is up while the
 * view itself fills the editors, so those writes are not taken for typing. Logging out and
 * deleting ask the Confirmations object first.
 */
#include "presentation/views/accounts/profile_view.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/accounts/profile_view_model.h"
#include "presentation/views/components/letter_disc.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {

namespace {

using qt_text::q;

// Setting the layout on the row also makes the row the parent of the widgets already placed in
// that layout, nested ones included. That is why the sections can create labels, editors and
// buttons without a parent and still have them owned.
QWidget* paddedRow(QWidget* parent, QLayout* layout) {
    auto* row = new QWidget(parent);
    row->setLayout(layout);
    layout->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    return row;
}

// Returns an editor without a parent; the caller has to put it into a row that takes it over.
QLineEdit* field(const QString& objectName, const QString& placeholder) {
    auto* edit = new QLineEdit;
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumWidth(240);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

// A small wrapping label whose tone can be changed later, as refresh() does for the counter. It
// shows its text literally, which matters for the error lines, whose words come from the model.
ToneLabel* caption(const DesignEnvironment& design, ThemeColor tone, const QString& objectName,
                   QWidget* parent) {
    auto* label = new ToneLabel(design, TypographyToken::caption, tone, &SVTheme::inputBackground, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ProfileView::ProfileView(const DesignEnvironment& design, ProfileViewModel& model,
                         Confirmations& confirmations, QWidget* parent)
    : QWidget(parent), design_(design), model_(model), confirmations_(confirmations) {
    setObjectName(QStringLiteral("profile-view"));
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    auto* page = addVerticalScrollPage(this);
    form_ = page;
    page->setObjectName(QStringLiteral("profile-form"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);

    // The calls fix the order on the page from top to bottom. Each one also sets members that
    // refresh() uses without a null check, so all of them must run before the first refresh().
    buildAccountSection(page, column);
    buildAboutSection(page, column);
    buildSaveSection(page, column);
    buildLogoutSection(page, column);
    buildDeleteSection(page, column);
    column->addStretch(1);

    connect(&model_, &ProfileViewModel::changed, this, [this] { refresh(); });
    connect(&model_, &ProfileViewModel::populated, this, [this] {
        // The flag matters for the about text: QPlainTextEdit emits textChanged for setPlainText()
        // too, and aboutEdited() would otherwise send the text straight back. The line edits'
        // textEdited stays silent on setText().
        writing_ = true;
        firstName_->setText(q(model_.firstName()));
        surname_->setText(q(model_.surname()));
        email_->setText(q(model_.email()));
        // Replacing the text resets the cursor and the undo history, so an editor that already
        // holds it is left alone.
        if (about_->toPlainText() != q(model_.about())) about_->setPlainText(q(model_.about()));
        writing_ = false;
        // Called directly, so the labels and buttons match the filled editors whether or not the
        // model also emits changed.
        refresh();
    });
    // window() is the top-level window around the view, so the whole profile window closes and not
    // just this widget.
    connect(&model_, &ProfileViewModel::dismissRequested, this, [this] { window()->close(); });
    refresh();
}

// Account: the names are kept on this computer; the address is the account's own.
void ProfileView::buildAccountSection(QWidget* page, QVBoxLayout* column) {
    auto* account = new FormSection(
        design_, QStringLiteral("Account"),
        QStringLiteral("Your email address belongs to your account on the server and can't be changed here."),
        page);
    {
        auto* line = new QHBoxLayout;
        line->setSpacing(16);
        avatar_ = new LetterDisc(design_, 48, 18);
        line->addWidget(avatar_, 0, Qt::AlignVCenter);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        name_ = new ThemedLabel(design_, QString(), TypographyToken::title2, &SVTheme::textPrimary);
        name_->setObjectName(QStringLiteral("profile-display-name"));
        // The display name comes from the model, so markup characters in it are shown as they are.
        name_->setTextFormat(Qt::PlainText);
        name_->setWordWrap(true);
        storedEmail_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::textSecondary);
        storedEmail_->setObjectName(QStringLiteral("profile-stored-email"));
        storedEmail_->setTextFormat(Qt::PlainText);
        storedEmail_->setWordWrap(true);
        names->addWidget(name_);
        names->addWidget(storedEmail_);
        // The stretch of 1 gives the names all the width the avatar leaves, so long names wrap
        // there.
        line->addLayout(names, 1);
        account->addRow(paddedRow(account->card(), line));
    }
    firstName_ = field(QStringLiteral("profile-first-name"), QStringLiteral("First name"));
    surname_ = field(QStringLiteral("profile-surname"), QStringLiteral("Surname"));
    email_ = field(QStringLiteral("profile-email"), QStringLiteral("Email"));
    // Read-only still allows selecting and copying. The field keeps what the populated handler
    // wrote, and readFields() passes that on with each edit of a name.
    email_->setReadOnly(true);
    account->addRow(labelledRow(design_, QStringLiteral("First name"), firstName_));
    account->addRow(labelledRow(design_, QStringLiteral("Surname"), surname_));
    account->addRow(labelledRow(design_, QStringLiteral("Email"), email_));
    column->addWidget(account);
    // An edit in any one of these sends all of them through readFields(), so no handler has to
    // know which field changed.
    for (QLineEdit* edit : {firstName_, surname_, email_}) {
        connect(edit, &QLineEdit::textEdited, this, [this] { readFields(); });
        followDesignEnvironment(design_, edit,
                                [this, edit] { edit->setFont(design_.font(TypographyToken::body)); });
    }
    // The address reads as one that is shown, not typed.
    followDesignEnvironment(design_, email_, [this] {
        QPalette palette = email_->palette();
        palette.setColor(QPalette::Text, design_.theme().textSecondary);
        email_->setPalette(palette);
    });
}

// About me
void ProfileView::buildAboutSection(QWidget* page, QVBoxLayout* column) {
    aboutSection_ = new FormSection(
        design_, QStringLiteral("About me"),
        QStringLiteral("Shown when someone hovers your avatar in the community. Optional, ≤%1 characters.")
            .arg(ProfileViewModel::kAboutLimit),
        page);
    {
        auto* box = new QVBoxLayout;
        box->setSpacing(8);
        about_ = new QPlainTextEdit;
        about_->setObjectName(QStringLiteral("profile-about"));
        about_->setAccessibleName(QStringLiteral("About me"));
        // The vertical policy is fixed because the height is set by the handler below and not by
        // the text; longer text scrolls inside the editor.
        about_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The font is set before it is measured. A line spacing of 17 gives 17 * 4 + 12 = 80, one
        // of 12 gives 60 and is raised to 64.
        followDesignEnvironment(design_, about_, [this] {
            about_->setFont(design_.font(TypographyToken::body));
            // Four lines of the body text, never below 64.
            about_->setFixedHeight(std::max(64, QFontMetrics(about_->font()).lineSpacing() * 4 + 12));
        });
        // Tab then moves on to the next control instead of typing a tab character, so the form can
        // be walked through by keyboard.
        about_->setTabChangesFocus(true);
        box->addWidget(about_);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        counter_ = caption(design_, &SVTheme::textTertiary, QStringLiteral("profile-about-counter"), nullptr);
        counter_->setWordWrap(false);
        line->addWidget(counter_);
        line->addStretch(1);
        // The spinner and the "Saved" label share this line with the button; refresh() never shows
        // the two together.
        aboutSpinner_ = new ActivitySpinner(design_, 14);
        aboutSpinner_->setObjectName(QStringLiteral("profile-about-spinner"));
        line->addWidget(aboutSpinner_);
        aboutSaved_ =
            caption(design_, &SVTheme::successGreen, QStringLiteral("profile-about-saved"), nullptr);
        aboutSaved_->setText(QStringLiteral("Saved"));
        aboutSaved_->setWordWrap(false);
        line->addWidget(aboutSaved_);
        aboutSave_ = new PlatformButton(design_, QStringLiteral("Save About"));
        aboutSave_->setObjectName(QStringLiteral("profile-about-save"));
        line->addWidget(aboutSave_);
        box->addLayout(line);
        aboutError_ = caption(design_, &SVTheme::errorRed, QStringLiteral("profile-about-error"), nullptr);
        box->addWidget(aboutError_);
        aboutSection_->addRow(paddedRow(aboutSection_->card(), box));
    }
    column->addWidget(aboutSection_);
    // textChanged carries no hint of who made the change, so aboutEdited() has to check writing_
    // itself.
    connect(about_, &QPlainTextEdit::textChanged, this, [this] { aboutEdited(); });
    // The about text has its own save call, apart from the save() behind "Save changes", and its
    // own progress, success and error display.
    connect(aboutSave_, &QAbstractButton::clicked, this, [this] { model_.saveAbout(); });
}

// Save changes
void ProfileView::buildSaveSection(QWidget* page, QVBoxLayout* column) {
    auto* saving = new FormSection(design_, QString(), {}, page);
    {
        auto* line = new QHBoxLayout;
        save_ = new PlatformButton(design_, QStringLiteral("Save changes"));
        save_->setObjectName(QStringLiteral("profile-save"));
        line->addWidget(save_);
        saved_ = caption(design_, &SVTheme::successGreen, QStringLiteral("profile-saved"), nullptr);
        saved_->setText(QStringLiteral("Saved"));
        saved_->setWordWrap(false);
        line->addWidget(saved_);
        line->addStretch(1);
        saving->addRow(paddedRow(saving->card(), line));
    }
    column->addWidget(saving);
    // The button only starts the save; whether it is enabled and whether "Saved" shows is read
    // back from the model in refresh().
    connect(save_, &QAbstractButton::clicked, this, [this] { model_.save(); });
}

// Log out
void ProfileView::buildLogoutSection(QWidget* page, QVBoxLayout* column) {
    // Kept as a member so that refresh() can hide the whole section while nobody is signed in.
    logoutSection_ = new FormSection(design_, QString(), {}, page);
    {
        auto* line = new QHBoxLayout;
        auto* logout = new PlatformButton(design_, QStringLiteral("Log Out"));
        logout->setObjectName(QStringLiteral("profile-logout"));
        line->addWidget(logout);
        line->addStretch(1);
        logoutSection_->addRow(paddedRow(logoutSection_->card(), line));
        connect(logout, &QAbstractButton::clicked, this, [this] {
            // The answer is needed before going on, so confirm() returns it directly; anything but
            // true leaves the model untouched.
            const bool confirmed = confirmations_.confirm(
                window(),
                ConfirmationRequest{
                    .title = QStringLiteral("Log out?"),
                    .message = QStringLiteral("You'll be signed out and this account will be removed from "
                                              "this computer. You can log in again anytime."),
                    .confirmText = QStringLiteral("Log out"),
                    .cancelText = QStringLiteral("Cancel"),
                    .destructive = true,
                });
            if (confirmed) model_.logout();
        });
    }
    column->addWidget(logoutSection_);
}

// Delete
void ProfileView::buildDeleteSection(QWidget* page, QVBoxLayout* column) {
    // Unlike the about and log-out sections, this one is never hidden by refresh(), so deleting is
    // offered without a sign-in too.
    auto* deletion = new FormSection(design_, QString(),
                                     QStringLiteral("Removes your profile + community-feed identity from "
                                                    "this computer and our server. Your boards stay."),
                                     page);
    {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        auto* line = new QHBoxLayout;
        delete_ = new PlatformButton(design_, QStringLiteral("Delete Account…"));
        delete_->setObjectName(QStringLiteral("profile-delete"));
        delete_->setRole(PlatformButton::Role::destructive);
        line->addWidget(delete_);
        line->addStretch(1);
        box->addLayout(line);
        // Sits in the same row as the button, so a failed deletion is reported right beneath it.
        deleteError_ = caption(design_, &SVTheme::errorRed, QStringLiteral("profile-delete-error"), nullptr);
        box->addWidget(deleteError_);
        deletion->addRow(paddedRow(deletion->card(), box));
        connect(delete_, &QAbstractButton::clicked, this, [this] {
            const bool confirmed =
                confirmations_.confirm(window(), ConfirmationRequest{
                                                     .title = QStringLiteral("Delete your account?"),
                                                     .message = QString(),
                                                     .confirmText = QStringLiteral("Delete"),
                                                     .cancelText = QStringLiteral("Cancel"),
                                                     .destructive = true,
                                                 });
            if (confirmed) model_.deleteAccount();
        });
    }
    column->addWidget(deletion);
}

// Takes the form's own layout, since the scroll area around it would not report the full height.
// The width is settled first because wrapped text needs more height when narrow: a minimum of 520
// beats the default 480, and the height is then worked out for 520.
QSize ProfileView::sizeHint() const {
    QLayout* column = form_->layout();
    const int width = std::max(kDefaultWidth, column->totalMinimumSize().width());
    const int height =
        column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    return {width, height};
}

void ProfileView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs on every show event, not just the first, so the model is asked again when a hidden view
    // comes back.
    model_.populate();
}

// Copies the line edits into the model in one go. With writing_ up the fields may be only partly
// filled, and reading them then would mix old and new values in the model.
void ProfileView::readFields() {
    if (writing_) return;
    model_.setFirstName(firstName_->text().toStdString());
    model_.setSurname(surname_->text().toStdString());
    model_.setEmail(email_->text().toStdString());
}

// The model decides how much of the typed text is kept, and the editor is corrected to match. If
// "abcdef" is typed and the model keeps "abcde", the texts differ and the editor is rewritten; if
// they are equal, it isn't touched and the cursor stays put.
void ProfileView::aboutEdited() {
    if (writing_) return;
    const QString typed = about_->toPlainText();
    model_.setAboutTyped(typed.toStdString());
    const QString kept = q(model_.about());
    if (kept != typed) {
        // Over the limit: the editor keeps only what the model kept, the cursor at its end.
        writing_ = true;
        // Emits textChanged at once and so enters aboutEdited() again, where writing_ ends the
        // call. It also puts the cursor at the start, hence the move that follows.
        about_->setPlainText(kept);
        about_->moveCursor(QTextCursor::End);
        writing_ = false;
    }
}

// Brings everything derived from the model up to date but leaves the editors alone, so it can run
// in the middle of typing without disturbing text or cursor.
void ProfileView::refresh() {
    name_->setText(q(model_.displayName()));
    const auto stored = model_.storedEmail();
    storedEmail_->setVisible(stored.has_value());
    // Cleared when there is no stored address, so that the hidden label doesn't hold on to an
    // earlier one.
    storedEmail_->setText(stored ? q(*stored) : QString());
    avatar_->setText(q(model_.initials()));

    const bool signedIn = model_.isLoggedIn();
    aboutSection_->setVisible(signedIn);
    logoutSection_->setVisible(signedIn);
    counter_->setText(QStringLiteral("%1 / %2").arg(model_.aboutLength()).arg(ProfileViewModel::kAboutLimit));
    counter_->setTone(model_.aboutOverLimit() ? &SVTheme::errorRed : &SVTheme::textTertiary);
    // One line, never squeezed by the row.
    counter_->setMinimumWidth(counter_->fontMetrics().horizontalAdvance(counter_->text()) + 4);
    aboutSpinner_->setVisible(model_.aboutSaving());
    // A new save hides an earlier "Saved" while it runs, even if the model still reports the last
    // one as done.
    aboutSaved_->setVisible(!model_.aboutSaving() && model_.aboutSaved());
    aboutSave_->setEnabled(model_.canSaveAbout());
    aboutError_->setVisible(model_.aboutError().has_value());
    aboutError_->setText(model_.aboutError() ? q(*model_.aboutError()) : QString());

    save_->setEnabled(model_.canSave());
    saved_->setVisible(model_.saved());
    // Blocked while a deletion runs, so a second one can't be started from here; it opens again
    // once the model reports the end, also after an error.
    delete_->setEnabled(!model_.deleting());
    deleteError_->setVisible(model_.deleteError().has_value());
    deleteError_->setText(model_.deleteError() ? q(*model_.deleteError()) : QString());
}

}  // namespace kelvra
