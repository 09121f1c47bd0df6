/*
 * Builds the log-in card and keeps it in step with a LoginViewModel. Typing goes from the fields
 * into the model, while the button, Return and the mode links call it; its changed signal then
 * brings control back to refresh(), which sets texts, visibility and the button's state from the
 * model. What hangs on the design environment, such as fonts and palettes, is left to restyle()
 * and the themed widgets. The submit button paints its own title and uses the same centring sum to
 * place its spinner child.
 */
#include "presentation/views/accounts/login_sheet.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/press_feedback.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/accounts/account_sheet_parts.h"

namespace kelvra {

using account_sheet::fixedFont;
using account_sheet::kCardMaxWidth;
using account_sheet::withAlpha;

// ---- the submit button

LoginSubmitButton::LoginSubmitButton(const DesignEnvironment& design, QWidget* parent)
    : QAbstractButton(parent), design_(design), spinner_(new ActivitySpinner(design, 14, this)) {
    spinner_->setTint(QColor(Qt::white));
    spinner_->hide();
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // A change of design can alter the title font, and with it the size hint, the spinner's place
    // and the painted text, so all three are renewed.
    followDesignEnvironment(design_, this, [this] {
        updateGeometry();
        placeSpinner();
        update();
    });
}

// The title and the spinner's visibility are set before placeSpinner() runs, because it measures
// both. The button is enabled only with canSubmit and without busy, so it can't be clicked again
// while busy.
void LoginSubmitButton::setState(const QString& title, bool canSubmit, bool busy) {
    setText(title);
    setAccessibleName(title);
    canSubmit_ = canSubmit;
    setEnabled(canSubmit && !busy);
    spinner_->setVisible(busy);
    placeSpinner();
    update();
}

// Follows canSubmit_ and not the enabled state: a button disabled just for being busy keeps the
// full accent as long as canSubmit is true. The 0.4 scales the theme colour's own alpha, so an
// accent at 0.5 is drawn at 0.2.
QColor LoginSubmitButton::fillColor() const {
    const QColor accent = design_.theme().accentBlue;
    return canSubmit_ ? accent : withAlpha(accent, 0.4 * accent.alphaF());
}

// Asks isHidden() because isVisible() is also false while a parent is not on screen, which would
// place the row without its spinner before the sheet is first shown.
bool LoginSubmitButton::showsSpinner() const {
    return !spinner_->isHidden();
}

QFont LoginSubmitButton::titleFont() const {
    return fixedFont(design_, 14, QFont::DemiBold);
}

// The 40 leaves 20 on either side of the title. The spinner isn't counted, so it and its gap use
// up some of that room while busy and the hint stays the same. A font height of 20 gives max(38,
// 36) = 38, one of 30 gives 46.
QSize LoginSubmitButton::sizeHint() const {
    const QFontMetrics metrics(titleFont());
    return {metrics.horizontalAdvance(text()) + 40, std::max(38, metrics.height() + 16)};
}

void LoginSubmitButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    placeSpinner();
}

// Keys that pressOnReturn() doesn't take go on to the base class, which handles Space.
void LoginSubmitButton::keyPressEvent(QKeyEvent* event) {
    if (!pressOnReturn(this, event)) QAbstractButton::keyPressEvent(event);
}

// Centres spinner, gap of 8 and title as one row. In a button 300 wide, with a title of 60 and a
// spinner of 14, the row is 82 and the spinner starts at (300 - 82) / 2 = 109. Without the spinner
// the row is the title alone.
void LoginSubmitButton::placeSpinner() {
    const int textWidth = QFontMetrics(titleFont()).horizontalAdvance(text());
    const int rowWidth = textWidth + (showsSpinner() ? spinner_->width() + 8 : 0);
    const int left = (width() - rowWidth) / 2;
    spinner_->move(left, (height() - spinner_->height()) / 2);
}

void LoginSubmitButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintFramedRoundedRect(p, QRectF(rect()), 8, fillColor(), design_.theme().accentBlueHover);
    p.setFont(titleFont());
    p.setPen(Qt::white);
    // The same sum as in placeSpinner(): for the row of 82 in 300 the title starts at 109 + 14 + 8
    // = 131. The gap has to change in both places, or the title and the spinner no longer line up.
    const int textWidth = p.fontMetrics().horizontalAdvance(text());
    const int rowWidth = textWidth + (showsSpinner() ? spinner_->width() + 8 : 0);
    const int textLeft = (width() - rowWidth) / 2 + (showsSpinner() ? spinner_->width() + 8 : 0);
    p.drawText(QRect(textLeft, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(-1, -1, 1, 1), 9, Qt::white);
}

// ---- the sheet

