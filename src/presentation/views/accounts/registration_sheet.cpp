/*
 * Builds a sign-up card once, with widgets for all stages, and then shows or hides them to match
 * the view model. The constructor lays out the form card and the done card, binds the inputs and
 * runs a first refresh. Typing and ticking go to the model's setters; its changed signal leads
 * back to refresh(), which rewrites titles, fields, hints and visibility from the model. Binding,
 * restyling and refreshing use the widget pointers unchecked, so the build methods have to run
 * before them. Closing goes through dismiss(), whose hiding of the sheet cancels the model's
 * request.
 */
#include "presentation/views/accounts/registration_sheet.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "domain/repositories/browser_address_policy.h"
#include "domain/repositories/url_opener.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_check_box.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/accounts/account_sheet_parts.h"
#include "presentation/views/accounts/login_sheet.h"
#include "shared/text.h"

namespace kelvra {

namespace {

using Stage = RegistrationViewModel::Stage;

// A checkbox whose label wraps: the box without text and a label beside it that toggles it.
QWidget* consentRow(QCheckBox* box, QWidget* label, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Top alignment keeps the box level with the first line when the label wraps onto several; the
    // label's stretch of 1 gives it the remaining width.
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

// Makes a label that wraps to the width its layout gives it. Hints, messages and the age sentence
// come from here; the privacy line does not, because it needs rich text and this helper fixes
// plain text.
ThemedLabel* wrappingLabel(const DesignEnvironment& design, const QString& text, TypographyToken token,
                           ThemeColor color, QWidget* parent) {
    auto* label = new ThemedLabel(design, text, token, color, parent);
    label->setWordWrap(true);
    // Model messages such as errorMessage() end up in these labels. Plain text shows any markup in
    // them literally instead of letting QLabel detect and render it.
    label->setTextFormat(Qt::PlainText);
    // An ignored horizontal size hint stops a long sentence from widening the card; the text grows
    // downwards instead.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

}  // namespace

// Keeps a reference to the design and a QPointer to the model. The pointer turns null if the model
// is destroyed, which is why methods and callbacks test model_ before using it.
RegistrationSheet::RegistrationSheet(const DesignEnvironment& design, RegistrationViewModel& model,
                                     Actions actions, QWidget* parent)
    : QWidget(parent), design_(design), model_(&model), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("registration-sheet"));
    setAccessibleName(QStringLiteral("Create your free account"));
    setAccessibleDescription(QStringLiteral("modal"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    card_ = new account_sheet::Card(design_, this);
    // The 80 is the outer layout's left and right margin, 40 + 40.
    card_->setMaximumWidth(account_sheet::kCardMaxWidth - 80);
    account_sheet::repaintBackdropWithCard(this, card_);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* across = new QHBoxLayout;
    across->addStretch(1);
    // The card outweighs the two side stretches 1000 to 2, so it takes nearly all the width: of
    // 560 pixels about 559. Once it reaches its maximum width, the stretches share the rest
    // equally and keep it centred.
    across->addWidget(card_, 1000);
    across->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(across);
    outer->addStretch(1);

    auto* stages = new QVBoxLayout(card_);
    stages->setContentsMargins(28, 28, 28, 28);

    // Both cards go into the same column. refresh() shows one of them at a time, and a hidden
    // widget takes no room in a layout.
    buildFormCard(*stages);
    buildDoneCard(*stages);
    // Comes after the build calls because it connects to the edits and check boxes they create.
    bindModel();
    connect(model_, &RegistrationViewModel::changed, this, &RegistrationSheet::refresh);
    followDesignEnvironment(design_, this, [this] { restyle(); });
    // The model may already hold values or be in a later stage, so the widgets are filled from it
    // now rather than at its first change.
    refresh();
}

// ---- the form card (form and checkingOut)
void RegistrationSheet::buildFormCard(QVBoxLayout& stages) {
    // The header and titles belong to the card itself, while the inputs sit in formRows_ and the
    // spinner in waiting_. That lets refresh() swap the inputs for the waiting row and keep the
    // titles in place.
    formCard_ = new QWidget(card_);
    auto* rows = new QVBoxLayout(formCard_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(16);
    stages.addWidget(formCard_);

    auto* header = new QHBoxLayout;
    header->addWidget(new account_sheet::HeaderBadge(design_, formCard_));
    header->addStretch(1);
    rows->addLayout(header);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    // A plain QLabel that is given no design, so restyle() has to set its font and colour. The
    // subtitle is a themed label and gets its style through its constructor.
    title_ = new QLabel(formCard_);
    title_->setObjectName(QStringLiteral("registration-title"));
    title_->setWordWrap(true);
    subtitle_ = wrappingLabel(design_, QString(), TypographyToken::body, &SVTheme::textSecondary, formCard_);
    subtitle_->setObjectName(QStringLiteral("registration-subtitle"));
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    rows->addLayout(titles);

    // The form rows: fields, hints, consents, error line, Continue, links.
    formRows_ = new QWidget(formCard_);
    auto* form = new QVBoxLayout(formRows_);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(16);
    rows->addWidget(formRows_);

    // The call order is the order on screen: the fields and then the actions fill formRows_, and
    // the waiting row follows it as a sibling.
    buildFields(*form);
    buildFormActions(*form);
    buildWaitingRow(*rows);
}

// Creates the five edits first and then places them, each hint directly under the field it speaks
// about. The edits start empty; refresh() fills them from the model.
void RegistrationSheet::buildFields(QVBoxLayout& form) {
    // One filter object serves all five edits. installEventFilter() does not take ownership, so
    // the sheet is passed in as its parent.
    auto* swallow = new account_sheet::SwallowReturn(this);
    auto makeEdit = [&](const char* name, const QString& placeholder, bool secure) {
        auto* edit = new QLineEdit(formRows_);
        edit->setObjectName(QString::fromUtf8(name));
        edit->setPlaceholderText(placeholder);
        if (secure) edit->setEchoMode(QLineEdit::Password);
        edit->installEventFilter(swallow);
        return edit;
    };
    firstName_ = makeEdit("registration-first name", QStringLiteral("First name"), false);
    surname_ = makeEdit("registration-surname", QStringLiteral("Surname"), false);
    email_ = makeEdit("registration-email", QStringLiteral("you@example.com"), false);
    password_ = makeEdit("registration-password", QStringLiteral("At least 8 characters"), true);
    confirm_ = makeEdit("registration-confirm password", QStringLiteral("Re-enter password"), true);
    firstName_->setAccessibleName(QStringLiteral("First name"));
    surname_->setAccessibleName(QStringLiteral("Surname"));
    email_->setAccessibleName(QStringLiteral("Email"));
    password_->setAccessibleName(QStringLiteral("Password"));
    confirm_->setAccessibleName(QStringLiteral("Confirm password"));

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    auto* names = new QHBoxLayout;
    names->setSpacing(8);
    // Equal stretch factors split the row evenly between first name and surname.
    names->addWidget(
        account_sheet::labelledField(design_, QStringLiteral("First name"), firstName_, formRows_), 1);
    names->addWidget(account_sheet::labelledField(design_, QStringLiteral("Surname"), surname_, formRows_),
                     1);
    fields->addLayout(names);
    // Hints start hidden and take up no height until refresh() finds a problem to show. They are
    // in the layout from the start, so showing one only pushes the later rows down.
    auto hint = [&](const char* name) {
        auto* label =
            wrappingLabel(design_, QString(), TypographyToken::micro, &SVTheme::errorRed, formRows_);
        label->setObjectName(QString::fromUtf8(name));
        account_sheet::keepLegibleOnCard(design_, label, &SVTheme::errorRed);
        label->hide();
        return label;
    };
    fields->addWidget(account_sheet::labelledField(design_, QStringLiteral("Email"), email_, formRows_));
    emailHint_ = hint("registration-email-hint");
    fields->addWidget(emailHint_);
    fields->addWidget(
        account_sheet::labelledField(design_, QStringLiteral("Password"), password_, formRows_));
    passwordHint_ = hint("registration-password-hint");
    fields->addWidget(passwordHint_);
    fields->addWidget(
        account_sheet::labelledField(design_, QStringLiteral("Confirm password"), confirm_, formRows_));
    confirmHint_ = hint("registration-confirm-hint");
    fields->addWidget(confirmHint_);
    buildConsents(*fields);
    form.addLayout(fields);
}

// The consents.
void RegistrationSheet::buildConsents(QVBoxLayout& fields) {
    // Each consent is a check box without text beside a separate wrapping label, since QCheckBox
    // does not wrap its own text.
    auto* consents = new QVBoxLayout;
    consents->setSpacing(8);
    consents->setContentsMargins(0, 4, 0, 0);
    // The boxes grow with the text scale, as the text beside them does.
    age_ = new ThemedCheckBox(design_, QString(), {}, &SVTheme::textSecondary, formRows_);
    age_->setObjectName(QStringLiteral("registration-age-confirm"));
    const QString ageText =
        QStringLiteral("I confirm I am at least 16 years old (13+ with parental consent).");
    // The box has no text of its own, so without this name a screen reader would announce an
    // unnamed check box.
    age_->setAccessibleName(ageText);
    auto* ageLabel =
        wrappingLabel(design_, ageText, TypographyToken::micro, &SVTheme::textSecondary, formRows_);
    ageLabel->setBuddy(age_);
    consents->addWidget(consentRow(age_, ageLabel, formRows_));
    privacy_ = new ThemedCheckBox(design_, QString(), {}, &SVTheme::textSecondary, formRows_);
    privacy_->setObjectName(QStringLiteral("registration-privacy-accept"));
    privacy_->setAccessibleName(QStringLiteral("I agree to the Privacy Policy and Terms."));
    // One wrapping line whose middle words are the link ("Terms" is plain text).
    privacyLabel_ =
        new ThemedLabel(design_, QString(), TypographyToken::micro, &SVTheme::textSecondary, formRows_);
    privacyLabel_->setObjectName(QStringLiteral("registration-privacy-policy"));
    privacyLabel_->setWordWrap(true);
    // Rich text is needed for the anchor that restyle() writes into this label.
    privacyLabel_->setTextFormat(Qt::RichText);
    privacyLabel_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With external links off, QLabel emits linkActivated instead of opening the href itself. The
    // click then goes through openPrivacyPolicy(), which checks the address first.
    privacyLabel_->setOpenExternalLinks(false);
    privacyLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    privacyLabel_->setAccessibleDescription(QStringLiteral("Opens in your web browser"));
    // The lambda ignores the link's href; the address is built from the configured website base.
    connect(privacyLabel_, &QLabel::linkActivated, this, [this] { openPrivacyPolicy(); });
    auto* privacyLabel = privacyLabel_;
    consents->addWidget(consentRow(privacy_, privacyLabel, formRows_));
    fields.addLayout(consents);
}

// The error line, Continue and the links.
void RegistrationSheet::buildFormActions(QVBoxLayout& form) {
    error_ = wrappingLabel(design_, QString(), TypographyToken::caption, &SVTheme::errorRed, formRows_);
    error_->setObjectName(QStringLiteral("registration-error"));
    account_sheet::keepLegibleOnCard(design_, error_, &SVTheme::errorRed);
    // Stays hidden until refresh() sees an error message in the model.
    error_->hide();
    form.addWidget(error_);

    continue_ = new LoginSubmitButton(design_, formRows_);
    continue_->setObjectName(QStringLiteral("registration-continue"));
    // The click only asks the model to submit. The switch to the waiting row happens when
    // refresh() reads the new stage.
    connect(continue_, &QAbstractButton::clicked, this, [this] {
        if (model_) model_->submit();
    });
    form.addWidget(continue_);

    auto* goLogin = new TextLinkButton(
        design_, QStringLiteral("Already have an account? Log in"), TypographyToken::caption,
        &SVTheme::accentBlue,
        [this] {
            // The callbacks are optional: calling an empty std::function would throw
            // std::bad_function_call.
            if (actions_.onLogin) actions_.onLogin();
        },
        formRows_);
    goLogin->setObjectName(QStringLiteral("registration-go-login"));
    auto* cancel = new TextLinkButton(
        design_, QStringLiteral("Cancel"), TypographyToken::caption, &SVTheme::textSecondary,
        [this] { dismiss(); }, formRows_);
    form.addWidget(goLogin, 0, Qt::AlignHCenter);
    form.addWidget(cancel, 0, Qt::AlignHCenter);
}

// The waiting row (checkingOut).
void RegistrationSheet::buildWaitingRow(QVBoxLayout& rows) {
    // While checkout is opening, formRows_ and its Cancel link are hidden, so this row needs a
    // Close link of its own. Both links call dismiss() and so cancel the request in the same way.
    waiting_ = new QWidget(formCard_);
    waiting_->setObjectName(QStringLiteral("registration-waiting"));
    auto* wait = new QVBoxLayout(waiting_);
    wait->setContentsMargins(0, 0, 0, 0);
    wait->setSpacing(12);
    auto* progress = new QHBoxLayout;
    progress->setSpacing(8);
    progress->addStretch(1);
    progress->addWidget(new ActivitySpinner(design_, 16, waiting_));
    progress->addWidget(new ThemedLabel(design_, QStringLiteral("Opening checkout\u2026"),
                                        TypographyToken::body, &SVTheme::textSecondary, waiting_));
    progress->addStretch(1);
    wait->addLayout(progress);
    auto* close = new TextLinkButton(
        design_, QStringLiteral("Close"), TypographyToken::caption, &SVTheme::textSecondary,
        [this] { dismiss(); }, waiting_);
    close->setObjectName(QStringLiteral("registration-close"));
    wait->addWidget(close, 0, Qt::AlignHCenter);
    rows.addWidget(waiting_);
}

// ---- the done card
void RegistrationSheet::buildDoneCard(QVBoxLayout& stages) {
    doneCard_ = new QWidget(card_);
    doneCard_->setObjectName(QStringLiteral("registration-done-card"));
    auto* done = new QVBoxLayout(doneCard_);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(16);
    auto* check = new QLabel(doneCard_);
    // The symbol is rendered to a pixmap in one fixed colour, so it has to be drawn again whenever
    // the theme's green changes.
    check->setPixmap(
        SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 40, design_.theme().successGreen));
    check->setAccessibleName(QString());
    done->addWidget(check, 0, Qt::AlignHCenter);
    doneTitle_ = new QLabel(QStringLiteral("Almost there!"), doneCard_);
    doneTitle_->setAlignment(Qt::AlignHCenter);
    done->addWidget(doneTitle_);
    doneMessage_ =
        wrappingLabel(design_, QString(), TypographyToken::body, &SVTheme::textSecondary, doneCard_);
    doneMessage_->setObjectName(QStringLiteral("registration-done-message"));
    doneMessage_->setAlignment(Qt::AlignHCenter);
    done->addWidget(doneMessage_);
    auto* doneButton = new LoginSubmitButton(design_, doneCard_);
    doneButton->setObjectName(QStringLiteral("registration-done"));
    doneButton->setState(QStringLiteral("Done"), true, false);
    // The button does not close the sheet itself; what follows is left to onComplete.
    connect(doneButton, &QAbstractButton::clicked, this, [this] {
        if (actions_.onComplete) actions_.onComplete();
    });
    done->addWidget(doneButton, 0, Qt::AlignHCenter);
    stages.addWidget(doneCard_);
    // The done card's symbol follows the theme.
    followDesignEnvironment(design_, check, [this, check] {
        check->setPixmap(
            SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 40, design_.theme().successGreen));
    });
}

// What is typed goes to the model; the model's changes come back here.
void RegistrationSheet::bindModel() {
    // Pairs an edit with a model setter through a member function pointer, so the five fields
    // share one connection pattern.
    auto bind = [this](QLineEdit* edit, void (RegistrationViewModel::*set)(std::string)) {
        // textEdited fires for the user's edits but not for setText(). When refresh() writes a
        // model value into a field, it is therefore not sent back to the model.
        connect(edit, &QLineEdit::textEdited, this, [this, set](const QString& text) {
            if (model_) (model_.data()->*set)(text.toStdString());
        });
    };
    bind(firstName_, &RegistrationViewModel::setFirstName);
    bind(surname_, &RegistrationViewModel::setSurname);
    bind(email_, &RegistrationViewModel::setEmail);
    bind(password_, &RegistrationViewModel::setPassword);
    bind(confirm_, &RegistrationViewModel::setConfirmPassword);
    // Unlike textEdited, toggled also fires when code calls setChecked(), so refresh() has to
    // block the boxes' signals while it sets them.
    connect(age_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_) model_->setAgeConfirmed(on);
    });
    connect(privacy_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_) model_->setPrivacyAccepted(on);
    });
}

