/*
 * Builds the modal dialog in which a paid review is requested and keeps it in step with a
 * RequestReviewModel. The constructor creates the picker page, sends edits and clicks to the model
 * and listens to its changed signal; refresh() then copies the model's state back into the
 * widgets. Once the model holds a result, refresh() builds the success page, switches the stack to
 * it and leaves the picker alone. The links on that page go through openInBrowser(), whose
 * callback reveals a row with the address when the page could not be opened. The widgets hold
 * callbacks into the model, so the destructor removes them first.
 */
#include "presentation/views/reviews/request_review_sheet.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "domain/repositories/url_opener.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/reviews/request_review_model.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/reviews/inbox_widgets.h"
#include "presentation/views/reviews/reviewer_card_list.h"
#include "presentation/views/reviews/reviewer_inbox_texts.h"

namespace kelvra {

namespace {

using qt_text::q;

}  // namespace

// The model must not be null: its title is read while the widgets are built. `design` is kept by
// reference, also inside the font and colour lambdas, so it has to outlive the sheet. The opener
// may be null; openInBrowser() then does nothing.
RequestReviewSheet::RequestReviewSheet(const DesignEnvironment& design,
                                       std::unique_ptr<RequestReviewModel> model,
                                       std::shared_ptr<UrlOpener> opener, QWidget* parent)
    : QDialog(parent), design_(design), model_(std::move(model)), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("request-review-sheet"));
    setWindowTitle(QStringLiteral("Submit for Review"));
    setModal(true);
    // With the 20-pixel margins below, the fixed width leaves 520 - 2 * 20 = 480 pixels for
    // content, the width the concept title is cut to.
    setFixedSize(520, 560);
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);
    // Capturing `d` by reference binds the lambdas to the DesignEnvironment itself, not to this
    // local name, so they stay valid after the constructor has returned.
    const auto& d = design_;
    auto secondary = [&d] { return legibleOn(d.theme().textSecondary, d.theme().solvarineBackground); };
    auto caption = [&d] { return d.font(TypographyToken::caption); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    // The symbol's size is worked out once, here: 16 pixels at text scale 1, 24 at 1.5.
    header->addWidget(new SymbolView(design_, QStringLiteral("star.circle.fill"),
                                     static_cast<int>(16 * d.accessibility().textScale()),
                                     &SVTheme::accentBlue));
    header->addWidget(new InboxLabel(
        design_, QStringLiteral("Submit for Review"), [&d] { return d.font(TypographyToken::title2); },
        [&d] { return legibleOn(d.theme().accentBlue, d.theme().solvarineBackground); }));
    header->addStretch(1);
    auto* cancel = new PlatformButton(design_, QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("request-review-cancel"));
    cancel->setLook(PlatformButton::Look::plain);
    cancel->setLabelColor(&SVTheme::textSecondary);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(cancel);
    column->addLayout(header);

    // The layout makes the sheet the parent of the stack, and the stack in turn owns its pages.
    // That is why a single delete in the destructor is enough to remove both.
    stack_ = new QStackedWidget;
    column->addWidget(stack_, 1);

    // The picker.
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("request-review-picker"));
    auto* pick = new QVBoxLayout(picker);
    pick->setContentsMargins(0, 0, 0, 0);
    pick->setSpacing(12);
    auto* intro = new QVBoxLayout;
    intro->setSpacing(4);
    const QString quoted = QStringLiteral("\u201C") + q(model_->conceptTitle()) + QStringLiteral("\u201D");
    auto* title = new InboxLabel(
        design_, QString(),
        [&d] { return Typography::system(13 * d.accessibility().textScale(), QFont::DemiBold); },
        [&d] { return d.theme().textPrimary; });
    title->setObjectName(QStringLiteral("request-review-title"));
    // Measured with the font the label has at this moment, so the cut is not repeated when the
    // text scale changes later. The quotation marks are part of the measured text: a title that is
    // too long loses its closing mark to the "…".
    title->setText(QFontMetrics(title->font()).elidedText(quoted, Qt::ElideRight, 480));
    setPlainToolTip(title, quoted.left(2000));
    intro->addWidget(title);
    auto* blurb = new InboxLabel(
        design_,
        QStringLiteral("An expert consultant reviews this concept (1–5 ★ + written feedback) — flat $7.99."),
        caption, secondary);
    blurb->setWordWrap(true);
    intro->addWidget(blurb);
    pick->addLayout(intro);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("request-review-search"));
    search_->setPlaceholderText(QStringLiteral("Search consultants by name or domain…"));
    search_->setAccessibleName(QStringLiteral("Search consultants"));
    svFont(design_, search_, TypographyToken::body);
    // textEdited reports the user's own edits only, and refresh() never writes to this field, so
    // the query flows in one direction, from the field to the model.
    connect(search_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->setQuery(text.toStdString()); });
    pick->addWidget(search_);

    auto* listCard = new InboxCard(design_, InboxCard::Style::plain);
    auto* listLayout = new QVBoxLayout(listCard);
    listLayout->setContentsMargins(2, 2, 2, 2);
    cards_ = new ReviewerCardList(design_);
    cards_->setObjectName(QStringLiteral("request-review-cards"));
    cards_->onCardAppeared = [this](std::size_t i) { model_->cardAppeared(i); };
    // The list reports a position, not a reviewer, so the index is checked against the model's
    // current list before use: with three reviewers, index 3 is ignored.
    cards_->onPressCard = [this](std::size_t i) {
        if (i < model_->reviewers().size()) model_->toggle(model_->reviewers()[i]);
    };
    listLayout->addWidget(cards_);
    pick->addWidget(listCard, 1);

    // The note and the submit button share this block, so hiding it in refresh() takes both away
    // while no consultant is selected.
    noteBlock_ = new QWidget;
    noteBlock_->setObjectName(QStringLiteral("request-review-note-block"));
    auto* noteLayout = new QVBoxLayout(noteBlock_);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(8);
    noteLabel_ = new InboxLabel(design_, QString(), caption, secondary);
    noteLabel_->setObjectName(QStringLiteral("request-review-note-label"));
    noteLayout->addWidget(noteLabel_);
    note_ = new QPlainTextEdit;
    note_->setObjectName(QStringLiteral("request-review-note"));
    note_->setPlaceholderText(QStringLiteral("Anything specific to check?"));
    note_->setTabChangesFocus(true);
    svFont(design_, note_, TypographyToken::body);
    // The limits are worked out from the text scale: 50 to 80 pixels at scale 1, 75 to 120 at 1.5.
    // The upper one keeps the note from taking the card list's room in a sheet that cannot grow.
    followDesignEnvironment(design_, note_, [this] {
        const double scale = design_.accessibility().textScale();
        note_->setMinimumHeight(static_cast<int>(50 * scale));
        note_->setMaximumHeight(static_cast<int>(80 * scale));
    });
    // Sends the whole text after every change. refresh() blocks this signal while it writes the
    // note itself, otherwise its own write would come back to the model as an edit.
    connect(note_, &QPlainTextEdit::textChanged, this,
            [this] { model_->setNote(note_->toPlainText().toStdString()); });
    noteLayout->addWidget(note_);
    submit_ = new PlatformButton(design_, QStringLiteral("Submit & Pay $7.99"));
    submit_->setObjectName(QStringLiteral("request-review-submit"));
    submit_->setLook(PlatformButton::Look::prominent);
    submit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(submit_, &QAbstractButton::clicked, this, [this] { model_->submit(); });
    noteLayout->addWidget(submit_);
    pick->addWidget(noteBlock_);

    error_ = new InboxLabel(design_, QString(), caption,
                            [&d] { return legibleOn(d.theme().errorRed, d.theme().solvarineBackground); });
    error_->setObjectName(QStringLiteral("request-review-error"));
    error_->setWordWrap(true);
    pick->addWidget(error_);
    stack_->addWidget(picker);

    // Connected only now because refresh() writes to the picker's widgets without checking that
    // they exist. The direct call shows the state the model already has, for which no signal will
    // arrive.
    connect(model_.get(), &RequestReviewModel::changed, this, &RequestReviewSheet::refresh);
    refresh();
}

