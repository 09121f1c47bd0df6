/*
 * Shows a fixed header above a stack of three pages: logged out, loading and the form. refresh()
 * picks the page and copies the model's values into the widgets each time the model signals a
 * change. Edits in the fields go straight to the model's setters, so saving needs no collecting of
 * values. The two directions would feed each other, which the writing_ flag and the comparisons in
 * refresh() prevent. Show and hide events are passed to the model as well. The small painted
 * widgets at the top serve the header, the panels and the rank.
 */
#include "presentation/views/settings/reviewer_settings_view.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "domain/repositories/url_opener.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/reviews/reviewer_settings_view_model.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {

namespace {

using qt_text::q;

// A rounded panel in a theme colour at some opacity, optionally with a border inside its edge.
class TintedPanel final : public QWidget {
public:
    // The colour arrives as a pointer to a theme member, not as a value, so the panel can look it
    // up again in whichever theme is current. Passing nullopt for the border leaves it out.
    TintedPanel(const DesignEnvironment& design, ThemeColor fill, qreal fillAlpha,
                std::optional<qreal> borderAlpha, qreal radius, QWidget* parent = nullptr)
        : QWidget(parent),
          design_(design),
          fill_(fill),
          fillAlpha_(fillAlpha),
          borderAlpha_(borderAlpha),
          radius_(radius) {
        // A repaint is enough on a change of theme, as paintEvent() reads the colour anew and
        // nothing is cached.
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = design_.theme().*fill_;
        // Multiplies instead of replacing, so a theme colour that is already translucent stays so:
        // an alpha of 0.8 at a fill of 0.5 gives 0.4.
        fill.setAlphaF(fill.alphaF() * fillAlpha_);
        QPainterPath shape;
        // A pen of width 1 is centred on its path, so half of it would fall outside the widget and
        // be clipped. With the inset, a panel 100 wide has its path from 0.5 to 99.5 and its
        // border covers 0 to 100 exactly.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
        p.fillPath(shape, fill);
        if (borderAlpha_) {
            QColor line = design_.theme().*fill_;
            // Unlike the fill, the border's opacity is absolute: it replaces the alpha of the
            // theme colour.
            line.setAlphaF(*borderAlpha_);
            p.setPen(QPen(line, 1));
            // Draws the outline alone, because the painter's brush is still the default one, which
            // fills nothing.
            p.drawPath(shape);
        }
    }

private:
    const DesignEnvironment& design_;
    ThemeColor fill_;
    qreal fillAlpha_;
    std::optional<qreal> borderAlpha_;
    qreal radius_;
};

// The seal in a 44-point disc of the accent at 12 %.
class SealBadge final : public QWidget {
public:
    SealBadge(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setFixedSize(44, 44);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor disc = design_.theme().accentBlue;
        disc.setAlphaF(0.12);
        // Without this the default pen would draw a dark outline around the disc.
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(QRectF(rect()));
        // The device pixel ratio goes along so that the symbol can be rendered for high-density
        // screens.
        const QPixmap seal = SymbolIcon::pixmap(QStringLiteral("checkmark.seal.fill"), 22,
                                                design_.theme().accentBlue, devicePixelRatioF());
        // Centres the symbol: (44 − 22) / 2 = 11 on both axes. A new badge or symbol size needs a
        // new offset.
        p.drawPixmap(QPointF(11, 11), seal);
    }

private:
    const DesignEnvironment& design_;
};

// The rank, upper-cased, on the accent at 15 % with corners of 3.
class RankBadge final : public ThemedLabel {
public:
    // Starts empty; the text and the visibility come from the settings view's refresh().
    RankBadge(const DesignEnvironment& design)
        : ThemedLabel(design, QString(), TypographyToken::micro, &SVTheme::accentBlue, nullptr, QFont::Bold),
          design_(design) {
        // The accent, in the nearest shade that reads on the badge's own tint over the page.
        followDesignEnvironment(design_, this, [this] {
            const QColor under = design_.theme().sidebarBackground;
            const QColor tint = design_.theme().accentBlue;
            // Works out by hand the opaque colour that the translucent tint gives over the page,
            // since legibility has to be judged against what is really seen. With a page red of
            // 1.0 and an accent red of 0.2 the result is 0.85 + 0.03 = 0.88. The weights must
            // match the alpha used in paintEvent(), or the text is checked against the wrong
            // background.
            const QColor badge = QColor::fromRgbF(under.redF() * 0.85 + tint.redF() * 0.15,
                                                  under.greenF() * 0.85 + tint.greenF() * 0.15,
                                                  under.blueF() * 0.85 + tint.blueF() * 0.15);
            // Changes a copy of the present palette, so the other colour roles stay as they were.
            // WindowText is the role a label draws its text with.
            QPalette p = palette();
            p.setColor(QPalette::WindowText, legibleOn(tint, badge));
            setPalette(p);
        });
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner block ends this painter before the base class paints. Two painters may not
            // be active on the same widget at once, so without the block the label's text could
            // fail to appear.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QColor fill = design_.theme().accentBlue;
            fill.setAlphaF(0.15);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 3, 3);
            p.fillPath(shape, fill);
        }
        // Comes second so that the text lies on top of the tint.
        ThemedLabel::paintEvent(event);
    }