// The edits still exist here because ~QWidget deletes child widgets after this body. clear() does
// not emit textEdited, so emptying the two fields does not reach the model's setters.
RegistrationSheet::~RegistrationSheet() {
    // Closing the sheet by any way stops a running request; the fields' copies of the password go.
    if (model_) model_->cancel();
    password_->clear();
    confirm_->clear();
}

// Prefers a width of 640 and a height of at least 720. Wrapped labels make the height depend on
// the width, so the layout is asked for its height at 640: a need of 655 gives 720, a need of 810
// gives 810.
QSize RegistrationSheet::sizeHint() const {
    QLayout* rows = layout();
    const int height = rows->hasHeightForWidth() ? rows->totalHeightForWidth(640) : rows->sizeHint().height();
    return {640, std::max(720, height)};
}

// Only a finished registration is reset, so a sheet shown again does not open on the old done
// card. In the other stages the model is left as it is.
void RegistrationSheet::showEvent(QShowEvent* event) {
    if (model_ && model_->stage() == Stage::done) model_->reset();
    QWidget::showEvent(event);
}

// Both ways out of dismiss() pass through here: rejecting the dialog hides the sheet with it, and
// hide() does so directly. A new way of closing that hides the sheet gets the cancellation too.
void RegistrationSheet::hideEvent(QHideEvent* event) {
    if (model_) model_->cancel();
    QWidget::hideEvent(event);
}