// Members are destroyed before the QDialog base deletes its child widgets. Without the explicit
// delete, the model would already be gone while the note, the cards and the buttons still held
// callbacks into it. The Cancel button outlives the stack, but it is connected to the dialog
// alone.
RequestReviewSheet::~RequestReviewSheet() {
    // The controls go before the model they read.
    delete stack_;
}

// A submission still under way also keeps the sheet open, since its result may carry the payment
// page that the author needs next.
void RequestReviewSheet::conceptGone() {
    if (model_->submitting() || model_->result()) return;
    close();
}

// A dialog gets a show event each time it is shown again after being hidden, so the flag limits
// model_->appeared() to the first one. It is set before the call, so that a show event arriving
// during the call cannot repeat it.
void RequestReviewSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    model_->appeared();
}

void RequestReviewSheet::refresh() {
    const auto& m = *model_;
    if (m.result()) {
        // Built once, from the first result; later changed signals find success_ set and only
        // select the page again.
        if (!success_) buildSuccess();
        stack_->setCurrentWidget(success_);
        return;
    }
    // The footer has three cases: loading shows the busy line, even when some reviewers are
    // already listed; a finished search without reviewers shows the model's empty text; anything
    // else shows none. An empty list whose end is not reached is therefore not reported as empty.
    std::optional<QString> footer;
    bool busy = false;
    if (m.loading()) {
        footer = QStringLiteral("Finding consultants…");
        busy = true;
    } else if (m.reachedEnd() && m.reviewers().empty()) {
        footer = q(m.emptyText());
    }
    // The selection is passed as a user id rather than a position, so it still names the same
    // consultant when the list's content changes.
    cards_->setCards(m.reviewers(),
                     m.selected() ? std::optional<std::string>(m.selected()->userId) : std::nullopt, footer,
                     busy);
    noteBlock_->setVisible(m.selected().has_value());
    if (m.selected()) {
        noteLabel_->setText(QStringLiteral("Optional note to ") + (m.selected()->displayName
                                                                       ? q(*m.selected()->displayName)
                                                                       : QStringLiteral("Reviewer")));
        note_->setAccessibleName(noteLabel_->text());
    }
    // Written only when it differs, because setPlainText() resets the cursor and the undo history.
    // While the user types, the model already holds the same text and the editor is left
    // untouched.
    const QString note = q(m.note());
    if (note_->toPlainText() != note) {
        const QSignalBlocker block(note_);
        note_->setPlainText(note);
    }
    // Disabled as well as busy, so a second click cannot ask for another submission while the
    // first is under way.
    submit_->setBusy(m.submitting());
    submit_->setEnabled(!m.submitting());
    error_->setVisible(m.errorMessage().has_value());
    error_->setText(m.errorMessage() ? q(*m.errorMessage()) : QString());
}

