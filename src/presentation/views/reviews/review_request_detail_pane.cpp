/*
 * Shows one review request in the consultant's inbox: header, note and concept, then the answer
 * buttons, the review editor or the published review with its discussion, as the request's state
 * demands. The constructor builds the cards in display order and connects two model signals.
 * detailChanged leads to showDetail(), which fills in the texts, rebuilds the header and the
 * comments only where they differ from the copy in shown_, and ends in refreshState(). changed
 * leads to refreshState() alone, which mirrors drafts, busy flags and visibility. Clicks and edits
 * go to the model, and the widgets follow from its state.
 */
#include "presentation/views/reviews/review_request_detail_pane.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "domain/repositories/url_opener.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/flow_layout.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/reviews/reviewer_inbox_request_model.h"
#include "presentation/views/community/selectable_text.h"
#include "presentation/views/components/star_button.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/reviews/inbox_widgets.h"
#include "presentation/views/reviews/reviewer_inbox_texts.h"
#include "shared/text.h"

namespace kelvra {

namespace {

using qt_text::q;

// A domain chip longer than this many pixels (at text scale 1) is cut with "…"; its whole text
// is its tooltip.
constexpr int kDomainChipWidth = 220;

// The header's status row: its leading part (the chip and the stage label) on the left and the
// trailing button at the right edge while the row has room for both; when it has not (a narrow
// pane, a large text scale) the button goes under the leading part, at the left. The leading
// part first (addLeading), then the button.
class StatusRowLayout final : public QLayout {
public:
    // Used in both arrangements: between the two parts when they stand side by side, and as the
    // vertical gap when the button goes underneath.
    static constexpr int kGap = 8;

    StatusRowLayout() { setContentsMargins(0, 0, 0, 0); }
    // A QLayout subclass has to delete its own items. The qualified call avoids virtual dispatch
    // in a destructor, and takeAt(0) ends the loop by returning null once the list is empty.
    ~StatusRowLayout() override {
        while (QLayoutItem* item = StatusRowLayout::takeAt(0)) delete item;
    }

    // The leading part: a layout of its own.
    void addLeading(QLayout* leading) {
        // Both calls are needed: addChildLayout() ties the nested layout to this one, so that its
        // widgets get the right parent, while addItem() only stores the pointer for placement.
        addChildLayout(leading);
        addItem(leading);
    }
    // QLayout::addWidget() ends up here too. The order of the calls decides the roles: index 0 is
    // the leading part, index 1 the button, and arrange() places no more than these two.
    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    // value() answers null for an index out of range, which is how Qt's layout code recognises the
    // end of the items.
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    // The caller becomes the owner of the item taken out; an index out of range yields null.
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of the code that setGeometry() uses, so the height announced for a width is the
    // height the items then take.
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    // The preferred size is the side-by-side form: a leading part of 200 x 20 and a button of 120
    // x 28 give 328 x 28.
    QSize sizeHint() const override {
        if (items_.size() < 2) return items_.isEmpty() ? QSize() : items_[0]->sizeHint();
        const QSize lead = items_[0]->sizeHint();
        const QSize trail = items_[1]->sizeHint();
        return {lead.width() + kGap + trail.width(), std::max(lead.height(), trail.height())};
    }
    // The width is the wider of the two minimums, not their sum, because the parts can be stacked:
    // 90 and 120 give 120. With the sum, the pane could never become narrow enough for the stacked
    // form.
    QSize minimumSize() const override {
        QSize size;
        for (QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
        return size;
    }
    void setGeometry(const QRect& rect) override {
        // The base class records the rectangle that geometry() returns; it does not place any
        // items itself.
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }

private:
    // Wrapping labels need more height as they get narrower, so the height is asked for at the
    // actual width whenever the item supports that.
    static int heightAt(const QLayoutItem* item, int width) {
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }
    // Places the items in `rect` (when `apply`) and answers the height they take.
    int arrange(const QRect& rect, bool apply) const {
        // A single item gets the whole rectangle, and an empty layout takes no height.
        if (items_.size() < 2) {
            if (items_.isEmpty()) return 0;
            if (apply) items_[0]->setGeometry(rect);
            return heightAt(items_[0], rect.width());
        }
        QLayoutItem* lead = items_[0];
        QLayoutItem* trail = items_[1];
        const QSize button = trail->sizeHint();
        // The test uses the leading part's minimum width, not its preferred one, so its text may
        // wrap before the button has to move. With a minimum of 150 and a button of 120, 278
        // pixels are needed: at a width of 300 the row is shared and the leading part gets 172, at
        // 270 the button goes underneath.
        if (lead->minimumSize().width() + kGap + button.width() <= rect.width()) {
            const int leadWidth = rect.width() - kGap - button.width();
            const int leadHeight = heightAt(lead, leadWidth);
            const int height = std::max(leadHeight, button.height());
            if (apply) {
                // The lower of the two is centred on the higher one: a leading part of 20 beside a
                // button of 28 starts 4 pixels down.
                lead->setGeometry(
                    QRect(rect.x(), rect.y() + (height - leadHeight) / 2, leadWidth, leadHeight));
                trail->setGeometry(QRect(QPoint(rect.x() + rect.width() - button.width(),
                                                rect.y() + (height - button.height()) / 2),
                                         button));
            }
            return height;
        }
        // Stacked, the leading part has the full width and is measured again at it. A height of 40
        // with a button of 28 gives 40 + 8 + 28 = 76. The button keeps its preferred width unless
        // the row is narrower.
        const int leadHeight = heightAt(lead, rect.width());
        if (apply) {
            lead->setGeometry(QRect(rect.x(), rect.y(), rect.width(), leadHeight));
            trail->setGeometry(QRect(rect.x(), rect.y() + leadHeight + kGap,
                                     std::min(button.width(), rect.width()), button.height()));
        }
        return leadHeight + kGap + button.height();
    }

    // Owned by the layout until takeAt() hands them out.
    QList<QLayoutItem*> items_;
};

}  // namespace

// The fonts, colours and small builders every part of the pane uses.
struct ReviewRequestDetailPane::Style {
    const DesignEnvironment& d;