// window() is the top-level widget the sheet lives in. If that is a dialog, the whole dialog is
// rejected; otherwise the cast gives null and only the sheet itself is hidden.
void RegistrationSheet::dismiss() {
    if (auto* dialog = qobject_cast<QDialog*>(window())) {
        dialog->reject();
    } else {
        hide();
    }
}

void RegistrationSheet::openPrivacyPolicy() {
    // Works on a copy, as the unshortened base is still needed for the check below. Trailing
    // slashes are dropped so that exactly one stands before the path: "site//" becomes "site" and
    // then "site/privacy".
    std::string base = actions_.websiteBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    const std::string address = base + "/privacy";
    // Without a policy or an opener the link does nothing; a missing policy counts as a refusal.
    if (!actions_.addresses || !actions_.opener) return;
    // The policy judges the finished address against the configured base, and nothing reaches the
    // opener before it agrees.
    if (!actions_.addresses->isBrowsable(address, actions_.websiteBase)) return;
    actions_.opener->open(address);
}

// Applies the design to what does not receive it at construction: the two plain title labels, the
// line edits and the link colour inside the privacy text. It runs through followDesignEnvironment
// and changes no model data.
void RegistrationSheet::restyle() {
    for (QLabel* title : {title_, doneTitle_}) {
        title->setFont(account_sheet::fixedFont(design_, 22, QFont::Bold));
        QPalette palette = title->palette();
        palette.setColor(QPalette::WindowText, design_.theme().textPrimary);
        title->setPalette(palette);
    }
    for (QLineEdit* edit : {firstName_, surname_, email_, password_, confirm_})
        account_sheet::styleField(design_, edit);
    // The link colour is part of the HTML, so the whole text is rebuilt for a new theme.
    // QColor::name() gives the "#rrggbb" form that the style attribute needs.
    privacyLabel_->setText(
        QStringLiteral("I agree to the <a href=\"privacy\" style=\"color:%1; text-decoration:none\">"
                       "Privacy Policy</a> and Terms.")
            .arg(design_.theme().accentBlue.name()));
    // The backdrop is painted by the sheet itself from design_, so a theme change needs a repaint
    // as well.
    update();
}

