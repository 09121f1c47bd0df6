/*
 * Builds a modal alert from a request and turns the way it is closed into an answer. The answer
 * starts as cancelled, and only the handlers of the confirming and alternative buttons change it,
 * so every rejection reports a cancel. The focus set on showing decides which button Return
 * presses. AlertConfirmations runs the dialog to its end and then reads the answer from it.
 */
#include "presentation/design/alert.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {
namespace {

constexpr int kMargin = 20;
constexpr int kAlertGap = 12;
constexpr int kSymbol = 36;

}  // namespace

int AlertDialog::textWidth(const DesignEnvironment& design) {
    // About 46 average characters of body text: two or three lines for a typical message.
    const QFontMetrics fm(design.font(TypographyToken::body));
    // An average width of 7 gives 322; 5 gives 230, raised to 280; 16 gives 736, cut to 720.
    return std::clamp(fm.averageCharWidth() * 46, 280, 720);
}

AlertDialog::AlertDialog(const DesignEnvironment& design, const ConfirmationRequest& request, QWidget* parent,
                         const QString& alternativeText)
    : QDialog(parent), design_(design) {
    setObjectName(QStringLiteral("alert"));
    setWindowTitle(request.title);
    setAccessibleName(request.title);
    setAccessibleDescription(request.message);
    setModal(true);
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    outer->setSpacing(kAlertGap + 4);
    // The dialog takes the size its layout asks for and cannot be resized by the user.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto* body = new QHBoxLayout;
    body->setSpacing(kAlertGap + 4);
    // The symbol grows with the text but never shrinks below its base size: a scale of 1.5 gives
    // 54, one of 0.8 still 36.
    const double scale = std::max(1.0, design_.accessibility().textScale());
    auto* symbol = new SymbolView(design_, QStringLiteral("exclamationmark.triangle.fill"),
                                  static_cast<int>(kSymbol * scale), &SVTheme::warningYellow, this);
    body->addWidget(symbol, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* title =
        new ThemedLabel(design_, request.title, TypographyToken::title2, &SVTheme::textPrimary, this);
    title->setObjectName(QStringLiteral("alert-title"));
    title->setWordWrap(true);
    // A wrapping label's height depends on its width, so the title and the message get the same
    // fixed width, which settles their line breaks and the dialog's height.
    title->setFixedWidth(textWidth(design_));
    texts->addWidget(title);
    if (!request.message.isEmpty()) {
        auto* message =
            new ThemedLabel(design_, request.message, TypographyToken::body, &SVTheme::textSecondary, this);
        message->setObjectName(QStringLiteral("alert-message"));
        message->setWordWrap(true);
        message->setFixedWidth(textWidth(design_));
        texts->addWidget(message);
    }
    body->addLayout(texts);
    outer->addLayout(body);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kAlertGap - 4);
    buttons->addStretch(1);
    cancel_ = new PlatformButton(design_, request.cancelText, {}, this);
    cancel_->setObjectName(QStringLiteral("alert-cancel"));
    confirm_ = new PlatformButton(design_, request.confirmText, {}, this);
    confirm_->setObjectName(QStringLiteral("alert-confirm"));
    // The destructive look wins whether or not confirming is the default; the focus still follows
    // confirmIsDefault alone.
    if (request.destructive) {
        confirm_->setRole(PlatformButton::Role::destructive);
        confirm_->setLook(PlatformButton::Look::prominent);
    } else if (request.confirmIsDefault) {
        confirm_->setLook(PlatformButton::Look::prominent);
    }
    // Kept as a member because showEvent needs it after the constructor's request is out of reach.
    confirmIsDefault_ = request.confirmIsDefault;
    // Without a confirming text the alert only tells: its one button closes it.
    confirm_->setVisible(!request.confirmText.isEmpty());
    // Stays null when no alternative text is given, so the steps below test it before use.
    PlatformButton* alternative = nullptr;
    if (!alternativeText.isEmpty()) {
        alternative = new PlatformButton(design_, alternativeText, {}, this);
        alternative->setObjectName(QStringLiteral("alert-alternative"));
        connect(alternative, &QAbstractButton::clicked, this, [this] {
            // Set before accept(), so whatever reacts to the accepted signal already reads the
            // right answer.
            answer_ = ConfirmationAnswer::alternative;
            accept();
        });
    }
    // At least ten average characters wide, measured in each button's own font, so that short
    // texts do not make tiny buttons.
    for (PlatformButton* b : {cancel_, alternative, confirm_})
        if (b) b->setMinimumWidth(QFontMetrics(b->font()).averageCharWidth() * 10);
    buttons->addWidget(cancel_);
    if (alternative) buttons->addWidget(alternative);
    buttons->addWidget(confirm_);
    // Tab goes along the row as it is seen.
    if (alternative) {
        // The alternative button is created after the confirming one, so the creation order alone
        // would have Tab reach it last.
        setTabOrder(cancel_, alternative);
        setTabOrder(alternative, confirm_);
    }
    outer->addLayout(buttons);

    // Rejecting leaves answer_ at its initial cancelled value, so no handler of its own is needed.
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QAbstractButton::clicked, this, [this] {
        answer_ = ConfirmationAnswer::confirmed;
        accept();
    });
}

void AlertDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Cancel is the default unless the request says otherwise: a stray Return never confirms.
    (confirmIsDefault_ ? confirm_ : cancel_)->setFocus(Qt::OtherFocusReason);
}

void AlertDialog::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the keypad's. Both end here, so QDialog's own
    // search for a default button to press does not run.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return presses the focused button of the row; elsewhere it cancels.
        auto* focused = qobject_cast<PlatformButton*>(focusWidget());
        (focused && focused->parentWidget() == this ? focused : cancel_)->click();
        return;
    }
    // The base class turns Escape into reject(), which reports a cancel.
    QDialog::keyPressEvent(event);
}

bool AlertConfirmations::confirm(QWidget* parent, const ConfirmationRequest& request) {
    AlertDialog alert(design_, request, parent);
    // Blocks in a nested event loop until the alert closes; the dialog is still alive on the stack
    // when its answer is read.
    alert.exec();
    return alert.confirmed();
}

ConfirmationAnswer AlertConfirmations::confirmOrAlternative(QWidget* parent,
                                                            const ConfirmationRequest& request,
                                                            const QString& alternativeText) {
    // An empty alternativeText makes the plain alert, and the answer is then confirmed or
    // cancelled.
    AlertDialog alert(design_, request, parent, alternativeText);
    alert.exec();
    return alert.answer();
}

}  // namespace kelvra
