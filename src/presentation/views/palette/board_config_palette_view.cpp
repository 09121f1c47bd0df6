/*
 * Lays out the card on which one board's settings are set apart from the global ones, and keeps it
 * in step with its view model. A control reports an index or a text, a lambda turns the index into
 * an enum value and calls the model's setter, and the model's changed signal runs refresh(), which
 * writes the controls again. Positions carry the meaning here, so the order of the labels,
 * allCases() and the enum values must agree. addSection() records the sections in sections_, which
 * the constructor walks to connect the resets and refresh() walks to mark the overridden ones.
 */
#include "presentation/views/palette/board_config_palette_view.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "domain/prompts/prompt_builder.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/segmented_control.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/palette/palette_controls.h"
#include "presentation/views/qt_text.h"

namespace kelvra {
namespace {

// Larger than the corner radius below, so the square corners of the filled content widget stay
// clear of the card's rounded ones.
constexpr int kPadding = 16;
constexpr int kCornerRadius = 12;

using qt_text::q;

// The labels of every case of an option enum, in declaration order.
template <class E>
QStringList labelsOf() {
    // The label at position i belongs to allCases<E>()[i], which caseAt() relies on to turn a
    // chosen index back into a value.
    QStringList out;
    for (E value : allCases<E>()) out << q(pickerLabel(value));
    return out;
}

// The index isn't checked: it must lie between 0 and the number of cases minus one. A -1 for
// "nothing chosen" would become a huge unsigned number.
template <class E>
E caseAt(int index) {
    return allCases<E>()[static_cast<std::size_t>(index)];
}

// Undoes caseAt() only while the enum's values count up from 0 in the order of allCases(). A case
// with a value of its own, or listed elsewhere, would make refresh() select the wrong entry.
template <class E>
int indexOf(E value) {
    return static_cast<int>(value);
}

}  // namespace

BoardConfigPaletteView::BoardConfigPaletteView(const DesignEnvironment& design,
                                               const BoardConfigPaletteServices& services,
                                               KnowledgeGraphInfo graph, QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(new BoardConfigPaletteViewModel(std::move(graph), *services.globals, *services.writer, this)) {
    // The model above is given the objects behind services.globals and services.writer, so neither
    // pointer may be null.
    setObjectName(QStringLiteral("board-config-palette"));
    setAccessibleName(QStringLiteral("Board configuration"));
    // 340 pixels at the normal text size; larger text widens the card so that no label is cut.
    followDesignEnvironment(design_, this, [this] {
        // A text scale of 1.5 gives 510 pixels; a scale of 0.8 is raised to 1.0 and keeps 340.
        setFixedWidth(static_cast<int>(kWidth * std::max(1.0, design_.accessibility().textScale())));
    });
    // The width is fixed above, while the height may grow beyond the hint but not shrink below it,
    // which would cut off sections.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    // An alpha of 38 out of 255 is about 15 percent black. The shadow follows the painted shape,
    // rounded corners included.
    shadow->setColor(QColor(0, 0, 0, 38));
    setGraphicsEffect(shadow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto* content = new QWidget(this);
    // The same colour that paintEvent() fills the card with, so no edge shows where this widget
    // begins.
    applyThemePalette(design_, content, &SVTheme::inputBackground);
    outer->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(buildHeader());

    // 1. AI response style
    OverrideSection* s =
        addSection(Row::responseStyle, QStringLiteral("AI response style"), QStringLiteral("response-style"));
    // The pattern for each section: make it, put its control inside, connect the control to a
    // setter, add the section to the column. s is reused for the next section, so the lambdas must
    // not capture it.
    responseStyle_ = addPicker(s, QStringLiteral("AI response style"),
                               QStringLiteral("board-config-response-style"), labelsOf<AIResponseStyle>());
    s->addContent(responseStyle_);
    // With the model as context the connection ends when the picker or the model goes, whichever
    // is first.
    connect(responseStyle_, &MenuPicker::optionChosen, model_,
            [this](int i) { model_->setResponseStyle(caseAt<AIResponseStyle>(i)); });
    column->addWidget(s);

    // 2. Expansion mode
    s = addSection(Row::expansionMode, QStringLiteral("Expansion mode"), QStringLiteral("expansion"));
    QStringList levelNames;
    QStringList segmentIds;
    // Names and identifiers are filled in one loop so that both lists have the same length and
    // order as the levels. The identifier is built from toString(), apart from the name shown to
    // the user.
    for (ExpansionLevel level : allCases<ExpansionLevel>()) {
        levelNames << q(PromptBuilder::levelName(level));
        segmentIds << QStringLiteral("board-config-expansion-") + q(toString(level));
    }
    expansion_ = new LevelSegments(design_, levelNames, s);
    expansion_->setObjectName(QStringLiteral("board-config-expansion"));
    expansion_->setAccessibleName(QStringLiteral("Expansion mode"));
    expansion_->setSegmentNames(segmentIds);
    s->addContent(expansion_);
    connect(expansion_, &LevelSegments::segmentClicked, model_,
            [this](int i) { model_->setExpansionLevel(caseAt<ExpansionLevel>(i)); });
    column->addWidget(s);

    // 3. Video style & size: three labelled pickers.
    s = addSection(Row::video, QStringLiteral("Video style & size"), QStringLiteral("video"));
    auto* videoGrid = new QWidget(s);
    auto* grid = new QGridLayout(videoGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // The pickers' column takes the width that the labels leave over, so the three pickers line up
    // and are equally wide.
    grid->setColumnStretch(1, 1);
    // Captures the grid and its parent by reference, which is fine because it is called only
    // inside this constructor.
    const auto addVideoPicker = [&](int line, const QString& label, const QString& id,
                                    const QStringList& options) {
        auto* name =
            new ThemedLabel(design_, label, TypographyToken::caption, &SVTheme::textSecondary, videoGrid);
        grid->addWidget(name, line, 0, Qt::AlignVCenter | Qt::AlignLeft);
        MenuPicker* picker = addPicker(videoGrid, label, id, options);
        // Ties the visible label to its picker, so that assistive technology can relate the two.
        name->setBuddy(picker);
        grid->addWidget(picker, line, 1);
        return picker;
    };
    videoStyle_ = addVideoPicker(0, QStringLiteral("Video style"), QStringLiteral("board-config-video-style"),
                                 labelsOf<VideoStyle>());
    videoAspect_ = addVideoPicker(1, QStringLiteral("Aspect ratio"),
                                  QStringLiteral("board-config-video-aspect"), labelsOf<AspectRatio>());
    videoDuration_ = addVideoPicker(2, QStringLiteral("Duration"),
                                    QStringLiteral("board-config-video-duration"), labelsOf<VideoDuration>());
    s->addContent(videoGrid);
    connect(videoStyle_, &MenuPicker::optionChosen, model_,
            [this](int i) { model_->setVideoStyle(caseAt<VideoStyle>(i)); });
    connect(videoAspect_, &MenuPicker::optionChosen, model_,
            [this](int i) { model_->setAspectRatio(caseAt<AspectRatio>(i)); });
    connect(videoDuration_, &MenuPicker::optionChosen, model_,
            [this](int i) { model_->setDuration(caseAt<VideoDuration>(i)); });
    column->addWidget(s);

    // 4. Audio voice
    s = addSection(Row::audioVoice, QStringLiteral("Audio voice"), QStringLiteral("audio-style"));
    audioStyle_ = addPicker(s, QStringLiteral("Audio voice"), QStringLiteral("board-config-audio-style"),
                            labelsOf<AudioVoiceStyle>());
    s->addContent(audioStyle_);
    connect(audioStyle_, &MenuPicker::optionChosen, model_,
            [this](int i) { model_->setAudioStyle(caseAt<AudioVoiceStyle>(i)); });
    column->addWidget(s);

    // 5. Audience — age range
    s = addSection(Row::audienceAge, QStringLiteral("Audience \u2014 age range"),
                   QStringLiteral("audience-age"));
    audienceAge_ = addPicker(s, QStringLiteral("Audience age"), QStringLiteral("board-config-audience-age"),
                             labelsOf<AudienceAge>());
    s->addContent(audienceAge_);
    connect(audienceAge_, &MenuPicker::optionChosen, model_,
            [this](int i) { model_->setAudienceAge(caseAt<AudienceAge>(i)); });
    column->addWidget(s);

    // 6. Audience — gender targeting
    s = addSection(Row::audienceGender, QStringLiteral("Audience \u2014 gender targeting"),
                   QStringLiteral("audience-gender"));
    audienceGender_ =
        new SegmentedControl(design_, QStringLiteral("Audience gender"), labelsOf<AudienceGender>(), s);
    audienceGender_->setObjectName(QStringLiteral("board-config-audience-gender"));
    audienceGender_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    s->addContent(audienceGender_);
    connect(audienceGender_, &SegmentedControl::optionChosen, model_,
            [this](int i) { model_->setAudienceGender(caseAt<AudienceGender>(i)); });
    column->addWidget(s);

    // 7. Act as
    s = addSection(Row::persona, QStringLiteral("Act as"), QStringLiteral("persona"));
    QStringList personas;
    // Personas come from a catalogue class and not from allCases<E>(), so labelsOf() can't be
    // used. The handler below looks the index up in the same list.
    for (const PersonaCatalog& p : PersonaCatalog::allCases()) personas << q(p.displayName());
    persona_ = addPicker(s, QStringLiteral("Act as"), QStringLiteral("board-config-persona"), personas);
    s->addContent(persona_);
    // Starts out empty; refresh() fills in the text for the current persona.
    personaDescription_ = new ThemedLabel(design_, QString(), TypographyToken::caption,
                                          &SVTheme::textSecondary, s, QFont::Normal);
    personaDescription_->setObjectName(QStringLiteral("board-config-persona-description"));
    personaDescription_->setWordWrap(true);
    s->addContent(personaDescription_);
    // Built whatever the persona is, and shown or hidden by refresh(), so a change of persona
    // doesn't rebuild the section.
    personaCustom_ = new CountedTextField(design_, QStringLiteral("board-config-persona-custom"),
                                          QStringLiteral("Custom persona"), s);
    s->addContent(personaCustom_);
    connect(persona_, &MenuPicker::optionChosen, model_,
            [this](int i) { model_->setPersona(PersonaCatalog::allCases()[static_cast<std::size_t>(i)]); });
    connect(personaCustom_, &CountedTextField::edited, model_,
            [this](const QString& text) { model_->setCustomPersonaText(text.toStdString()); });
    column->addWidget(s);

    // 8. Video generation rules
    s = addSection(Row::videoRules, QStringLiteral("Video generation rules"), QStringLiteral("video-rules"));
    videoRules_ = new CountedTextField(design_, QStringLiteral("board-config-video-rules"),
                                       QStringLiteral("Video generation rules"), s);
    s->addContent(videoRules_);
    auto* help = new ThemedLabel(
        design_,
        QStringLiteral(
            "Prepended as high-priority directives to EVERY video on this board \u2014 e.g. "
            "\u201cEverything takes place at sunset\u201d, \u201cChalkboard aesthetic with hand-drawn "
            "diagrams\u201d. When a rule conflicts with a style choice below, the rule wins."),
        TypographyToken::micro, &SVTheme::textSecondary, s, QFont::Normal);
    help->setObjectName(QStringLiteral("board-config-video-rules-help"));
    help->setWordWrap(true);
    s->addContent(help);
    connect(videoRules_, &CountedTextField::edited, model_,
            [this](const QString& text) { model_->setVideoRules(text.toStdString()); });
    column->addWidget(s);

    column->addWidget(new Divider(design_, content));
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addStretch(1);
    resetAll_ = new TextLinkButton(design_, QStringLiteral("Reset all to global"), TypographyToken::body,
                                   &SVTheme::textSecondary, content);
    resetAll_->setWeight(QFont::Normal);
    resetAll_->setObjectName(QStringLiteral("board-config-reset-all"));
    connect(resetAll_, &QAbstractButton::clicked, model_, &BoardConfigPaletteViewModel::resetAllToGlobal);
    bottom->addWidget(resetAll_);
    column->addLayout(bottom);

    // This has to come after the last addSection(), as a section added later would get no reset
    // connection. The row is copied into r because the lambda outlives the loop, and because a
    // structured binding can't be captured by name before C++20.
    for (auto& [row, section] : sections_) {
        connect(section, &OverrideSection::resetRequested, model_, [this, r = row] { model_->reset(r); });
    }
    connect(model_, &BoardConfigPaletteViewModel::changed, this, &BoardConfigPaletteView::refresh);
    // Repaints the card itself, whose fill and border paintEvent() takes from the theme.
    followDesignEnvironment(design_, this, [this] { update(); });
    // The model emitted nothing to this view before the connection was made, so the first values
    // are fetched here.
    refresh();
}

BoardConfigPaletteView::~BoardConfigPaletteView() = default;

void BoardConfigPaletteView::setGraph(KnowledgeGraphInfo graph) {
    // The controls aren't touched here; they follow through refresh() when the model emits
    // changed.
    model_->setGraph(std::move(graph));
}

QSize BoardConfigPaletteView::sizeHint() const {
    // setFixedWidth() sets the minimum width too, so this is the card's real width. The height has
    // to be asked for that width because of the wrapped texts. If no child's height depended on
    // its width, heightForWidth() would return -1 and the hint would have no valid height.
    const int w = minimumWidth();
    return QSize(w, heightForWidth(w));
}

QWidget* BoardConfigPaletteView::buildHeader() {
    // The card is the parent only at first: adding the header to the column hands it to the
    // content widget.
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("board-config-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(
        new SymbolView(design_, QStringLiteral("paintpalette.fill"), 18, &SVTheme::accentBlue, header), 0,
        Qt::AlignVCenter);
    auto* title = new ThemedLabel(design_, QStringLiteral("Board configuration"), TypographyToken::title2,
                                  &SVTheme::textPrimary, header);
    title->setAccessibleName(title->text());
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    return header;
}

OverrideSection* BoardConfigPaletteView::addSection(Row row, const QString& title, const QString& key) {
    auto* section = new OverrideSection(design_, title, key, this);
    // Each row may be added once. A second section for the same row would replace the first here,
    // and the first would then get neither its reset connection nor its overridden mark. The
    // caller still has to put the section into the column.
    sections_[row] = section;
    return section;
}

MenuPicker* BoardConfigPaletteView::addPicker(QWidget* parent, const QString& label, const QString& id,
                                              const QStringList& options) {
    // Only makes and names the picker. Placing it and connecting optionChosen are left to the
    // caller, as is the selection to refresh().
    auto* picker = new MenuPicker(design_, label, options, parent);
    picker->setObjectName(id);
    return picker;
}

void BoardConfigPaletteView::refresh() {
    const BoardConfigPaletteViewModel& m = *model_;
    // Marks are set in both directions, so a section loses its mark again after a reset.
    for (auto& [row, section] : sections_) section->setOverridden(m.isOverridden(row));
    responseStyle_->setSelectedIndex(indexOf(m.responseStyle()));
    expansion_->setSelectedIndex(indexOf(m.expansionLevel()));
    videoStyle_->setSelectedIndex(indexOf(m.videoStyle()));
    videoAspect_->setSelectedIndex(indexOf(m.aspectRatio()));
    videoDuration_->setSelectedIndex(indexOf(m.duration()));
    audioStyle_->setSelectedIndex(indexOf(m.audioStyle()));
    audienceAge_->setSelectedIndex(indexOf(m.audienceAge()));
    audienceGender_->setSelectedIndex(indexOf(m.audienceGender()));
    const PersonaCatalog persona = m.persona();
    // Needs the persona's enum value to equal its place in PersonaCatalog::allCases(), the list
    // the labels came from.
    persona_->setSelectedIndex(indexOf(persona.value()));
    personaDescription_->setText(q(m.personaDescription()));

    personaCustom_->setVisible(m.showsCustomPersonaField());
    // Written even while the field is hidden, so the right text is there when the custom persona
    // is chosen.
    personaCustom_->showText(QString::fromStdString(m.customPersonaText()));
    // The count is the model's, not the size of the std::string, which counts UTF-8 bytes and
    // would give 2 for a single "é". The number shown and the test for a full counter use the same
    // value.
    const std::size_t personaCount = m.customPersonaCount();
    personaCustom_->showCounter(personaCount, BoardConfigPaletteViewModel::kTextLimit,
                                BoardConfigPaletteViewModel::counterFull(personaCount));
    // Set on each refresh, with an empty text when there is nothing to say, so the hint goes away
    // once the text is long enough.
    personaCustom_->showHint(
        m.customPersonaTooShort()
            ? QStringLiteral("At least %1 characters").arg(BoardConfigPaletteViewModel::kPersonaMinimum)
            : QString());

    videoRules_->showText(QString::fromStdString(m.videoRules()));
    const std::size_t rulesCount = m.videoRulesCount();
    videoRules_->showCounter(rulesCount, BoardConfigPaletteViewModel::kTextLimit,
                             BoardConfigPaletteViewModel::counterFull(rulesCount));

    // Enabled as the model says, so that the link can't be used when it reports nothing to reset.
    resetAll_->setEnabled(m.canResetAll());
}

void BoardConfigPaletteView::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Only the rounded shape is filled, so whatever lies behind the card shows at its four
    // corners.
    card.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    p.fillPath(card, t.inputBackground);
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius - 0.5,
                          kCornerRadius - 0.5);
    p.setPen(QPen(t.borderDefault, 1));
    // No brush has been set on the painter, so this draws just the outline and leaves the fill as
    // it is.
    p.drawPath(border);
}

}  // namespace kelvra