LoginSheet::LoginSheet(const DesignEnvironment& design, LoginViewModel::Dependencies dependencies,
                       std::function<void()> onRegister, QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(new LoginViewModel(std::move(dependencies), this)),
      onRegister_(std::move(onRegister)) {
    setObjectName(QStringLiteral("login-sheet"));
    setAccessibleName(QStringLiteral("Log in"));
    setAccessibleDescription(QStringLiteral("modal"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 40);
    card_ = new account_sheet::Card(design_, this);
    card_->setMaximumWidth(kCardMaxWidth);
    account_sheet::repaintBackdropWithCard(this, card_);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred, as wide as the sheet allows up to its maximum.
    auto* across = new QHBoxLayout;
    // With stretches of 1, 1000 and 1 the card takes nearly all the width until it reaches its
    // maximum; what is left then goes to both sides equally.
    across->addStretch(1);
    across->addWidget(card_, 1000);
    across->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(across);
    outer->addStretch(1);

    auto* rows = new QVBoxLayout(card_);
    rows->setContentsMargins(28, 28, 28, 28);
    rows->setSpacing(16);

    // 1. The badge at the leading edge.
    auto* header = new QHBoxLayout;
    header->addWidget(new account_sheet::HeaderBadge(design_, card_));
    header->addStretch(1);
    rows->addLayout(header);

    // 2. The title block.
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    title_ = new QLabel(card_);
    title_->setObjectName(QStringLiteral("login-title"));
    subtitle_ = new ThemedLabel(design_, QString(), TypographyToken::body, &SVTheme::textSecondary, card_);
    subtitle_->setWordWrap(true);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    rows->addLayout(titles);

    // 3. The fields; Return in either sends (see eventFilter).
    email_ = new QLineEdit(card_);
    email_->setObjectName(QStringLiteral("login-email"));
    email_->setPlaceholderText(QStringLiteral("you@example.com"));
    email_->setAccessibleName(QStringLiteral("Email"));
    email_->installEventFilter(this);
    password_ = new QLineEdit(card_);
    password_->setObjectName(QStringLiteral("login-password"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("Password"));
    password_->setAccessibleName(QStringLiteral("Password"));
    password_->installEventFilter(this);
    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    fields->addWidget(field(QStringLiteral("Email"), email_));
    // Kept as a member because refresh() hides the whole row, not just the input, when a reset
    // mail is asked for.
    passwordRow_ = field(QStringLiteral("Password"), password_);
    fields->addWidget(passwordRow_);
    rows->addLayout(fields);

    // 4–5. The note and the error line: they wrap and never widen the card.
    note_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::successGreen, card_);
    note_->setObjectName(QStringLiteral("login-status-note"));
    error_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::errorRed, card_);
    error_->setObjectName(QStringLiteral("login-error"));
    for (ThemedLabel* label : {note_, error_}) {
        label->setWordWrap(true);
        // The texts come from the model at run time, so they are shown literally and not read as
        // rich text.
        label->setTextFormat(Qt::PlainText);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->hide();
        rows->addWidget(label);
    }
    account_sheet::keepLegibleOnCard(design_, note_, &SVTheme::successGreen);
    account_sheet::keepLegibleOnCard(design_, error_, &SVTheme::errorRed);

    // 6. Submit.
    submit_ = new LoginSubmitButton(design_, card_);
    connect(submit_, &QAbstractButton::clicked, model_, &LoginViewModel::submit);
    rows->addWidget(submit_);

    // 7–9. The links.
    forgot_ = new TextLinkButton(
        design_, QStringLiteral("Forgot password?"), TypographyToken::caption, &SVTheme::accentBlue,
        [this] { model_->switchMode(LoginViewModel::Mode::resetPassword); }, card_);
    forgot_->setObjectName(QStringLiteral("login-forgot-password"));
    back_ = new TextLinkButton(
        design_, QStringLiteral("Back to log in"), TypographyToken::caption, &SVTheme::accentBlue,
        [this] { model_->switchMode(LoginViewModel::Mode::login); }, card_);
    back_->setObjectName(QStringLiteral("login-back-to-login"));
    auto* create = new TextLinkButton(
        design_, QString::fromUtf8(kRegisterLinkText), TypographyToken::caption, &SVTheme::textSecondary,
        [this] {
            if (onRegister_) onRegister_();
        },
        card_);
    create->setObjectName(QStringLiteral("login-go-register"));
    auto* cancel = new TextLinkButton(
        design_, QStringLiteral("Cancel"), TypographyToken::caption, &SVTheme::textSecondary,
        [this] {
            // In a window that is not a QDialog the cast gives null and the link does nothing.
            if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->reject();
        },
        card_);
    // forgot_ and back_ are neighbours here and refresh() shows one of them at a time, so the mode
    // link keeps its place in the column.
    for (QWidget* link : std::initializer_list<QWidget*>{forgot_, back_, create, cancel})
        rows->addWidget(link, 0, Qt::AlignHCenter);

    // textEdited fires for the user's edits but not for setText(), so the address that refresh()
    // writes into the field isn't sent back to the model.
    connect(email_, &QLineEdit::textEdited, model_,
            [this](const QString& text) { model_->setEmail(text.toStdString()); });
    connect(password_, &QLineEdit::textEdited, model_,
            [this](const QString& text) { model_->setPassword(text.toStdString()); });
    connect(model_, &LoginViewModel::changed, this, &LoginSheet::refresh);
    followDesignEnvironment(design_, this, [this] { restyle(); });
    // Fills in the texts of the model's starting mode; it has to come after the widgets it touches
    // have been made.
    refresh();
}

// Wrapped text gets taller as the width shrinks, so the height is asked for at the 640 that is
// returned. A layout of 520 gives 560, one of 610 gives 610.
QSize LoginSheet::sizeHint() const {
    // At least the sheet's usual size; taller when larger text needs it.
    QLayout* rows = layout();
    const int height = rows->hasHeightForWidth() ? rows->totalHeightForWidth(640) : rows->sizeHint().height();
    return {640, std::max(560, height)};
}

LoginSheet::~LoginSheet() {
    // The field's copy of the password goes with the sheet; nothing else holds it.
    password_->clear();
}

QWidget* LoginSheet::field(const QString& title, QLineEdit* edit) {
    return account_sheet::labelledField(design_, title, edit, card_);
}

// The title is a plain QLabel, so its font and colour are set by hand here, unlike the
// ThemedLabels, which are given the design and a theme colour when made.
void LoginSheet::restyle() {
    title_->setFont(fixedFont(design_, 22, QFont::Bold));
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, design_.theme().textPrimary);
    title_->setPalette(titlePalette);
    for (QLineEdit* edit : {email_, password_}) account_sheet::styleField(design_, edit);
    update();
}

