/*
 * Builds and runs a small panel for picking skills and starting a generation for one concept. Its
 * state lives in the stored inputs, the skill model and the expanded flag; setters change that
 * state and refresh() brings visibility, texts, size and position in line with it. User actions go
 * out through the callbacks in the inputs. The panel neither closes itself nor marks itself as
 * generating: its owner does so, the latter through setGenerating().
 */
#include "presentation/views/canvas/skills_generate_popover.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "domain/layout/canvas_content.h"
#include "domain/repositories/skill_search.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/components/skill_autocomplete_model.h"
#include "presentation/views/components/skill_autocomplete.h"

namespace kelvra {

namespace {

constexpr double kPopoverCornerRadius = 12;

// A borderless button of a symbol and an optional text in one theme colour, with a focus ring.
QPushButton* plainButton(const DesignEnvironment& design, const QString& symbol, int symbolSize,
                         ThemeColor color, TypographyToken text, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    svFont(design, button, text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    followDesignEnvironment(design, button, [&design, button, symbol, symbolSize, color] {
        const SVTheme& theme = design.theme();
        button->setIcon(SymbolIcon::icon(symbol, theme.*color, symbolSize));
        button->setIconSize(QSize(symbolSize, symbolSize));
        // HexArgb writes the alpha as well, so translucent theme colours survive the trip through
        // the style sheet.
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 2px; color: %1; }"
                                             "QPushButton:focus { border: 1px solid %2; border-radius: 4px; }"
                                             "QPushButton:disabled { color: %3; }")
                                  .arg((theme.*color).name(QColor::HexArgb),
                                       theme.accentBlue.name(QColor::HexArgb),
                                       theme.textTertiary.name(QColor::HexArgb)));
    });
    return button;
}

}  // namespace