// Needs a result in the model, which refresh() checks before calling. It also sets noBrowser_ and
// address_, which openInBrowser() uses unchecked; the buttons that lead there exist on this page
// only.
void RequestReviewSheet::buildSuccess() {
    const auto& d = design_;
    const auto& result = *model_->result();
    success_ = new QWidget;
    success_->setObjectName(QStringLiteral("request-review-success"));
    auto* column = new QVBoxLayout(success_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto secondary = [&d] { return legibleOn(d.theme().textSecondary, d.theme().solvarineBackground); };
    auto caption = [&d] { return d.font(TypographyToken::caption); };

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new SymbolView(design_, QStringLiteral("checkmark.seal.fill"), 30, &SVTheme::successGreen),
                   0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new InboxLabel(
        design_, QStringLiteral("Review requested"), [&d] { return d.font(TypographyToken::title3); },
        [&d] { return d.theme().textPrimary; }));
    auto* title = new InboxLabel(design_, q(model_->conceptTitle()).left(400), caption, secondary);
    title->setObjectName(QStringLiteral("request-review-success-title"));
    title->setWordWrap(true);
    // Room for two lines plus 2 pixels: a line spacing of 15 gives 32. Longer titles are clipped
    // there, so they cannot push the payment card down.
    title->setMaximumHeight(QFontMetrics(d.font(TypographyToken::caption)).lineSpacing() * 2 + 2);
    texts->addWidget(title);
    top->addLayout(texts, 1);
    column->addLayout(top);

    // The payment card exists only when the result names a payment page; otherwise the tracking
    // row follows the title directly.
    if (result.paymentUrl) {
        auto* block = new InboxCard(design_, InboxCard::Style::note);
        block->setObjectName(QStringLiteral("request-review-payment"));
        auto* layout = new QVBoxLayout(block);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(8);
        auto* label = new QHBoxLayout;
        label->setSpacing(6);
        label->addWidget(
            new SymbolView(design_, QStringLiteral("creditcard.fill"), 14, &SVTheme::accentBlue));
        label->addWidget(new InboxLabel(
            design_, QStringLiteral("One step left — payment"),
            [&d] { return Typography::system(13 * d.accessibility().textScale(), QFont::DemiBold); },
            [&d] { return d.theme().textPrimary; }));
        label->addStretch(1);
        layout->addLayout(label);
        auto* text = new InboxLabel(
            design_,
            QStringLiteral(
                "Complete the $7.99 payment in your browser. The reviewer is notified the moment it clears."),
            caption, [&d] {
                // The note card is AccentBlue at 6 % over the window background, so the text's
                // contrast is judged against that blend and not against the plain background.
                return legibleOn(d.theme().textSecondary, inbox_texts::over(d.theme().accentBlue, 0.06,
                                                                            d.theme().solvarineBackground));
            });
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* pay = new PlatformButton(design_, QStringLiteral("Open payment"),
                                       QStringLiteral("arrow.up.right.square"));
        pay->setObjectName(QStringLiteral("request-review-open-payment"));
        pay->setLook(PlatformButton::Look::prominent);
        pay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The lambda keeps its own copy, so the button does not depend on the model's result
        // staying as it is. The tracking address below is instead asked for at each click.
        const std::string url = *result.paymentUrl;
        connect(pay, &QAbstractButton::clicked, this, [this, url] { openInBrowser(url); });
        layout->addWidget(pay);
        column->addWidget(block);
    }

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* track = new PlatformButton(design_, QStringLiteral("Track on %1").arg(q(model_->websiteHost())),
                                     QStringLiteral("safari"));
    track->setObjectName(QStringLiteral("request-review-track"));
    connect(track, &QAbstractButton::clicked, this, [this] { openInBrowser(model_->trackingAddress()); });
    row->addWidget(track);
    row->addStretch(1);
    auto* done = new PlatformButton(design_, QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("request-review-done"));
    done->setLook(PlatformButton::Look::prominent);
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    row->addWidget(done);
    column->addLayout(row);

    // Without a browser: said, with the address to copy.
    noBrowser_ = new QWidget;
    noBrowser_->setObjectName(QStringLiteral("request-review-no-browser"));
    auto* noBrowserColumn = new QVBoxLayout(noBrowser_);
    noBrowserColumn->setContentsMargins(0, 0, 0, 0);
    noBrowserColumn->setSpacing(6);
    auto* noBrowserText = new InboxLabel(
        design_, QStringLiteral("No web browser could be opened. Copy the address and open it in a browser:"),
        caption, [&d] { return legibleOn(d.theme().errorRed, d.theme().solvarineBackground); });
    noBrowserText->setWordWrap(true);
    noBrowserColumn->addWidget(noBrowserText);
    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(8);
    address_ = new QLineEdit;
    address_->setObjectName(QStringLiteral("request-review-address"));
    address_->setReadOnly(true);
    address_->setAccessibleName(QStringLiteral("Address"));
    svFont(design_, address_, TypographyToken::caption);
    addressRow->addWidget(address_, 1);
    auto* copy = new PlatformButton(design_, QStringLiteral("Copy"), QStringLiteral("doc.on.doc"));
    copy->setObjectName(QStringLiteral("request-review-copy-address"));
    connect(copy, &QAbstractButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(address_->text());
    });
    addressRow->addWidget(copy);
    noBrowserColumn->addLayout(addressRow);
    // A child hidden explicitly stays hidden when its page is shown, so the row appears only when
    // openInBrowser() shows it.
    noBrowser_->hide();
    column->addWidget(noBrowser_);
    column->addStretch(1);
    stack_->addWidget(success_);
}

void RequestReviewSheet::openInBrowser(const std::string& url) {
    if (!opener_) return;
    // The answer may arrive after the sheet has been closed and destroyed. The callback therefore
    // holds a QPointer, which is null by then, and its own copy of the address.
    opener_->openReporting(url, [self = QPointer<RequestReviewSheet>(this), url](bool opened) {
        if (!self || opened) return;
        self->address_->setText(q(url));
        self->address_->setCursorPosition(0);
        self->noBrowser_->show();
        // With the focus in the field and the whole address selected, the platform's copy shortcut
        // works at once, without the Copy button.
        self->address_->setFocus(Qt::OtherFocusReason);
        self->address_->selectAll();
    });
}

}  // namespace kelvra