private:
    const DesignEnvironment& design_;
};

// Plain text keeps the label from guessing at rich text, so angle brackets in a string appear
// literally. The same label is returned, which lets callers wrap a new one inside addWidget().
ThemedLabel* wrapping(ThemedLabel* label) {
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

ReviewerSettingsView::ReviewerSettingsView(const DesignEnvironment& design, ReviewerSettingsViewModel& model,
                                           std::shared_ptr<UrlOpener> opener, QWidget* parent)
    : QWidget(parent), design_(design), model_(model), opener_(std::move(opener)) {
    setObjectName(QStringLiteral("reviewer-settings"));
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    auto* page = addVerticalScrollPage(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->addWidget(makeHeader());

    // Only the part below the header is stacked, so the header stays visible in all three states.
    state_ = new QStackedWidget(page);
    // Logged out
    loggedOut_ = new TintedPanel(design_, &SVTheme::inputBackground, 0.5, std::nullopt, 8);
    loggedOut_->setObjectName(QStringLiteral("reviewer-logged-out"));
    {
        auto* line = new QHBoxLayout(loggedOut_);
        line->setContentsMargins(12, 12, 12, 12);
        line->setSpacing(8);
        line->addWidget(new SymbolView(design_, QStringLiteral("person.crop.circle.badge.questionmark"), 16,
                                       &SVTheme::textSecondary));
        line->addWidget(new ThemedLabel(design_, QStringLiteral("Log in to enroll as a consultant."),
                                        TypographyToken::bodySecondary, &SVTheme::textSecondary),
                        1);
    }
    // Loading
    loading_ = new QWidget;
    loading_->setObjectName(QStringLiteral("reviewer-loading"));
    {
        auto* line = new QHBoxLayout(loading_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new ActivitySpinner(design_, 16));
        line->addWidget(new ThemedLabel(design_, QStringLiteral("Loading…"), TypographyToken::body,
                                        &SVTheme::textSecondary),
                        1);
    }
    // Also assigns the field, banner, message and button members, so it has to run before the
    // first refresh().
    form_ = makeForm();
    // The order here fixes the indexes 0, 1 and 2 that refresh() selects by. A stack is as tall as
    // its tallest page needs; the holder's stretch takes the surplus, so the short pages keep
    // their own height at the top instead of being pulled out to the form's.
    for (QWidget* w : {loggedOut_, loading_, form_}) {
        auto* holder = new QWidget;
        auto* l = new QVBoxLayout(holder);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(w);
        l->addStretch(1);
        state_->addWidget(holder);
    }
    column->addWidget(state_);
    column->addStretch(1);

    connect(&model_, &ReviewerSettingsViewModel::changed, this, [this] { refresh(); });
    // Sets the page and all values once by hand, because the model may have no change to signal
    // after this point.
    refresh();
}

QWidget* ReviewerSettingsView::makeHeader() {
    auto* header = new TintedPanel(design_, &SVTheme::inputBackground, 0.5, std::nullopt, 8);
    header->setObjectName(QStringLiteral("reviewer-header"));
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(12, 12, 12, 12);
    line->setSpacing(12);
    line->addWidget(new SealBadge(design_, header), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new ThemedLabel(design_, QStringLiteral("Expert consultant"), TypographyToken::title3,
                                     &SVTheme::textPrimary));
    texts->addWidget(wrapping(new ThemedLabel(
        design_,
        QStringLiteral(
            "Review concepts in your domains — $7.99 per verdict, reputation grows with every review."),
        TypographyToken::caption, &SVTheme::textSecondary)));
    // The stretch gives the texts all the width beside the fixed badge, which the wrapping line
    // needs.
    line->addLayout(texts, 1);
    return header;
}

// Builds the form from top to bottom and connects the fields last. The form has no parent yet; the
// constructor puts it in the stack.
QWidget* ReviewerSettingsView::makeForm() {
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("reviewer-form"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // 1. listed banner
    banner_ = new QWidget;
    banner_->setObjectName(QStringLiteral("reviewer-listed"));
    {
        auto* line = new QHBoxLayout(banner_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(
            new SymbolView(design_, QStringLiteral("checkmark.circle.fill"), 16, &SVTheme::successGreen));
        auto* listed = new ToneLabel(design_, TypographyToken::body, &SVTheme::successGreen,
                                     &SVTheme::sidebarBackground);
        listed->setText(QStringLiteral("You're listed as a consultant"));
        line->addWidget(listed);
        rank_ = new RankBadge(design_);
        rank_->setObjectName(QStringLiteral("reviewer-rank"));
        rank_->setTextFormat(Qt::PlainText);
        rank_->setContentsMargins(6, 2, 6, 2);
        // Leaves room for the longest text refresh() allows: 340 for the elided rank plus margins
        // of 6 on either side is 352, which is below 360.
        rank_->setMaximumWidth(360);
        line->addWidget(rank_);
        line->addStretch(1);
    }
    column->addWidget(banner_);

    // 2. profession
    profession_ = new QLineEdit;
    profession_->setObjectName(QStringLiteral("reviewer-profession"));
    profession_->setPlaceholderText(QStringLiteral("e.g. Cardiovascular Surgeon"));
    profession_->setMinimumWidth(260);
    {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* label = new ThemedLabel(design_, QStringLiteral("Profession"), TypographyToken::body,
                                      &SVTheme::textPrimary);
        // The buddy ties the label to its field, and the accessible name states it for screen
        // readers too, as the placeholder disappears once there is text.
        label->setBuddy(profession_);
        profession_->setAccessibleName(QStringLiteral("Profession"));
        line->addWidget(label);
        line->addWidget(profession_, 1);
        column->addLayout(line);
    }
    // 3. bio
    {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(new ThemedLabel(design_, QStringLiteral("Short bio"), TypographyToken::caption,
                                       &SVTheme::textSecondary));
        bio_ = new QPlainTextEdit;
        bio_->setObjectName(QStringLiteral("reviewer-bio"));
        bio_->setAccessibleName(QStringLiteral("Short bio"));
        bio_->setPlaceholderText(QStringLiteral("What makes you the right reviewer?"));
        // Tab moves on to the next field here; by default a text edit would insert a tab character
        // and hold keyboard users in the box.
        bio_->setTabChangesFocus(true);
        box->addWidget(bio_);
        column->addLayout(box);
    }
    // 4. domains
    domains_ = new QLineEdit;
    domains_->setObjectName(QStringLiteral("reviewer-domains"));
    domains_->setPlaceholderText(QStringLiteral("coffee science, machine learning, cardiology"));
    domains_->setAccessibleName(QStringLiteral("Domains"));
    {
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* label =
            new ThemedLabel(design_, QStringLiteral("Domains"), TypographyToken::body, &SVTheme::textPrimary);
        label->setBuddy(domains_);
        line->addWidget(label);
        line->addWidget(domains_, 1);
        column->addLayout(line);
    }
    // The three fields and their placeholders read at the body size, scaled with the text.
    followDesignEnvironment(design_, this, [this] {
        const QFont body = design_.font(TypographyToken::body);
        profession_->setFont(body);
        domains_->setFont(body);
        bio_->setFont(body);
        // The box is sized in lines so that it grows with the text, with fixed floors for small
        // fonts. A line spacing of 17 gives 46 and 80, so the floors of 60 and 100 apply; a
        // spacing of 30 gives 72 and 132. The minimum cannot exceed the maximum, because both
        // terms of the second are at least as large.
        const int line = QFontMetrics(body).lineSpacing();
        bio_->setMinimumHeight(std::max(60, line * 2 + 12));
        bio_->setMaximumHeight(std::max(100, line * 4 + 12));
    });
    // 5. hint
    column->addWidget(wrapping(new ThemedLabel(
        design_, QStringLiteral("Comma-separated. Authors find you by domain overlap with their concept."),
        TypographyToken::caption, &SVTheme::textSecondary)));
    // 6. payout prompt
    payout_ = new TintedPanel(design_, &SVTheme::accentBlue, 0.06, 0.25, 8);
    payout_->setObjectName(QStringLiteral("reviewer-payout-prompt"));
    {
        auto* box = new QVBoxLayout(payout_);
        box->setContentsMargins(12, 12, 12, 12);
        box->setSpacing(8);
        auto* title = new QHBoxLayout;
        title->setSpacing(6);
        title->addWidget(
            new SymbolView(design_, QStringLiteral("creditcard.fill"), 14, &SVTheme::textPrimary));
        title->addWidget(
            new ThemedLabel(design_, QStringLiteral("One step first — connect your payouts"),
                            TypographyToken::body, &SVTheme::textPrimary, nullptr, QFont::DemiBold),
            1);
        box->addLayout(title);
        // The host name is read once, while the form is built; refresh() does not renew this text.
        box->addWidget(wrapping(new ThemedLabel(
            design_,
            QStringLiteral("Reviewers get paid — connect a Stripe account (a few minutes, one-time) at ") +
                q(model_.websiteHost()) + QStringLiteral(" → Account → Payouts, then come back and save."),
            TypographyToken::bodySecondary, &SVTheme::textSecondary)));
        auto* open = new PlatformButton(design_, QStringLiteral("Open payouts setup ↗"),
                                        QStringLiteral("arrow.up.right.square"));
        open->setObjectName(QStringLiteral("reviewer-open-payouts"));
        open->setLook(PlatformButton::Look::prominent);
        // The local button named open hides the member function of that name, so the call has to
        // go through this.
        connect(open, &QAbstractButton::clicked, this, [this] { this->open(model_.payoutsAddress()); });
        auto* row = new QHBoxLayout;
        row->addWidget(open);
        row->addStretch(1);
        box->addLayout(row);
    }
    column->addWidget(payout_);
    // 7. result line
    message_ =
        new ToneLabel(design_, TypographyToken::caption, &SVTheme::successGreen, &SVTheme::sidebarBackground);
    message_->setObjectName(QStringLiteral("reviewer-message"));
    message_->setWordWrap(true);
    column->addWidget(message_);
    // 8. save
    save_ = new PlatformButton(design_, QString());
    save_->setObjectName(QStringLiteral("reviewer-save"));
    save_->setLook(PlatformButton::Look::prominent);
    // Passes no values, since every edit has already reached the model through the connections at
    // the end of this method.
    connect(save_, &QAbstractButton::clicked, this, [this] { model_.save(); });
    {
        auto* row = new QHBoxLayout;
        row->addWidget(save_);
        row->addStretch(1);
        column->addLayout(row);
    }
    // 9. web links
    {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        box->addWidget(new ThemedLabel(design_, QStringLiteral("On the web"), TypographyToken::caption,
                                       &SVTheme::textSecondary));
        // The address is fetched at the click, so the link follows the model's current state;
        // refresh() disables it while there is no card to open.
        card_ = new TextLinkButton(design_, QStringLiteral("Your public consultant card ↗"),
                                   TypographyToken::body, &SVTheme::accentBlue,
                                   [this] { open(model_.cardAddress()); });
        card_->setObjectName(QStringLiteral("reviewer-card-link"));
        card_->setSymbol(QStringLiteral("person.crop.circle"));
        card_->setLegibleOn(&SVTheme::sidebarBackground);
        card_->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* directory =
            new TextLinkButton(design_, QStringLiteral("Consultant directory ↗"), TypographyToken::body,
                               &SVTheme::accentBlue, [this] { open(model_.directoryAddress()); });
        directory->setObjectName(QStringLiteral("reviewer-directory-link"));
        directory->setSymbol(QStringLiteral("list.bullet.rectangle"));
        directory->setLegibleOn(&SVTheme::sidebarBackground);
        directory->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Each link gets a row of its own with a stretch behind it, so that it is only as wide as
        // its text and the empty space beside it does not react to clicks.
        for (QWidget* link : std::initializer_list<QWidget*>{card_, directory}) {
            auto* row = new QHBoxLayout;
            row->addWidget(link);
            row->addStretch(1);
            box->addLayout(row);
        }
        column->addLayout(box);
    }

    // textEdited reports typing but not setText(), so the values refresh() writes into the two
    // line edits do not come back as edits; the flag is a second guard.
    connect(profession_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (!writing_) model_.setProfession(t.toStdString());
    });
    connect(domains_, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (!writing_) model_.setDomains(t.toStdString());
    });
    // Here the flag is essential: textChanged also fires for setPlainText(), so without it a
    // refresh would send the model's own text back to setBio() in the middle of the update.
    connect(bio_, &QPlainTextEdit::textChanged, this, [this] {
        if (!writing_) model_.setBio(bio_->toPlainText().toStdString());
    });
    return form;
}

// Runs at each show event, not just the first, so the model can get several appeared() calls
// during the view's life.
void ReviewerSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.appeared();
}

// The counterpart of showEvent(): the model learns that the view is out of sight, though the view
// and its field contents stay alive.
void ReviewerSettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.disappeared();
}