// Runs after each change the model reports, keystrokes included if they raise one, so it must be
// harmless to repeat. It never writes the password field, whose text stays as typed even while its
// row is hidden.
void LoginSheet::refresh() {
    const LoginViewModel& m = *model_;
    const bool login = m.mode() == LoginViewModel::Mode::login;
    title_->setText(login ? QStringLiteral("Welcome back") : QStringLiteral("Reset password"));
    subtitle_->setText(
        login ? QStringLiteral("Log in to join the community feed.")
              : QStringLiteral("Enter your email and we'll send you a link to set a new password."));
    passwordRow_->setVisible(login);
    // setText() moves the cursor to the end, so it is called only on a real difference; otherwise
    // typing in the middle of the address would throw the cursor out of place.
    if (email_->text().toStdString() != m.email()) email_->setText(QString::fromStdString(m.email()));
    note_->setText(QString::fromStdString(m.statusNote().value_or(std::string())));
    // Visibility follows whether there is a value, not whether its text is empty; the same goes
    // for the error line.
    note_->setVisible(m.statusNote().has_value());
    error_->setText(QString::fromStdString(m.errorMessage().value_or(std::string())));
    error_->setVisible(m.errorMessage().has_value());
    // The object name changes with the mode, so a lookup by name finds the button only under the
    // current mode's name.
    submit_->setObjectName(login ? QStringLiteral("login-submit") : QStringLiteral("login-reset-submit"));
    submit_->setState(login ? QStringLiteral("Log in") : QStringLiteral("Reset"), m.canSubmit(), m.isBusy());
    // The link that switched the mode hides with it: the focus goes to the e-mail field, which
    // either mode asks for first, not on to whichever link follows the hidden one.
    const bool focusHides = (forgot_->hasFocus() && !login) || (back_->hasFocus() && login);
    // The focus was read above because Qt moves it away from a widget that hides; asked after
    // these two lines, hasFocus() would no longer tell.
    back_->setVisible(!login);
    forgot_->setVisible(login);
    if (focusHides) email_->setFocus(Qt::OtherFocusReason);
}

// Sees the key before the line edit does. Returning true ends its handling there, so neither the
// field nor the dialog around it gets the key. Key_Return is the main key, Key_Enter the one on
// the keypad; other events pass through unchanged.
bool LoginSheet::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == email_ || watched == password_) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // What the button would send; the model refuses what may not be sent.
            model_->submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LoginSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The backdrop is painted with the card's current geometry, which is why the constructor ties
    // its repainting to the card.
    account_sheet::paintBackdrop(p, design_, size(), card_->geometry());
}

}  // namespace kelvra