// `level_` reads the stored `inputs_`, not the parameter, which has been moved from by then;
// `inputs_` must therefore be declared before `level_`.
SkillsGeneratePopover::SkillsGeneratePopover(const DesignEnvironment& design, Inputs inputs, QWidget* parent)
    : QWidget(parent), design_(design), inputs_(std::move(inputs)), level_(inputs_.initialLevel) {
    setObjectName(QStringLiteral("skills-generate-popover"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedWidth(kWidth);
    applyThemePalette(design_, this, &SVTheme::inputBackground);
    skillModel_ =
        new SkillAutocompleteModel(inputs_.skillSearch, this);  // without a search nothing is offered
    // Set before the connection below, so the initial selection is not reported back to the owner
    // and refresh() does not run while the child widgets are still missing.
    skillModel_->setSelected(inputs_.selected);
    connect(skillModel_, &SkillAutocompleteModel::selectedChanged, this, [this] {
        if (inputs_.onSelectionChanged) inputs_.onSelectionChanged(skillModel_->selected());
        refresh();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);
    // Ties the panel to its layout's size hint, so showing or hiding a row changes its height.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Header: the skills toggle, then the close button at the trailing edge.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* toggle = plainButton(design_, QStringLiteral("puzzlepiece"), 10, &SVTheme::accentBlue,
                               TypographyToken::caption, this);
    toggle->setObjectName(QStringLiteral("generate-popup-skills-toggle"));
    connect(toggle, &QPushButton::clicked, this, &SkillsGeneratePopover::toggleSkills);
    header->addWidget(toggle);
    toggle_ = toggle;
    header->addStretch(1);
    // Without a close callback there is no close button, which is why refresh() tests `close_`
    // first.
    if (inputs_.onClose) {
        auto* close = plainButton(design_, QStringLiteral("xmark"), 10, &SVTheme::textSecondary,
                                  TypographyToken::caption, this);
        close->setObjectName(QStringLiteral("generate-popup-close"));
        connect(close, &QPushButton::clicked, this, &SkillsGeneratePopover::requestClose);
        header->addWidget(close);
        close_ = close;
    }
    layout->addLayout(header);

    auto* title = new ThemedLabel(design_, QString(), TypographyToken::body, &SVTheme::textPrimary, this,
                                  QFont::DemiBold);
    title->setObjectName(QStringLiteral("generate-popup-title"));
    title->setWordWrap(true);
    // A wrapping label needs a known width to work out its height; this is the room left between
    // the paddings.
    title->setFixedWidth(kWidth - 2 * kPadding);
    layout->addWidget(title);
    title_ = title;
    showConceptTitle();

    picker_ = new SkillAutocomplete(design_, *skillModel_, QStringLiteral("Type to add a skill\u2026"), this);
    picker_->setObjectName(QStringLiteral("generate-popup-skills"));
    layout->addWidget(picker_);

    // The bar and its note share one container, so a single setVisible() switches both.
    progress_ = new QWidget(this);
    auto* column = new QVBoxLayout(progress_);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    auto* bar = new QProgressBar(progress_);
    bar->setObjectName(QStringLiteral("card-generate-progress"));
    bar->setAccessibleName(QStringLiteral("Generating"));
    // An empty range makes the bar a busy indicator, as no measure of progress is available here.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    column->addWidget(bar);
    auto* note =
        new ThemedLabel(design_, QStringLiteral("Generating\u2026 the concept panel opens when it's ready."),
                        TypographyToken::captionTertiary, &SVTheme::textTertiary, progress_);
    note->setWordWrap(true);
    note->setFixedWidth(kWidth - 2 * kPadding);
    column->addWidget(note);
    layout->addWidget(progress_);

    auto* button = new SVButton(
        design_, QStringLiteral("Generate"), SVButton::Style::primary, [this] { generate(); }, this);
    button->setObjectName(QStringLiteral("card-generate"));
    button->setFixedWidth(kWidth - 2 * kPadding);
    layout->addWidget(button);
    generate_ = button;
    // Must come last: refresh() uses the toggle, picker, progress container and main button
    // without null checks.
    refresh();
}

SkillsGeneratePopover::~SkillsGeneratePopover() = default;

// Showing the panel again resets the level, while the selection and the expanded state carry over.
// During a generation the main button is hidden and the focus stays where it is.
void SkillsGeneratePopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    level_ = inputs_.initialLevel;
    // The pop-up is where the user acts next: the keyboard lands on its main button.
    if (generate_->isVisible()) generate_->setFocus(Qt::PopupFocusReason);
}

const std::vector<Skill>& SkillsGeneratePopover::selected() const {
    return skillModel_->selected();
}

void SkillsGeneratePopover::setGenerating(bool on) {
    if (on == inputs_.isGenerating) return;
    inputs_.isGenerating = on;
    refresh();
}

void SkillsGeneratePopover::setSkillsAvailable(bool on) {
    if (on == inputs_.skillsAvailable) return;
    inputs_.skillsAvailable = on;
    refresh();
}

void SkillsGeneratePopover::setConceptTitle(const QString& title) {
    if (title == inputs_.conceptTitle) return;
    inputs_.conceptTitle = title;
    showConceptTitle();
    refresh();  // a title of another length changes the height
}

// Nothing on the panel shows these two, so no refresh is needed; generate() reads them when it
// runs.
void SkillsGeneratePopover::setInheritedMedia(bool video, bool audio) {
    inputs_.inheritedVideo = video;
    inputs_.inheritedAudio = audio;
}

// Hiding an empty title also frees its row in the layout. The accessible name follows: "Generate"
// alone, or "Generate Photosynthesis" for that title.
void SkillsGeneratePopover::showConceptTitle() {
    title_->setText(inputs_.conceptTitle);
    title_->setVisible(!inputs_.conceptTitle.isEmpty());
    setAccessibleName(inputs_.conceptTitle.isEmpty() ? QStringLiteral("Generate")
                                                     : QStringLiteral("Generate ") + inputs_.conceptTitle);
}

// An equal selection stops here, so an owner may hand back what onSelectionChanged gave it without
// starting a loop. Refreshing is left to the selectedChanged handler.
void SkillsGeneratePopover::setSelected(std::vector<Skill> skills) {
    if (skills == skillModel_->selected()) return;
    skillModel_->setSelected(std::move(skills));
}

// The refresh comes first because the search field can take the focus only once the picker is
// visible.
void SkillsGeneratePopover::toggleSkills() {
    expanded_ = !expanded_;
    refresh();
    if (expanded_ && picker_->isVisible()) picker_->searchField()->setFocus(Qt::OtherFocusReason);
}

// The guard also covers calls that don't come from the button, which is hidden during a
// generation.
void SkillsGeneratePopover::generate() {
    if (inputs_.isGenerating || !inputs_.onGenerate) return;
    // The concept keeps the video and narration it asked for before.
    inputs_.onGenerate(skillModel_->selected(), level_, inputs_.inheritedVideo, inputs_.inheritedAudio);
}

void SkillsGeneratePopover::requestClose() {
    if (inputs_.isGenerating || !inputs_.onClose) return;
    inputs_.onClose();
}

void SkillsGeneratePopover::refresh() {
    toggle_->setVisible(inputs_.skillsAvailable);
    toggle_->setText(
        QString::fromStdString(canvas::skillsToggleText(expanded_, skillModel_->selected().size())));
    toggle_->setAccessibleName(expanded_ ? QStringLiteral("Hide skills") : QStringLiteral("Show skills"));
    if (close_) {
        close_->setEnabled(!inputs_.isGenerating);
        close_->setAccessibleName(inputs_.isGenerating
                                      ? QStringLiteral("Generating \u2014 use Stop on the canvas to cancel")
                                      : QStringLiteral("Close"));
    }
    // The expanded flag is kept while skills are unavailable, so an open picker returns open when
    // they are available again.
    picker_->setVisible(inputs_.skillsAvailable && expanded_);
    progress_->setVisible(inputs_.isGenerating);
    generate_->setVisible(!inputs_.isGenerating);
    // Grow or shrink about the middle, where the caller put it.
    const QPoint centre = geometry().center();
    adjustSize();
    if (parentWidget()) move(centre.x() - width() / 2, centre.y() - height() / 2);
}

// An ignored press would travel on to the parent widget, so clicks on the panel's bare areas end
// here.
void SkillsGeneratePopover::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void SkillsGeneratePopover::paintEvent(QPaintEvent*) {
    const SVTheme& theme = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the one-pixel border wholly inside the widget; on the bare edge,
    // its outer half would be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kPopoverCornerRadius,
                         kPopoverCornerRadius);
    p.fillPath(shape, theme.inputBackground);
    p.setPen(QPen(theme.borderDefault, 1));
    p.drawPath(shape);
}

}  // namespace kelvra
