/*
 * Shows one provider's key entry as a row of widgets and turns its clicks into calls on the row's
 * model. Data runs in a loop: a click passes the typed text, or a removal, to the model, and the
 * model's changed signal brings refresh() back to redraw the row. The handlers themselves never
 * set the status, success or failure parts, so what the row shows about the key comes from the
 * model alone. The draft in the field is the one piece of state held here, and it decides whether
 * Save is enabled.
 */
#include "presentation/views/settings/api_key_row.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/settings/api_key_row_model.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {

APIKeyRow::APIKeyRow(const DesignEnvironment& design, APIKeyRowModel& model, QWidget* parent)
    : QWidget(parent), design_(design), model_(model) {
    // Read once, so the object names stay fixed while refresh() reads the descriptor anew; an id
    // of "abc" names the field "api-key-field-abc".
    const QString id = QString::fromStdString(model_.descriptor().id);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kFormRowMarginH, kFormRowMarginV + 4, kFormRowMarginH, kFormRowMarginV + 4);
    column->setSpacing(8);

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    title_ = new ThemedLabel(design_, {}, TypographyToken::body, &SVTheme::textPrimary, this);
    titleLine->addWidget(title_);
    titleLine->addStretch(1);
    readyMark_ =
        new SymbolView(design_, QStringLiteral("checkmark.seal.fill"), 14, &SVTheme::successGreen, this);
    titleLine->addWidget(readyMark_, 0, Qt::AlignVCenter);
    status_ = new ToneLabel(design_, TypographyToken::caption, &SVTheme::textSecondary,
                            &SVTheme::inputBackground, this);
    status_->setObjectName(QStringLiteral("api-key-status-") + id);
    titleLine->addWidget(status_, 0, Qt::AlignVCenter);
    column->addLayout(titleLine);

    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("api-key-field-") + id);
    // Password mode: dots on screen, no copy or drag out, an accessible value of dots, and the
    // input method hints that keep the text out of prediction and history.
    field_->setEchoMode(QLineEdit::Password);
    field_->setClearButtonEnabled(false);
    // Turns off the line edit's standard menu; pasting with the keyboard shortcut still works.
    field_->setContextMenuPolicy(Qt::NoContextMenu);
    svFont(design_, field_, TypographyToken::body);
    entry->addWidget(field_, 1);
    save_ = new PlatformButton(design_, QStringLiteral("Save"), {}, this);
    save_->setObjectName(QStringLiteral("api-key-save-") + id);
    entry->addWidget(save_);
    remove_ = new PlatformButton(design_, QStringLiteral("Remove"), {}, this);
    remove_->setObjectName(QStringLiteral("api-key-remove-") + id);
    remove_->setRole(PlatformButton::Role::destructive);
    entry->addWidget(remove_);
    column->addLayout(entry);

    // This text is fixed, so refresh() only shows or hides the label, whereas the failure label
    // below gets its text from the model each time.
    saved_ = new ToneLabel(design_, TypographyToken::caption, &SVTheme::successGreen,
                           &SVTheme::inputBackground, this);
    saved_->setObjectName(QStringLiteral("api-key-saved-") + id);
    saved_->setText(QStringLiteral("Key saved."));
    column->addWidget(saved_);
    failure_ =
        new ToneLabel(design_, TypographyToken::caption, &SVTheme::errorRed, &SVTheme::inputBackground, this);
    failure_->setObjectName(QStringLiteral("api-key-failure-") + id);
    failure_->setWordWrap(true);
    column->addWidget(failure_);

    // textChanged also fires for changes made in code, so the clear() in the save handler disables
    // the button without a further call.
    connect(field_, &QLineEdit::textChanged, this, &APIKeyRow::refreshSaveEnabled);
    connect(save_, &QAbstractButton::clicked, this, [this] {
        if (!APIKeyRowModel::canSave(field_->text())) return;
        // Must be copied before clear(), which empties the field's own text. The draft is not put
        // back if the save is refused, so the user has to enter the key again.
        const QString draft = field_->text();
        // The field lets go of the key at once; only the model's write still holds it. Focus
        // stays in the row (the button turns disabled with the empty field).
        field_->setFocus(Qt::OtherFocusReason);
        field_->clear();
        model_.save(draft);
    });
    // Return in the field saves, as the button does (nothing while there is nothing to save).
    connect(field_, &QLineEdit::returnPressed, save_, &QAbstractButton::click);
    connect(remove_, &QAbstractButton::clicked, this, [this] {
        field_->setFocus(Qt::OtherFocusReason);  // the button goes once the key is gone
        model_.remove();
    });
    // Connected before the first refresh(), which fills the labels left empty above.
    connect(&model_, &APIKeyRowModel::changed, this, &APIKeyRow::refresh);
    refresh();
}

void APIKeyRow::refreshSaveEnabled() {
    save_->setEnabled(APIKeyRowModel::canSave(field_->text()));
}

// Safe to call at any time and any number of times: it sets each model-dependent part from the
// current state and never touches the typed text, so a half-entered key survives a change in the
// model. With a stored key the row shows the seal, "Ready" and Remove; without one it shows "No
// key saved" and hides the other two.
void APIKeyRow::refresh() {
    const auto& d = model_.descriptor();
    title_->setText(QString::fromStdString(d.displayName));
    field_->setPlaceholderText(model_.fieldTitle());
    field_->setAccessibleName(model_.fieldLabel());
    readyMark_->setVisible(d.hasConfiguredKey);
    status_->setTone(d.hasConfiguredKey ? &SVTheme::successGreen : &SVTheme::textSecondary);
    status_->setText(d.hasConfiguredKey ? QStringLiteral("Ready") : QStringLiteral("No key saved"));
    remove_->setVisible(d.hasConfiguredKey);
    save_->setBusy(model_.isBusy());
    saved_->setVisible(model_.savedFlash());
    failure_->setText(model_.failure());
    // An empty reason means no failure; hiding the label also frees its space in the layout.
    failure_->setVisible(!model_.failure().isEmpty());
    refreshSaveEnabled();
}

}  // namespace kelvra