    // `&d = d` binds the lambda to the DesignEnvironment and not to this Style, which is a local
    // of the pane's constructor and gone when the label next asks. The scale is read at each call:
    // 12 pixels become 18 at 1.5.
    InboxLabel::Font sys(double px, QFont::Weight weight) const {
        return
            [&d = d, px, weight] { return Typography::system(px * d.accessibility().textScale(), weight); };
    }
    InboxLabel::Font token(TypographyToken t) const {
        return [&d = d, t] { return d.font(t); };
    }
    // Theme colours for text on the pane and its cards: moved just far enough to stay readable.
    InboxLabel::Color color(ThemeColor member) const {
        // The theme member is kept as a pointer to member and looked up at each call, so the label
        // gets the colour of the theme in force then. Both backgrounds are passed because the same
        // colour is used on the cards and directly on the pane.
        return [&d = d, member] {
            return inbox_texts::legibleOnBoth(d.theme().*member, d.theme().inputBackground,
                                              d.theme().solvarineBackground);
        };
    }
    // A text of the request, heard by what it is (its words are its value).
    SelectableText* bodyText(const QString& name, const QString& heardAs) const {
        // Created empty and without a parent: the caller's layout gives it one, and showDetail()
        // or the header's data fills it later.
        auto* text = new SelectableText(QString());
        text->setObjectName(name);
        text->setAccessibleName(heardAs);
        followDesignEnvironment(d, text, [&d = d, text] {
            text->setFont(d.font(TypographyToken::body));
            // Changes the text colour in a copy of the widget's own palette, so the other palette
            // roles keep their values.
            QPalette p = text->palette();
            p.setColor(QPalette::Text, d.theme().textPrimary);
            text->setPalette(p);
        });
        return text;
    }
    QWidget* labelWithSymbol(const QString& symbol, const QString& text, ThemeColor tint) const {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        // The cast applies before the 2 pixels are added: at scale 1.5 this is 18 + 2 = 20. The
        // symbol takes the plain tint, whereas the label beside it goes through color() to stay
        // readable.
        layout->addWidget(
            new SymbolView(d, symbol, static_cast<int>(12 * d.accessibility().textScale()) + 2, tint));
        auto* label = new InboxLabel(d, text, sys(12, QFont::DemiBold), color(tint));
        label->setWordWrap(true);  // at a large text scale rather than widen the card
        layout->addWidget(label, 1);
        return row;
    }
    // Constructing the layout with the card as parent installs it there, so callers only add
    // widgets. The card must not have a layout yet.
    static QVBoxLayout* cardColumn(QWidget* card, int spacing) {
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->setSpacing(spacing);
        return layout;
    }
};

// The pane owns neither the design environment nor the model; both are kept as references and have
// to outlive it. services_.opener may be null, which openPublicPage() checks.
ReviewRequestDetailPane::ReviewRequestDetailPane(const DesignEnvironment& design,
                                                 ReviewerInboxRequestModel& model, Services services,
                                                 QWidget* parent)
    : QWidget(parent), design_(design), model_(model), services_(std::move(services)) {
    setObjectName(QStringLiteral("inbox-detail"));
    const Style style{design_};

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(16);

    // Each builder appends to column_, so the order of the calls is the order on screen. All of
    // them have to run before showDetail(), which writes to their widgets without null checks.
    buildHeaderSlot();
    buildNoteCard(style);
    buildConceptCard(style);
    buildActions(style);
    buildReviewEditor(style);
    buildPublishedReview(style);
    buildDiscussion(style);
    buildMessageLine(style);
    // Takes up the spare height, so the cards stay together at the top when the content is short.
    column_->addStretch(1);

    // detailChanged means that the request's data may be different, changed that only drafts or
    // progress may be. The direct call afterwards shows whatever the model held before the pane
    // existed.
    connect(&model_, &ReviewerInboxRequestModel::detailChanged, this, &ReviewRequestDetailPane::showDetail);
    connect(&model_, &ReviewerInboxRequestModel::changed, this, &ReviewRequestDetailPane::refreshState);
    showDetail();
}

// The header is rebuilt for each request.
void ReviewRequestDetailPane::buildHeaderSlot() {
    // The holder keeps the header's place at the top of the column, so rebuildHeader() can replace
    // the header without working out a position in column_.
    auto* headerHolder = new QWidget(this);
    headerSlot_ = new QVBoxLayout(headerHolder);
    headerSlot_->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(headerHolder);
}

// The author's note.
void ReviewRequestDetailPane::buildNoteCard(const Style& style) {
    const auto& d = design_;
    noteCard_ = new InboxCard(design_, InboxCard::Style::note, this);
    noteCard_->setObjectName(QStringLiteral("inbox-note-card"));
    {
        auto* layout = style.cardColumn(noteCard_, 4);
        auto* noteLabel = style.labelWithSymbol(QStringLiteral("quote.opening"),
                                                QStringLiteral("Author's note"), &SVTheme::accentBlue);
        // labelWithSymbol() adjusts its colour for the plain card and the pane. The note card has
        // a blue tint instead, so the label inside the returned row is looked up and given a
        // colour that is measured against that tint.
        for (auto* label : noteLabel->findChildren<InboxLabel*>())
            label->setColor([&d] {
                const QColor card =
                    inbox_texts::over(d.theme().accentBlue, 0.06, d.theme().solvarineBackground);
                return legibleOn(d.theme().accentBlue, card);
            });
        layout->addWidget(noteLabel);
        noteText_ = style.bodyText(QStringLiteral("inbox-note-text"), QStringLiteral("Author's note"));
        layout->addWidget(noteText_);
    }
    column_->addWidget(noteCard_);
}

// The concept.
void ReviewRequestDetailPane::buildConceptCard(const Style& style) {
    auto* conceptCard = new InboxCard(design_, InboxCard::Style::plain, this);
    conceptCard->setObjectName(QStringLiteral("inbox-concept-card"));
    {
        auto* layout = style.cardColumn(conceptCard, 8);
        layout->addWidget(new InboxLabel(design_, QStringLiteral("The concept"),
                                         style.sys(12, QFont::DemiBold),
                                         style.color(&SVTheme::textSecondary)));
        // Filled by showDetail(), which puts "(no body)" here when the request carries no text.
        conceptText_ = style.bodyText(QStringLiteral("inbox-concept-body"), QStringLiteral("The concept"));
        layout->addWidget(conceptText_);
    }
    column_->addWidget(conceptCard);
}

// Accept, or decline in two steps.
void ReviewRequestDetailPane::buildActions(const Style& style) {
    // Holds everything needed to answer a request, so refreshState() can show or hide it as one.
    // Within it, refreshState() also swaps the first decline button for the confirming one.
    actions_ = new QWidget(this);
    actions_->setObjectName(QStringLiteral("inbox-actions"));
    {
        auto* layout = new QVBoxLayout(actions_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        // The buttons wrap onto a second line when the pane is narrow (large text).
        auto* rowHolder = new QWidget;
        auto* row = new FlowLayout(12, 8, rowHolder);
        row->setContentsMargins(0, 0, 0, 0);
        accept_ = new PlatformButton(design_, QStringLiteral("Accept consultancy"),
                                     QStringLiteral("checkmark.circle.fill"));
        accept_->setObjectName(QStringLiteral("inbox-accept"));
        accept_->setLook(PlatformButton::Look::prominent);
        decline_ = new PlatformButton(design_, QStringLiteral("Decline"), QStringLiteral("xmark.circle"));
        decline_->setObjectName(QStringLiteral("inbox-decline"));
        reallyDecline_ = new PlatformButton(design_, QStringLiteral("Really decline (author is refunded)"),
                                            QStringLiteral("xmark.circle.fill"));
        reallyDecline_->setObjectName(QStringLiteral("inbox-really-decline"));
        reallyDecline_->setRole(PlatformButton::Role::destructive);
        row->addWidget(accept_);
        row->addWidget(decline_);
        row->addWidget(reallyDecline_);
        layout->addWidget(rowHolder);
        declineNotice_ =
            new InboxLabel(design_, QStringLiteral("Declining returns the author's $7.99 automatically."),
                           style.token(TypographyToken::caption), style.color(&SVTheme::errorRed));
        declineNotice_->setObjectName(QStringLiteral("inbox-decline-notice"));
        declineNotice_->setWordWrap(true);
        layout->addWidget(declineNotice_);
        connect(accept_, &QAbstractButton::clicked, this, [this] { model_.respond(true); });
        // From the keyboard the confirmation takes the focus of the button it replaces, so a second
        // Return confirms; while the decline is sent the focus waits on the pane, then goes to the
        // list (declined) or back to the confirmation (failed).
        connect(decline_, &QAbstractButton::clicked, this, [this] {
            // The focus has to be read before the model is told: the change can lead to
            // refreshState(), which hides this button, and a hidden widget loses the focus. A
            // mouse click on a button without the focus leaves it where it was.
            const bool focused = decline_->hasFocus();
            model_.setConfirmingDecline(true);
            if (focused && reallyDecline_->isVisible()) reallyDecline_->setFocus(Qt::OtherFocusReason);
        });
        connect(reallyDecline_, &QAbstractButton::clicked, this, [this] {
            // The id is dereferenced below, so a request must be selected; a response already on
            // its way stops a second one.
            if (!model_.selectedId() || model_.responding()) return;
            const bool focused = reallyDecline_->hasFocus();
            // Done before respond(), because refreshState() disables the button while the answer
            // is being sent, and Qt would then take the focus away from it. Parked on the pane, it
            // can be recognised again in the callback.
            if (focused) setFocus(Qt::OtherFocusReason);
            const std::string id = *model_.selectedId();
            // Sent before respond(), so listeners know which request is being declined before the
            // model starts to change. The id is a copy and does not follow a later change of
            // selection.
            emit declineStarted(id);
            // The answer may come after the pane is destroyed, hence the QPointer, which is tested
            // before anything else is read.
            model_.respond(false, [self = QPointer<ReviewRequestDetailPane>(this), focused] {
                if (!self || !focused) return;
                // A confirmation that is still open means the decline did not go through, so the
                // focus returns to it for another try. Otherwise the signal goes out only if the
                // pane still has the focus: a user who has moved on in the meantime is not pulled
                // back.
                if (self->model_.confirmingDecline() && self->reallyDecline_->isVisible())
                    self->reallyDecline_->setFocus(Qt::OtherFocusReason);
                else if (self->hasFocus())
                    emit self->declinedFromKeyboard();
            });
        });
    }
    column_->addWidget(actions_);
}

// The review editor.
void ReviewRequestDetailPane::buildReviewEditor(const Style& style) {
    editor_ = new InboxCard(design_, InboxCard::Style::plain, this);
    editor_->setObjectName(QStringLiteral("inbox-editor"));
    {
        auto* layout = style.cardColumn(editor_, 8);
        layout->addWidget(style.labelWithSymbol(QStringLiteral("square.and.pencil"),
                                                QStringLiteral("Write your review"),
                                                &SVTheme::textSecondary));
        auto* starRow = new QHBoxLayout;
        starRow->setSpacing(4);
        // The loop value is captured by copy, so each star sends its own number, 1 to 5.
        for (int n = 1; n <= 5; ++n) {
            auto* star = new StarButton(
                design_, n,
                {.pixels = 18, .empty = &SVTheme::textTertiary, .background = &SVTheme::inputBackground});
            star->setObjectName(QStringLiteral("inbox-star-%1").arg(n));
            connect(star, &QAbstractButton::clicked, this, [this, n] { model_.setDraftRating(n); });
            // The order matters: refreshState() takes the star at index i to stand for rating i +
            // 1. A draft rating of 3 fills the indexes 0, 1 and 2.
            stars_.push_back(star);
            starRow->addWidget(star);
        }
        starRow->addStretch(1);
        layout->addLayout(starRow);
        draft_ = new QPlainTextEdit;
        draft_->setObjectName(QStringLiteral("inbox-review-text"));
        draft_->setPlaceholderText(QStringLiteral("What's right, what's wrong, what to verify…"));
        draft_->setAccessibleName(QStringLiteral("Your review"));
        // Tab moves on to the next control instead of being typed into the review, so "Publish
        // review" can be reached from the keyboard.
        draft_->setTabChangesFocus(true);
        svFont(design_, draft_, TypographyToken::body);
        // The editor's height stays between 90 and 140 pixels at text scale 1, and between 135 and
        // 210 at 1.5.
        followDesignEnvironment(design_, draft_, [this] {
            const double scale = design_.accessibility().textScale();
            draft_->setMinimumHeight(static_cast<int>(90 * scale));
            draft_->setMaximumHeight(static_cast<int>(140 * scale));
        });
        // Hands over the whole text after every change, which lets the model keep the draft.
        // refreshState() writes in the other direction with this signal blocked.
        connect(draft_, &QPlainTextEdit::textChanged, this,
                [this] { model_.setDraftBody(draft_->toPlainText().toStdString()); });
        layout->addWidget(draft_);
        auto* bottom = new QHBoxLayout;
        counter_ = new InboxLabel(design_, QString(), style.token(TypographyToken::micro),
                                  style.color(&SVTheme::textTertiary));
        counter_->setObjectName(QStringLiteral("inbox-review-counter"));
        counter_->setWordWrap(true);  // beside "Publish review" in a narrow pane
        publish_ = new PlatformButton(design_, QStringLiteral("Publish review"));
        publish_->setObjectName(QStringLiteral("inbox-publish"));
        publish_->setLook(PlatformButton::Look::prominent);
        connect(publish_, &QAbstractButton::clicked, this, [this] { model_.publish(); });
        bottom->addWidget(counter_);
        bottom->addStretch(1);
        bottom->addWidget(publish_);
        layout->addLayout(bottom);
    }
    column_->addWidget(editor_);
}

// The published review.
void ReviewRequestDetailPane::buildPublishedReview(const Style& style) {
    const auto& d = design_;
    reviewCard_ = new InboxCard(design_, InboxCard::Style::plain, this);
    reviewCard_->setObjectName(QStringLiteral("inbox-review-card"));
    {
        auto* layout = style.cardColumn(reviewCard_, 6);
        auto* row = new QHBoxLayout;
        reviewStars_ = new InboxLabel(design_, QString(), style.token(TypographyToken::body), [&d] {
            return legibleOn(inbox_texts::starYellow(), d.theme().inputBackground);
        });
        reviewStars_->setObjectName(QStringLiteral("inbox-review-stars"));
        // Shown by refreshState() only when the viewer is the request's reviewer; another viewer
        // sees the stars without it.
        reviewMine_ =
            new InboxLabel(design_, QStringLiteral("your published review"),
                           style.token(TypographyToken::caption), style.color(&SVTheme::textTertiary));
        reviewMine_->setObjectName(QStringLiteral("inbox-review-mine"));
        row->addWidget(reviewStars_);
        row->addWidget(reviewMine_);
        row->addStretch(1);
        layout->addLayout(row);
        // Hidden by showDetail() for a review that has a rating but no text.
        reviewBody_ = style.bodyText(QStringLiteral("inbox-review-body"), QStringLiteral("Published review"));
        layout->addWidget(reviewBody_);
    }
    column_->addWidget(reviewCard_);
}

// The discussion under the review.
void ReviewRequestDetailPane::buildDiscussion(const Style& style) {
    discussion_ = new InboxCard(design_, InboxCard::Style::plain, this);
    discussion_->setObjectName(QStringLiteral("inbox-discussion"));
    {
        auto* layout = style.cardColumn(discussion_, 8);
        layout->addWidget(style.labelWithSymbol(QStringLiteral("bubble.left.and.bubble.right"),
                                                QStringLiteral("Discussion (live — synced with %1)")
                                                    .arg(inbox_texts::websiteHost(services_.websiteBase)),
                                                &SVTheme::textSecondary));
        // Takes turns with the list below: rebuildComments() shows one and hides the other.
        commentsEmpty_ = new InboxLabel(
            design_, QStringLiteral("No comments yet — the author can ask follow-ups here and on the site."),
            style.token(TypographyToken::caption), style.color(&SVTheme::textTertiary));
        commentsEmpty_->setObjectName(QStringLiteral("inbox-comments-empty"));
        commentsEmpty_->setWordWrap(true);
        layout->addWidget(commentsEmpty_);
        // As with the header, the holder gives the comment list a fixed place between this text
        // and the input row, so it can be replaced as a whole.
        auto* listHolder = new QWidget;
        commentSlot_ = new QVBoxLayout(listHolder);
        commentSlot_->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(listHolder);
        auto* input = new QHBoxLayout;
        input->setSpacing(8);
        commentField_ = new QLineEdit;
        commentField_->setObjectName(QStringLiteral("inbox-comment-field"));
        commentField_->setPlaceholderText(QStringLiteral("Write a comment…"));
        commentField_->setAccessibleName(QStringLiteral("Write a comment"));
        svFont(design_, commentField_, TypographyToken::body);
        // setText() does not emit textEdited, so refreshState() can write to this field without
        // blocking signals, unlike with the review text.
        connect(commentField_, &QLineEdit::textEdited, this,
                [this](const QString& text) { model_.setCommentDraft(text.toStdString()); });
        // Return always asks; the model decides whether the draft goes out.
        connect(commentField_, &QLineEdit::returnPressed, this, [this] { model_.sendComment(); });
        send_ = new PlatformButton(design_, QString(), QStringLiteral("paperplane.fill"));
        send_->setObjectName(QStringLiteral("inbox-comment-send"));
        send_->setAccessibleName(QStringLiteral("Send"));
        send_->setLook(PlatformButton::Look::prominent);
        connect(send_, &QAbstractButton::clicked, this, [this] { model_.sendComment(); });
        input->addWidget(commentField_, 1);
        input->addWidget(send_);
        layout->addLayout(input);
    }
    column_->addWidget(discussion_);
}

void ReviewRequestDetailPane::buildMessageLine(const Style& style) {
    // Last in the column and hidden while the model has no error message, so it takes no room
    // then.
    message_ = new InboxLabel(design_, QString(), style.token(TypographyToken::caption),
                              style.color(&SVTheme::errorRed));
    message_->setObjectName(QStringLiteral("inbox-detail-message"));
    message_->setWordWrap(true);
    column_->addWidget(message_);
}

// Only 1 takes the singular: 4 gives "4 stars", and 0 gives "0 stars".
QString ReviewRequestDetailPane::starName(int n) {
    return n == 1 ? QStringLiteral("1 star") : QStringLiteral("%1 stars").arg(n);
}

void ReviewRequestDetailPane::showDetail() {
    const auto& detail = model_.detail();
    if (!detail) {
        // Forgetting the last detail makes the next one rebuild its header, even when the same
        // request comes back.
        shown_.reset();
        refreshState();
        return;
    }
    // Read before shown_ is replaced further down. When it is true, shown_ is certainly set, which
    // the comparison of the comments relies on when it dereferences it.
    const bool hadReview = shown_ && shown_->review.has_value();
    // The header shows the request's own fields and a chip that depends on whether a review
    // exists. A new comment changes neither, so the header's widgets are kept.
    if (!shown_ || shown_->request != detail->request || hadReview != detail->review.has_value())
        rebuildHeader(*detail);

    const auto& request = detail->request;
    // A note that is present but empty counts as no note, so no empty card appears.
    const bool note = request.authorNote && !request.authorNote->empty();
    noteCard_->setVisible(note);
    noteText_->setText(note ? q(*request.authorNote) : QString());
    conceptText_->setText(request.conceptBody ? q(*request.conceptBody) : QStringLiteral("(no body)"));

    const bool review = detail->review.has_value();
    reviewCard_->setVisible(review);
    discussion_->setVisible(review);
    if (review) {
        reviewStars_->setText(inbox_texts::fiveStars(detail->review->rating));
        reviewBody_->setVisible(detail->review->body.has_value());
        reviewBody_->setText(detail->review->body ? q(*detail->review->body) : QString());
        // The list on show was built for the detail shown before only when that one had a review
        // too: after a detail without one it may still hold another request's comments.
        const bool commentsChanged = !hadReview || !commentList_ || shown_->comments != detail->comments ||
                                     shown_->reviewer != detail->reviewer;
        // Leaving an unchanged list alone keeps its widgets, and with them any text the user has
        // selected in a comment.
        if (commentsChanged) rebuildComments(*detail);
    }
    // Stored after all the comparisons, which need the previous detail. It is a copy, so the next
    // call can compare it with whatever the model holds by then.
    shown_ = *detail;
    refreshState();
}

void ReviewRequestDetailPane::rebuildHeader(const ReviewDetail& detail) {
    // Deleting the widget destroys its layout and labels and also removes it from headerSlot_, so
    // the new header does not pile up beneath the old one.
    delete header_;
    header_ = new QWidget;
    header_->setObjectName(QStringLiteral("inbox-header"));
    headerSlot_->addWidget(header_);
    const auto& d = design_;
    const auto& request = detail.request;
    auto* layout = new QVBoxLayout(header_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    // Status row.
    auto* statusRow = new StatusRowLayout;
    auto* status = new QHBoxLayout;
    // The chip depends on the presence of a review as well as on status and resolution, which is
    // why showDetail() also compares that before it skips this method.
    const auto chip =
        ReviewerInboxListModel::chip(request.status, request.resolution, detail.review.has_value());
    const auto tone = chip.tone;
    // The 0.15 appears twice and has to agree: once as the opacity of the chip's fill, once in the
    // blend against which the text's contrast is judged. The tone is captured by value because
    // `chip` is a local.
    auto* chipLabel = new InboxChip(
        design_, q(chip.text),
        [&d] { return Typography::system(10 * d.accessibility().textScale(), QFont::Bold); },
        [&d, tone] {
            const QColor color = inbox_texts::toneColor(tone, d.theme());
            return legibleOn(color, inbox_texts::over(color, 0.15, d.theme().solvarineBackground));
        },
        [&d, tone] { return inbox_texts::toneColor(tone, d.theme()); }, 0.15, QMargins(6, 2, 6, 2));
    chipLabel->setObjectName(QStringLiteral("inbox-detail-chip"));
    status->addWidget(chipLabel);
    // With a label, the label takes the remaining width and can wrap; without one, a stretch takes
    // it, so the chip keeps its natural width in both cases.
    if (request.lifecycleLabel) {
        auto* label = new InboxLabel(
            design_, breakableText(q(*request.lifecycleLabel)),
            [&d] { return d.font(TypographyToken::caption); },
            [&d] { return legibleOn(d.theme().textSecondary, d.theme().solvarineBackground); });
        label->setObjectName(QStringLiteral("inbox-detail-lifecycle"));
        // The label shows the text as prepared for wrapping, while assistive technology is given
        // the original words.
        label->setAccessibleName(q(*request.lifecycleLabel));
        label->setWordWrap(true);
        status->addWidget(label, 1);
    } else {
        status->addStretch(1);
    }
    // Has to come before addWidget(open), since StatusRowLayout treats its first item as the
    // leading part.
    statusRow->addLeading(status);
    auto* open = new PlatformButton(
        design_, QStringLiteral("Open on %1").arg(inbox_texts::websiteHost(services_.websiteBase)),
        QStringLiteral("arrow.up.right.square"));
    open->setObjectName(QStringLiteral("inbox-open-page"));
    open->setToolTip(QStringLiteral("The public review page — share it anywhere"));
    connect(open, &QAbstractButton::clicked, this, &ReviewRequestDetailPane::openPublicPage);
    statusRow->addWidget(open);
    layout->addLayout(statusRow);

    // Title.
    // Titles and names of other people wrap, also where they hold no break of their own: the pane
    // never grows past the window.
    auto* title = new InboxLabel(
        design_, breakableText(q(request.conceptTitle)), [&d] { return d.font(TypographyToken::title3); },
        [&d] { return d.theme().textPrimary; });
    title->setObjectName(QStringLiteral("inbox-detail-title"));
    title->setAccessibleName(q(request.conceptTitle));
    title->setWordWrap(true);
    layout->addWidget(title);

    // Domains: the first five.
    if (request.conceptDomains && !request.conceptDomains->empty()) {
        auto* domains = new QWidget;
        domains->setObjectName(QStringLiteral("inbox-domains"));
        auto* flow = new FlowLayout(4, 4, domains);
        // Eight domains give five chips, two give two.
        const std::size_t shown = std::min<std::size_t>(5, request.conceptDomains->size());
        for (std::size_t i = 0; i < shown; ++i) {
            const QString text = inbox_texts::domainChip((*request.conceptDomains)[i]);
            const QFont font = d.font(TypographyToken::micro);
            // The cut is made once, with the font and scale of this moment: at a text scale of 1.5
            // the limit is 330 pixels. The font is the one the chip itself uses, otherwise the
            // measured width would not match the drawn one.
            const QString cut = QFontMetrics(font).elidedText(
                text, Qt::ElideRight, static_cast<int>(kDomainChipWidth * d.accessibility().textScale()));
            auto* chipWidget = new InboxChip(
                design_, cut, [&d] { return d.font(TypographyToken::micro); },
                [&d] {
                    const QColor color = d.theme().accentBlue;
                    return legibleOn(color, inbox_texts::over(color, 0.12, d.theme().solvarineBackground));
                },
                [&d] { return d.theme().accentBlue; }, 0.12, QMargins(6, 2, 6, 2));
            chipWidget->setObjectName(QStringLiteral("inbox-domain-chip"));
            // Only a chip that was cut needs the tooltip. It is limited to 2000 characters, as a
            // domain's text can be of any length.
            if (cut != text) setPlainToolTip(chipWidget, text.left(2000));
            flow->addWidget(chipWidget);
        }
        layout->addWidget(domains);
    }

    // Meta row.
    auto* meta = new QHBoxLayout;
    meta->setSpacing(4);
    auto tertiary = [&d] { return legibleOn(d.theme().textTertiary, d.theme().solvarineBackground); };
    auto caption = [&d] { return d.font(TypographyToken::caption); };
    const QString by =
        QStringLiteral("by ") + (request.authorName ? q(*request.authorName) : QStringLiteral("an author"));
    auto* author = new InboxLabel(design_, breakableText(by), caption, [&d] {
        return legibleOn(d.theme().textSecondary, d.theme().solvarineBackground);
    });
    author->setObjectName(QStringLiteral("inbox-detail-author"));
    author->setAccessibleName(by);
    author->setWordWrap(true);
    meta->addWidget(author, 0, Qt::AlignTop);
    const QString date = inbox_texts::shortDate(request.createdAt);
    // Without a date the whole label is left out, and its separating dot with it, so the price
    // follows the author directly.
    if (!date.isEmpty()) {
        auto* dateLabel = new InboxLabel(design_, QStringLiteral("\u00B7 ") + date, caption, tertiary);
        dateLabel->setObjectName(QStringLiteral("inbox-detail-date"));
        meta->addWidget(dateLabel, 0, Qt::AlignTop);
    }
    auto* priceLabel = new InboxLabel(
        design_, QStringLiteral("\u00B7 ") + inbox_texts::price(request.priceCents), caption, tertiary);
    priceLabel->setObjectName(QStringLiteral("inbox-detail-price"));
    meta->addWidget(priceLabel, 0, Qt::AlignTop);
    meta->addStretch(1);
    layout->addLayout(meta);
}

// Called by showDetail() only for a detail with a review. It replaces the whole list instead of
// patching it, and the rows keep the order of detail.comments.
void ReviewRequestDetailPane::rebuildComments(const ReviewDetail& detail) {
    delete commentList_;
    commentList_ = new QWidget;
    commentList_->setObjectName(QStringLiteral("inbox-comments"));
    commentSlot_->addWidget(commentList_);
    auto* layout = new QVBoxLayout(commentList_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const auto& d = design_;
    const std::optional<std::string> reviewerName =
        detail.reviewer ? detail.reviewer->displayName : std::nullopt;
    // Comments that are missing and an empty list are treated alike. The empty list widget is
    // still created and kept, hidden, so showDetail() can see that a list was built.
    const bool none = !detail.comments || detail.comments->empty();
    commentsEmpty_->setVisible(none);
    commentList_->setVisible(!none);
    if (none) return;
    for (const auto& comment : *detail.comments) {
        // Not reset here, so the count goes on across rebuilds: a list of three comments built
        // twice adds 6.
        ++commentRowsBuilt_;
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("inbox-comment"));
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(0, 2, 0, 2);
        rowLayout->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->setSpacing(6);
        // A comment without the flag counts as the author's.
        const bool byReviewer = comment.byReviewer.value_or(false);
        // The reviewer's name comes from the detail and not from the comment, so all of the
        // reviewer's comments carry the same name. That is also why showDetail() rebuilds the list
        // when the reviewer changes.
        const QString name = byReviewer
                                 ? (reviewerName ? q(*reviewerName) : QStringLiteral("Reviewer"))
                                 : (comment.authorName ? q(*comment.authorName) : QStringLiteral("Author"));
        const ThemeColor nameColor = byReviewer ? &SVTheme::accentBlue : &SVTheme::textSecondary;
        auto* nameLabel = new InboxLabel(
            design_, breakableText(name),
            [&d] { return Typography::system(11 * d.accessibility().textScale(), QFont::DemiBold); },
            [&d, nameColor] { return legibleOn(d.theme().*nameColor, d.theme().inputBackground); });
        nameLabel->setObjectName(QStringLiteral("inbox-comment-name"));
        nameLabel->setAccessibleName(name);
        nameLabel->setWordWrap(true);
        // Records the chosen colour's name as a property on the label; it has to be kept in step
        // with nameColor above.
        nameLabel->setProperty("themeColor",
                               byReviewer ? QStringLiteral("AccentBlue") : QStringLiteral("TextSecondary"));
        top->addWidget(nameLabel, 0, Qt::AlignTop);
        const QString date = inbox_texts::shortDate(comment.createdAt);
        if (!date.isEmpty()) {
            auto* dateLabel = new InboxLabel(
                design_, date, [&d] { return d.font(TypographyToken::micro); },
                [&d] { return legibleOn(d.theme().textTertiary, d.theme().inputBackground); });
            dateLabel->setObjectName(QStringLiteral("inbox-comment-date"));
            top->addWidget(dateLabel);
        }
        top->addStretch(1);
        rowLayout->addLayout(top);
        auto* body = new SelectableText(q(comment.body));
        body->setObjectName(QStringLiteral("inbox-comment-body"));
        // Names the commenter, because the visible name is a separate label that is not read along
        // with this text.
        body->setAccessibleName(QStringLiteral("Comment by ") + name);
        followDesignEnvironment(design_, body, [this, body] {
            body->setFont(design_.font(TypographyToken::body));
            QPalette p = body->palette();
            p.setColor(QPalette::Text, design_.theme().textPrimary);
            body->setPalette(p);
        });
        rowLayout->addWidget(body);
        layout->addWidget(row);
    }
}

// Runs after every model signal, directly or at the end of showDetail(), and so has to be cheap
// and repeatable. The part up to the early return needs no detail; the rest depends on the
// request's status and on who is viewing.
void ReviewRequestDetailPane::refreshState() {
    // The drafts follow the selected request at once, also while its detail is still on its way:
    // the editor and the comment field never hold another request's words.
    for (std::size_t i = 0; i < stars_.size(); ++i)
        static_cast<StarButton*>(stars_[i])->setFilled(model_.draftRating() >= static_cast<int>(i) + 1);
    const QString draft = q(model_.draftBody());
    // setPlainText() would reset the cursor and the undo history on each keystroke, so it runs
    // only when the texts differ, as after a change of request. The blocker keeps this write from
    // returning to the model as an edit, and the cursor goes to the end so that typing continues
    // there.
    if (draft_->toPlainText() != draft) {
        const QSignalBlocker block(draft_);
        draft_->setPlainText(draft);
        draft_->moveCursor(QTextCursor::End);
    }
    // Information only: whether the draft is long enough to publish is decided by the model's
    // canPublish() below.
    counter_->setText(QStringLiteral("%1 chars — at least 20").arg(text::graphemeCount(model_.draftBody())));
    publish_->setBusy(model_.publishing());
    publish_->setEnabled(model_.canPublish() && !model_.publishing());
    const QString comment = q(model_.commentDraft());
    // setText() moves the cursor to the end, so it must not run while the user is typing in the
    // middle of a comment that the model already holds.
    if (commentField_->text() != comment) commentField_->setText(comment);
    send_->setBusy(model_.commentSending());
    send_->setEnabled(model_.canSendComment() && !model_.commentSending());

    const auto& detail = model_.detail();
    if (!detail) return;
    const std::string& status = detail->request.status;
    // A missing viewer, or one without the flag, counts as not being the reviewer, so neither the
    // answer buttons nor the editor are offered.
    const bool reviewer = detail->viewer && detail->viewer->isReviewer.value_or(false);
    const bool responding = model_.responding();
    const bool confirming = model_.confirmingDecline();
    // "pending" shows the answer buttons and "accepted" the editor; with any other status the
    // reviewer sees neither.
    actions_->setVisible(reviewer && status == "pending");
    editor_->setVisible(reviewer && status == "accepted");
    accept_->setBusy(responding);
    accept_->setEnabled(!responding);
    // Exactly one of the two is shown, so declining always takes a second, separate click on
    // another button.
    decline_->setVisible(!confirming);
    reallyDecline_->setVisible(confirming);
    // All three buttons are locked while an answer is being sent, so accepting and declining
    // cannot overlap.
    decline_->setEnabled(!responding);
    reallyDecline_->setEnabled(!responding);
    declineNotice_->setVisible(confirming);
    reviewMine_->setVisible(reviewer);

    const auto message = model_.errorMessage();
    message_->setVisible(message.has_value());
    message_->setText(message ? q(*message) : QString());
}

// Does nothing without a detail, without an opener or when no page address can be formed. It uses
// open() and not openReporting(), so the pane does not learn whether the page was opened.
void ReviewRequestDetailPane::openPublicPage() {
    const auto& detail = model_.detail();
    if (!detail || !services_.opener) return;
    if (const auto address = inbox_texts::reviewPageAddress(services_.websiteBase, detail->request.id))
        services_.opener->open(*address);
}

}  // namespace kelvra