// Rewrites the whole sheet from the model, whatever has changed, so it can be run at any time
// after the build and repeated without harm.
void RegistrationSheet::refresh() {
    if (!model_) return;
    const RegistrationViewModel& m = *model_;
    const Stage stage = m.stage();
    // In the form stage the form card shows its input rows; in checkingOut the same card shows the
    // waiting row instead; in done the other card replaces it altogether.
    formCard_->setVisible(stage != Stage::done);
    doneCard_->setVisible(stage == Stage::done);
    formRows_->setVisible(stage == Stage::form);
    waiting_->setVisible(stage == Stage::checkingOut);
    const bool checkingOut = stage == Stage::checkingOut;
    title_->setText(checkingOut ? QStringLiteral("Redirecting to checkout\u2026")
                                : QStringLiteral("Create your free account"));
    subtitle_->setText(
        checkingOut ? QStringLiteral("Opening Stripe Checkout in your browser. Complete payment to activate "
                                     "your account.")
                    : QStringLiteral("We'll create your account and open Stripe Checkout to save your card. "
                                     "Nothing is charged \u2014 it's for one-click course purchases."));

    // setText() moves the cursor to the end, so a field is written only when its text differs.
    // Otherwise a refresh after a keystroke in the middle of a name would throw the cursor to the
    // end.
    const auto sync = [](QLineEdit* edit, const std::string& value) {
        const QString text = QString::fromStdString(value);
        if (edit->text() != text) edit->setText(text);
    };
    sync(firstName_, m.firstName());
    sync(surname_, m.surname());
    sync(email_, m.email());
    sync(password_, m.password());
    sync(confirm_, m.confirmPassword());
    // setChecked() would emit toggled and call the model's setters from within its own refresh.
    // The blockers last until the end of this method.
    const QSignalBlocker blockAge(age_);
    const QSignalBlocker blockPrivacy(privacy_);
    age_->setChecked(m.ageConfirmed());
    privacy_->setChecked(m.privacyAccepted());

    // An empty or blank email is not called wrong, so an untouched form shows no red text: "   "
    // trims to nothing and gives no hint.
    const bool emailWrong = !text::trimmed(m.email()).empty() && !RegistrationViewModel::isValid(m.email());
    emailHint_->setText(QStringLiteral("Enter a valid email address."));
    emailHint_->setVisible(emailWrong);
    // passwordError() is asked only once something is typed; an empty password gives no problem
    // and so no hint.
    const auto passwordProblem =
        m.password().empty() ? std::nullopt : RegistrationViewModel::passwordError(m.password());
    passwordHint_->setText(QString::fromStdString(passwordProblem.value_or(std::string())));
    passwordHint_->setVisible(passwordProblem.has_value());
    confirmHint_->setText(QStringLiteral("Passwords don't match."));
    // Compares only after the confirmation has been started: "abc" against "abcd" shows the hint,
    // an empty confirmation does not.
    confirmHint_->setVisible(!m.confirmPassword().empty() && m.confirmPassword() != m.password());

    error_->setText(QString::fromStdString(m.errorMessage().value_or(std::string())));
    error_->setVisible(m.errorMessage().has_value());
    // canSubmit() is read again at each refresh, so the button follows the fields and consents as
    // the model reports changes.
    continue_->setState(QStringLiteral("Continue to checkout"), m.canSubmit(), false);
    doneMessage_->setText(QString::fromStdString(m.doneMessage()));
}

// The size and the card's geometry are read at paint time, so the backdrop fits the current layout
// without a stored copy.
void RegistrationSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    account_sheet::paintBackdrop(p, design_, size(), card_->geometry());
}

}  // namespace kelvra
