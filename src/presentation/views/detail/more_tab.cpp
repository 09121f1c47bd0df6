/*
 * Shows the selected concept's children as cards, with a field for adding one by hand and a banner
 * for errors. Data flows one way: the models' signals call rebuildArea, refreshAddError or
 * refreshBanner, and each of these reads the model again and replaces or updates its own part of
 * the tab. User input goes out through the onNavigate callback or addManualChild, and the tab does
 * not add cards itself but waits for childrenChanged. The child area sits at a fixed position in
 * the stack, and widgets taken out go through discardLater because one of them may still be
 * handling a click.
 */
#include "presentation/views/detail/more_tab.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "presentation/design/activity_spinner.h"
#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/error_banner.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/views/detail/detail_widgets.h"

namespace kelvra {
namespace {

// Whether a title is empty once white space and line breaks are taken off both ends.
bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

// A placeholder card while the children are being written.
QWidget* loadingCard(const DesignEnvironment& design) {
    // The card has no parent yet; the layout it is added to gives it one. Its height equals the
    // minimum height of a ChildConceptCard.
    auto* card = new RoundedBox(design, RoundedBox::filled(&SVTheme::hoverBackground));
    card->setObjectName(QStringLiteral("child-card-loading"));
    card->setFixedHeight(44);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    row->addWidget(new ActivitySpinner(design, 16));
    row->addWidget(new ThemedLabel(design, QStringLiteral("Generating…"), TypographyToken::caption,
                                   &SVTheme::textSecondary));
    row->addStretch(1);
    return card;
}

}  // namespace

ChildConceptCard::ChildConceptCard(const DesignEnvironment& design, const NodeInfo& node,
                                   std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), design_(design) {
    // The id in the name makes it unique per concept, and MoreTab::rebuildArea relies on that to
    // find the same concept's card again after a rebuild.
    setObjectName(QStringLiteral("child-card-") + QString::fromStdString(node.id.toString()));
    const QString title = QString::fromStdString(node.title);
    const bool flagged = node.state == NodeState::flagged;
    setAccessibleName(flagged ? QStringLiteral("Flagged incorrect, ") + title : title);
    // paintEvent does not draw this text; the label below shows the title, wrapped to two lines at
    // most.
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    if (flagged) {
        auto* mark = new SymbolView(design, QStringLiteral("xmark.circle.fill"), 14, &SVTheme::errorRed);
        mark->setObjectName(QStringLiteral("child-card-flag"));
        row->addWidget(mark);
    }
    // LineLimitedText handles no mouse events, so a click on the title passes through to the
    // button.
    auto* label = new LineLimitedText(design, title, TypographyToken::body, &SVTheme::textPrimary, 2);
    row->addWidget(label, 1, Qt::AlignVCenter);
    if (node.state == NodeState::preview) {
        auto* chevron = new SymbolView(design, QStringLiteral("chevron.right"), 10, &SVTheme::textTertiary);
        chevron->setObjectName(QStringLiteral("child-card-chevron"));
        row->addWidget(chevron);
    }
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
    followDesignEnvironment(design_, this, [this] { update(); });
}

void ChildConceptCard::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the frame is painted here; the mark, title and chevron are child widgets drawn on top
    // of it.
    paintFramedRoundedRect(p, QRectF(rect()), 8, hover_ ? withOpacity(t.accentBlue, 0.12) : t.hoverBackground,
                           t.borderDefault);
    if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 8, design_.theme());
}

void ChildConceptCard::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hover_ = true;
    update();
}

void ChildConceptCard::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hover_ = false;
    update();
}

