#include "presentation/views/canvas/skills_generate_popover.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "domain/layout/canvas_content.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/flow_layout.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/views/canvas/card_menu_popup.h"

namespace kelvra {

namespace {

constexpr double kCornerRadius = 12;

// A borderless button of a symbol and an optional text in one theme colour, with a focus ring.
QPushButton* plainButton(const DesignEnvironment& design, const QString& symbol, int symbolSize, ThemeColor color,
                         const QFont& font, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    followDesignEnvironment(design, button, [&design, button, symbol, symbolSize, color] {
        const SVTheme& theme = design.theme();
        button->setIcon(SymbolIcon::icon(symbol, theme.*color, symbolSize));
        button->setIconSize(QSize(symbolSize, symbolSize));
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 2px; color: %1; }"
                                             "QPushButton:focus { border: 1px solid %2; border-radius: 4px; }"
                                             "QPushButton:disabled { color: %3; }")
                                  .arg((theme.*color).name(QColor::HexArgb), theme.accentBlue.name(QColor::HexArgb),
                                       theme.textTertiary.name(QColor::HexArgb)));
    });
    return button;
}

}  // namespace

SkillsGeneratePopover::SkillsGeneratePopover(const DesignEnvironment& design, Inputs inputs, QWidget* parent)
    : QWidget(parent), design_(design), inputs_(std::move(inputs)), level_(inputs_.initialLevel) {
    setObjectName(QStringLiteral("skills-generate-popover"));
    setAccessibleName(QStringLiteral("Generate"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedWidth(kWidth);
    applyThemePalette(design_, this, &SVTheme::inputBackground);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout_->setSpacing(kSpacing);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(kSearchDelayMs);
    connect(searchDelay_, &QTimer::timeout, this, [this] {
        if (field_) search(field_->text());
    });
    rebuild();
}

void SkillsGeneratePopover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    level_ = inputs_.initialLevel;
}

void SkillsGeneratePopover::setGenerating(bool on) {
    if (on == inputs_.isGenerating) return;
    inputs_.isGenerating = on;
    rebuild();
}

void SkillsGeneratePopover::setSkillsAvailable(bool on) {
    if (on == inputs_.skillsAvailable) return;
    inputs_.skillsAvailable = on;
    rebuild();
}

void SkillsGeneratePopover::setSelected(std::vector<Skill> skills) {
    if (skills == inputs_.selected) return;
    inputs_.selected = std::move(skills);
    rebuild();
}

void SkillsGeneratePopover::toggleSkills() {
    expanded_ = !expanded_;
    rebuild();
    if (expanded_ && field_) field_->setFocus(Qt::OtherFocusReason);
}

void SkillsGeneratePopover::generate() {
    if (inputs_.isGenerating || !inputs_.onGenerate) return;
    // The concept keeps the video and narration it asked for before.
    inputs_.onGenerate(inputs_.selected, level_, inputs_.inheritedVideo, inputs_.inheritedAudio);
}

void SkillsGeneratePopover::requestClose() {
    if (inputs_.isGenerating || !inputs_.onClose) return;
    inputs_.onClose();
}

void SkillsGeneratePopover::search(const QString& query) {
    if (query.isEmpty() || !inputs_.onSearchSkills) {
        suggestions_.clear();
        rebuildPicker();
        return;
    }
    QPointer<SkillsGeneratePopover> self(this);
    inputs_.onSearchSkills(query, [self](std::vector<Skill> found) {
        if (!self) return;
        self->suggestions_ = std::move(found);
        self->rebuildPicker();
    });
}

void SkillsGeneratePopover::addSkill(const Skill& skill) {
    for (const Skill& s : inputs_.selected) {
        if (s.name == skill.name) return;
    }
    inputs_.selected.push_back(skill);
    if (inputs_.onSelectionChanged) inputs_.onSelectionChanged(inputs_.selected);
    if (field_) field_->clear();
    suggestions_.clear();
    rebuild();
}

void SkillsGeneratePopover::removeSkill(const QString& name) {
    const std::string key = name.toStdString();
    std::erase_if(inputs_.selected, [&](const Skill& s) { return s.name == key; });
    if (inputs_.onSelectionChanged) inputs_.onSelectionChanged(inputs_.selected);
    rebuild();
}

void SkillsGeneratePopover::rebuild() {
    const bool fieldHadFocus = field_ && field_->hasFocus();
    const QString fieldText = field_ ? field_->text() : QString();
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        if (QLayout* l = item->layout()) {
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (inner->widget()) {
                    inner->widget()->hide();
                    inner->widget()->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
    toggle_ = close_ = generate_ = nullptr;
    picker_ = progress_ = chosen_ = suggestionList_ = nullptr;
    field_ = nullptr;

    // Header: the skills toggle, then the close button at the trailing edge.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    if (inputs_.skillsAvailable) {
        auto* toggle = plainButton(design_, QStringLiteral("puzzlepiece"), 10, &SVTheme::accentBlue,
                                   Typography::caption(), this);
        toggle->setObjectName(QStringLiteral("generate-popup-skills-toggle"));
        toggle->setText(QString::fromStdString(canvas::skillsToggleText(expanded_, inputs_.selected.size())));
        toggle->setAccessibleName(expanded_ ? QStringLiteral("Hide skills") : QStringLiteral("Show skills"));
        connect(toggle, &QPushButton::clicked, this, &SkillsGeneratePopover::toggleSkills);
        header->addWidget(toggle);
        toggle_ = toggle;
    }
    header->addStretch(1);
    if (inputs_.onClose) {
        auto* close = plainButton(design_, QStringLiteral("xmark"), 10, &SVTheme::textSecondary,
                                  Typography::caption(), this);
        close->setObjectName(QStringLiteral("generate-popup-close"));
        close->setEnabled(!inputs_.isGenerating);
        close->setAccessibleName(inputs_.isGenerating
                                     ? QStringLiteral("Generating \u2014 use Stop on the canvas to cancel")
                                     : QStringLiteral("Close skills panel"));
        connect(close, &QPushButton::clicked, this, &SkillsGeneratePopover::requestClose);
        header->addWidget(close);
        close_ = close;
    }
    layout_->addLayout(header);

    // The skill picker: the chosen skills, the field and its suggestions.
    if (inputs_.skillsAvailable && expanded_) {
        picker_ = new QWidget(this);
        picker_->setObjectName(QStringLiteral("skill-picker"));
        auto* picker = new QVBoxLayout(picker_);
        picker->setContentsMargins(0, 0, 0, 0);
        picker->setSpacing(4);
        if (!inputs_.selected.empty()) {
            chosen_ = new QWidget(picker_);
            auto* flow = new FlowLayout(4, 4, chosen_);
            for (const Skill& skill : inputs_.selected) {
                const QString name = QString::fromStdString(skill.name);
                auto* chip = plainButton(design_, QStringLiteral("xmark"), 8, &SVTheme::accentBlue,
                                         Typography::caption(), chosen_);
                chip->setText(name);
                chip->setLayoutDirection(Qt::RightToLeft);
                chip->setObjectName(QStringLiteral("skill-chip-") + name);
                chip->setAccessibleName(QStringLiteral("Remove ") + name);
                connect(chip, &QPushButton::clicked, this, [this, name] { removeSkill(name); });
                flow->addWidget(chip);
            }
            picker->addWidget(chosen_);
        }
        field_ = new QLineEdit(picker_);
        field_->setObjectName(QStringLiteral("skill-autocomplete-field"));
        field_->setPlaceholderText(QStringLiteral("Type to add a skill\u2026"));
        field_->setAccessibleName(QStringLiteral("Type to add a skill\u2026"));
        field_->setFont(Typography::caption());
        field_->setText(fieldText);
        connect(field_, &QLineEdit::textEdited, searchDelay_, qOverload<>(&QTimer::start));
        picker->addWidget(field_);
        suggestionList_ = new QWidget(picker_);
        suggestionList_->setLayout(new QVBoxLayout);
        suggestionList_->layout()->setContentsMargins(0, 0, 0, 0);
        suggestionList_->layout()->setSpacing(0);
        picker->addWidget(suggestionList_);
        layout_->addWidget(picker_);
        rebuildPicker();
        if (fieldHadFocus) field_->setFocus(Qt::OtherFocusReason);
    }

    if (inputs_.isGenerating) {
        progress_ = new QWidget(this);
        auto* column = new QVBoxLayout(progress_);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(4);
        auto* bar = new QProgressBar(progress_);
        bar->setObjectName(QStringLiteral("card-generate-progress"));
        bar->setAccessibleName(QStringLiteral("Generating"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        column->addWidget(bar);
        auto* note = new ThemedLabel(design_, QStringLiteral("Generating\u2026 the concept panel opens when it's ready."),
                                     TypographyToken::captionTertiary, &SVTheme::textTertiary, progress_);
        note->setFont(Typography::captionTertiary());
        note->setWordWrap(true);
        note->setFixedWidth(kWidth - 2 * kPadding);
        column->addWidget(note);
        layout_->addWidget(progress_);
    } else {
        auto* button = new SVButton(design_, QStringLiteral("Generate"), SVButton::Style::primary, [this] { generate(); },
                                    this);
        button->setObjectName(QStringLiteral("card-generate"));
        button->setFixedWidth(kWidth - 2 * kPadding);
        layout_->addWidget(button);
        generate_ = button;
    }
    adjustSize();
    if (parentWidget()) {
        // Stay centred where the caller put it.
        const QPoint centre = geometry().center();
        move(centre.x() - width() / 2, centre.y() - height() / 2);
    }
}

void SkillsGeneratePopover::rebuildPicker() {
    if (!suggestionList_) return;
    QLayout* list = suggestionList_->layout();
    while (QLayoutItem* item = list->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    for (const Skill& skill : suggestions_) {
        const QString name = QString::fromStdString(skill.name);
        auto* row = new PlainRowButton(design_, name, 4, suggestionList_);
        row->setFont(Typography::caption());
        row->setObjectName(QStringLiteral("skill-suggestion-") + name);
        connect(row, &QAbstractButton::clicked, this, [this, skill] { addSkill(skill); });
        list->addWidget(row);
    }
    suggestionList_->setVisible(!suggestions_.empty());
    adjustSize();
}

void SkillsGeneratePopover::paintEvent(QPaintEvent*) {
    const SVTheme& theme = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(shape, theme.inputBackground);
    p.setPen(QPen(theme.borderDefault, 1));
    p.drawPath(shape);
}

}  // namespace kelvra