// The common way out for the payouts, card and directory links; without an opener they do nothing.
void ReviewerSettingsView::open(const std::string& address) {
    if (opener_) opener_->open(address);
}

void ReviewerSettingsView::refresh() {
    // Being logged out is tested first and wins over loading, so a user without a session sees the
    // login hint and not a spinner that never ends. The numbers follow the order in which the
    // constructor fills the stack.
    state_->setCurrentIndex(model_.loggedOut() ? 0 : !model_.loaded() ? 1 : 2);
    // Holds back the field handlers while the model's values are written. It must be cleared again
    // before returning, or later typing would be ignored.
    writing_ = true;
    // Writes only on a difference. While the user types, the model's echo equals the field, and
    // setting it again would throw the cursor to the end; for the bio, setPlainText() would also
    // drop the undo history.
    if (profession_->text() != q(model_.profession())) profession_->setText(q(model_.profession()));
    if (domains_->text() != q(model_.domains())) domains_->setText(q(model_.domains()));
    if (bio_->toPlainText() != q(model_.bio())) bio_->setPlainText(q(model_.bio()));
    writing_ = false;

    banner_->setVisible(model_.isListed());
    const auto rank = model_.rankBadge();
    rank_->setVisible(rank.has_value());
    // Shortens a long rank to 340 pixels with an ellipsis at its end; the tooltip below carries
    // the full text. Without a rank both are emptied and the badge is hidden.
    rank_->setText(rank ? rank_->fontMetrics().elidedText(q(*rank), Qt::ElideRight, 340) : QString());
    setPlainToolTip(rank_, rank ? q(*rank) : QString());
    // The badge is as wide as its (elided) text, never squeezed by the row.
    rank_->setMinimumWidth(rank_->sizeHint().width());
    payout_->setVisible(model_.needsConnect());
    const auto& message = model_.message();
    message_->setVisible(message.has_value());
    message_->setText(message ? q(message->text) : QString());
    // A missing message also selects the red tone, which does no harm as the label is hidden then.
    message_->setTone(message && message->ok ? &SVTheme::successGreen : &SVTheme::errorRed);
    // The title comes from the model, so its wording can change with the state. Busy and enabled
    // are set separately, since saving is not the only reason for canSave() to refuse.
    save_->setText(q(model_.saveTitle()));
    save_->setBusy(model_.saving());
    save_->setEnabled(model_.canSave());
    card_->setEnabled(model_.canOpenCard());
}

}  // namespace kelvra