MoreTab::MoreTab(const DesignEnvironment& design, const DetailPanelModels& models, int panelWidth,
                 std::function<void(const Uuid&)> onNavigate, QWidget* parent)
    : QWidget(parent),
      design_(design),
      models_(models),
      onNavigate_(std::move(onNavigate)),
      panelWidth_(panelWidth),
      columns_(columnCount(panelWidth)) {
    setObjectName(QStringLiteral("more-content"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("more-scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    stack_ = new QVBoxLayout(body);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(16);
    scroll->setWidget(body);
    outer->addWidget(scroll);

    auto* header = new ThemedLabel(design_, QStringLiteral("Sub-concepts"), TypographyToken::title3,
                                   &SVTheme::textPrimary);
    header->setObjectName(QStringLiteral("more-header"));
    stack_->addWidget(header);
    // Slot 1: the sub-concept area (rebuilt).
    stack_->addWidget(new QWidget);

    auto* addArea = new QWidget;
    auto* addStack = new QVBoxLayout(addArea);
    addStack->setContentsMargins(0, 0, 0, 0);
    addStack->setSpacing(4);
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    // The object name has to come before styleInputField, which builds its style sheet selector
    // from it.
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("add-concept-field"));
    field_->setAccessibleName(QStringLiteral("Add a concept"));
    field_->setPlaceholderText(QStringLiteral("Add a concept…"));
    field_->setFixedHeight(36);
    field_->setFrame(false);
    styleInputField(design_, field_, TypographyToken::body, 8, QSize(11, 0));
    addButton_ = new SVButton(design_, QStringLiteral("plus"), QStringLiteral("Add concept"),
                              SVButton::Style::icon, [this] { submitChild(); });
    addButton_->setObjectName(QStringLiteral("add-concept-button"));
    addButton_->setAccessibleName(QStringLiteral("Add concept"));
    // The field starts empty and textChanged fires only on a change, so the disabled state has to
    // be set by hand here.
    addButton_->setEnabled(false);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { addButton_->setEnabled(!blank(text)); });
    // Return submits even a blank title; the model's refusal then shows under the field.
    connect(field_, &QLineEdit::returnPressed, this, [this] { submitChild(); });
    inputRow->addWidget(field_, 1);
    inputRow->addWidget(addButton_);
    addStack->addLayout(inputRow);
    addError_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::errorRed);
    addError_->setObjectName(QStringLiteral("add-concept-error"));
    addError_->setWordWrap(true);
    // Keeps a refusal's text from being read as rich text if it contains markup.
    addError_->setTextFormat(Qt::PlainText);
    addStack->addWidget(addError_);
    stack_->addWidget(addArea);

    bannerSlot_ = new QVBoxLayout;
    bannerSlot_->setContentsMargins(0, 0, 0, 0);
    stack_->addLayout(bannerSlot_);
    stack_->addStretch(1);

    connect(&models_.selection, &SelectedConcept::childrenChanged, this, &MoreTab::rebuildArea);
    connect(&models_.generation, &ConceptGenerationModel::generatingChanged, this, &MoreTab::rebuildArea);
    connect(&models_.edits, &ConceptEditsModel::manualChildErrorChanged, this, &MoreTab::refreshAddError);
    connect(&models_.selection, &SelectedConcept::errorMessageChanged, this, &MoreTab::refreshBanner);
    // The signals report only later changes, so the state the models already hold is read once
    // here.
    rebuildArea();
    refreshAddError();
    refreshBanner();
}

int MoreTab::columnCount(double panelWidth) {
    // The bounds are inclusive: 900 gives three columns, 899 and 450 give two, 449 gives one.
    if (panelWidth >= 900) return 3;
    if (panelWidth >= 450) return 2;
    return 1;
}

void MoreTab::setPanelWidth(int width) {
    panelWidth_ = width;
    const int columns = columnCount(width);
    // Going from 460 to 880 stays at two columns, so the existing cards just stretch; only
    // crossing a bound, such as 440 to 460, rebuilds them.
    if (columns == columns_) return;
    columns_ = columns;
    rebuildArea();
}

// Replaces the whole child area with one of three contents: cards if there are children, even
// while a generation runs; otherwise placeholders while generating; otherwise a hint.
void MoreTab::rebuildArea() {
    QWidget* focused = focusWidget();
    // Remembers the focused card by name, since the card itself is about to be discarded. Focus
    // elsewhere in the tab, such as in the text field, leaves the name empty and is not touched.
    const QString focusName =
        focused && area_ && area_->isAncestorOf(focused) ? focused->objectName() : QString();
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("more-children"));
    const auto& children = models_.selection.children();
    if (!children.empty()) {
        auto* grid = new QGridLayout(area);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(8);
        // Equal stretch keeps the columns the same width whatever the length of the titles.
        for (int c = 0; c < columns_; ++c) grid->setColumnStretch(c, 1);
        for (std::size_t i = 0; i < children.size(); ++i) {
            // The id is copied because the callback can run after the model's list of children has
            // changed.
            const Uuid id = children[i].id;
            auto* card = new ChildConceptCard(design_, children[i], [this, id] {
                if (onNavigate_) onNavigate_(id);
            });
            // An explicit small minimum overrides the one from the card's contents, so the columns
            // can shrink with the panel.
            card->setMinimumWidth(10);
            const int at = static_cast<int>(i);
            // Fills row by row: with two columns, index 3 lands in row 1, column 1, and index 4
            // starts row 2.
            grid->addWidget(card, at / columns_, at % columns_);
        }
    } else if (models_.generation.isGenerating()) {
        auto* loading = new QVBoxLayout(area);
        loading->setContentsMargins(0, 0, 0, 0);
        loading->setSpacing(8);
        for (int i = 0; i < 3; ++i) loading->addWidget(loadingCard(design_));
    } else {
        auto* hint = new QVBoxLayout(area);
        hint->setContentsMargins(0, 0, 0, 0);
        auto* text = new ThemedLabel(design_, QString::fromUtf8(kNoChildrenText), TypographyToken::caption,
                                     &SVTheme::textSecondary);
        text->setObjectName(QStringLiteral("more-empty"));
        text->setWordWrap(true);
        hint->addWidget(text);
    }
    // The item is fetched before the swap because replaceWidget takes it out of the layout and
    // leaves its deletion to the caller. Deleting the item does not delete its widget, which is
    // discarded separately.
    QLayoutItem* old = stack_->itemAt(1);
    QWidget* oldWidget = old->widget();
    stack_->replaceWidget(oldWidget, area);
    delete old;
    // The rebuild may have been set off by a click on one of these cards through onNavigate_, so
    // deleting them at once could destroy the button while its signal is still being handled.
    discardLater(oldWidget);
    area_ = area;
    // A widget added under a parent that is already visible stays hidden until it is shown.
    area_->show();
    if (!focusName.isEmpty()) {
        // If the concept is no longer among the children, nothing matches and focus is not
        // restored.
        if (auto* again = area_->findChild<QWidget*>(focusName)) again->setFocus();
    }
}

void MoreTab::refreshAddError() {
    const auto& error = models_.edits.manualChildError();
    addError_->setText(error ? QString::fromStdString(*error) : QString());
    // Hidden without an error, so the label takes no room under the field.
    addError_->setVisible(error.has_value());
}

void MoreTab::refreshBanner() {
    discardLater(banner_);
    // The old banner is now waiting for deletion, so the pointer is cleared before the early
    // return below; otherwise the next call would discard it a second time.
    banner_ = nullptr;
    const auto& error = models_.selection.errorMessage();
    if (!error) return;
    auto* banner =
        new ErrorBanner(design_, QString::fromStdString(*error), {}, {}, QStringLiteral("error-banner"));
    banner->setHeardAsAlert();  // as under the Concept tab's chat
    banner_ = banner;
    bannerSlot_->addWidget(banner_);
    banner_->show();
}

void MoreTab::submitChild() {
    const std::string title = field_->text().toStdString();
    // The result may arrive after this tab is gone; the QPointer is null by then and the callback
    // does nothing.
    QPointer<MoreTab> self(this);
    models_.edits.addManualChild(title, [self](std::optional<std::string> refusal) {
        // Only an accepted title is cleared, which also disables the add button through
        // textChanged. A refused one stays for correction, and its message arrives separately
        // through manualChildErrorChanged.
        if (self && !refusal) self->field_->clear();
    });
}

}  // namespace kelvra
