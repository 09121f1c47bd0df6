/*
 * Builds a fixed-width modal dialog that edits one set of video options held in a model. The
 * constructor makes the widgets: pickers and prompt field write each change straight into the
 * model, so the action buttons take the options from there and not from the widgets. Cancelling
 * goes through reject(), which leaves the closing to the owner's callback if there is one. Height
 * is worked out from the inside outwards: the prompt field sizes itself to its text, then the
 * sheet to its layout, again after text or design changes and on show.
 */
#include "presentation/views/media/video_compose_sheet.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "domain/entities/enum_names.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/media/video_compose_sheet_model.h"
#include "presentation/views/qt_text.h"

namespace kelvra {

namespace {

// The margin and the rules padding also enter the width at which the rules are wrapped, so layouts
// and text stay in step when these change.
constexpr int kMargin = 20;
constexpr int kSectionSpacing = 16;
constexpr int kRulesPadding = 8;
constexpr int kPromptMaxLines = 3;

using qt_text::q;

// White space and line breaks removed at both ends; inner line breaks stay.
QString stripped(const QString& text) {
    return text.trimmed();
}

// The first `maxLines` lines `text` wraps into at `width`, the last one ending in "…" when some
// text was left out.
QString firstLines(const QString& text, const QFont& font, int width, int maxLines) {
    QString out;
    int lines = 0;
    // QTextLayout lays out one paragraph and does not break at '\n', so each paragraph gets a
    // layout of its own.
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (qsizetype p = 0; p < paragraphs.size(); ++p) {
        QTextLayout layout(paragraphs[p], font);
        layout.beginLayout();
        QList<QPair<int, int>> ranges;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // The width decides how much text the line takes, so it must be set before the start
            // and length are read.
            line.setLineWidth(width);
            ranges.append({line.textStart(), line.textLength()});
        }
        layout.endLayout();
        // A paragraph that gave no line still counts as one empty line, so blank lines keep their
        // place and use up the limit.
        if (ranges.isEmpty()) ranges.append({0, 0});
        for (qsizetype r = 0; r < ranges.size(); ++r) {
            // Checked before a line is added, so the mark appears only when text is really left
            // over: with a limit of 4, a text of 4 lines passes unchanged and a fifth line leads
            // here.
            if (lines == maxLines) {
                // Something is left: the last line shown says so.
                const QFontMetrics metrics(font);
                const qsizetype lastBreak = out.lastIndexOf(QLatin1Char('\n'));
                // With no break in `out`, lastIndexOf gives -1, so mid(0) takes the whole text and
                // left(0) below keeps nothing in front of it.
                const QString last = out.mid(lastBreak + 1);
                out = out.left(lastBreak + 1) +
                      metrics.elidedText(last + QStringLiteral(" \u2026"), Qt::ElideRight, width);
                // Covers an elided result that does not end in the ellipsis character, for
                // instance when the width is too small for it.
                if (!out.endsWith(QChar(0x2026))) out += QChar(0x2026);
                return out;
            }
            if (lines > 0) out += QLatin1Char('\n');
            // Trimming drops the space at which the line was wrapped. The breaks are written into
            // the text, so the label shows the same lines as measured here.
            out += paragraphs[p].mid(ranges[r].first, ranges[r].second).trimmed();
            ++lines;
        }
    }
    return out;
}

// A caption on one line: what does not fit its width is elided.
class OneLineLabel : public ThemedLabel {
public:
    OneLineLabel(const DesignEnvironment& design, QString text, QWidget* parent)
        : ThemedLabel(design, QString(), TypographyToken::caption, &SVTheme::textSecondary, parent),
          full_(std::move(text)) {
        // The tooltip and the accessible name hold the whole text, since the label itself may show
        // a shortened one.
        setPlainToolTip(this, full_);
        setAccessibleName(full_);
        setMinimumWidth(0);
        // With an ignored width hint, a long title cannot push the header wider than the sheet;
        // the label takes what the layout gives and shortens its text to that.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(full_.isEmpty() ? QStringLiteral(" ") : full_);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ThemedLabel::resizeEvent(event);
        refit();
    }
    void changeEvent(QEvent* event) override {
        ThemedLabel::changeEvent(event);
        // The cut depends on the font's metrics, so a new font needs a new fit even at the same
        // width.
        if (event->type() == QEvent::FontChange) refit();
    }

private:
    void refit() {
        // Two pixels are held back as slack, so the text stays a little short of the edge. Without
        // any room yet, the full text is kept.
        const int room = contentsRect().width() - 2;
        const QString shown = room > 0 ? QFontMetrics(font()).elidedText(full_, Qt::ElideRight, room) : full_;
        // Setting the text asks for a new layout, which can resize the label and come back here;
        // skipping an equal text ends that round.
        if (text() != shown) setText(shown);
    }
    QString full_;
};

// A menu picker that shows where the keyboard is.
class ComposePicker : public QComboBox {
public:
    ComposePicker(const DesignEnvironment& design, QWidget* parent) : QComboBox(parent), design_(design) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        // The style draws the combo box first, then the ring goes on top, or the box would cover
        // it.
        QComboBox::paintEvent(event);
        if (!hasFocus()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4, design_.theme());
    }

private:
    // Held by reference, so the environment must outlive the picker.
    const DesignEnvironment& design_;
};

// Makes a combo box with one entry per case of the enum, the numeric value stored as item data.
// The handler for a choice reads that data, so it does not depend on the entry's position.
template <class E>
QComboBox* picker(const DesignEnvironment& design, const QString& title, E selected, QWidget* parent) {
    auto* combo = new ComposePicker(design, parent);
    combo->setAccessibleName(title);
    combo->setFocusPolicy(Qt::StrongFocus);
    for (E value : allCases<E>()) combo->addItem(q(pickerLabel(value)), static_cast<int>(value));
    // Uses the enum's value as an index, which picks the right entry as long as allCases lists the
    // cases in order from 0 without gaps.
    combo->setCurrentIndex(static_cast<int>(selected));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The width hint comes from eight characters and not from the longest entry, so long labels do
    // not stretch a column of the fixed-width sheet.
    combo->setMinimumContentsLength(8);
    followDesignEnvironment(design, combo,
                            [combo, &design] { combo->setFont(design.font(TypographyToken::body)); });
    return combo;
}

}  // namespace

// The options are the model's starting state; the caller gets changes back only through
// `onGenerate`. Either callback may be empty. The design environment is kept by reference and must
// outlive the sheet.
VideoComposeSheet::VideoComposeSheet(const DesignEnvironment& design, VideoComposeOptions options,
                                     const QString& conceptTitle, const QString& boardVideoRules,
                                     std::function<void(VideoComposeOptions)> onGenerate,
                                     std::function<void()> onCancel, QWidget* parent)
    : QDialog(parent),
      design_(design),
      model_(new VideoComposeSheetModel(std::move(options), this)),
      onGenerate_(std::move(onGenerate)),
      onCancel_(std::move(onCancel)) {
    setWindowTitle(QStringLiteral("Compose video"));
    setModal(true);
    setFixedWidth(kWidth);
    applyThemePalette(design_, this, &SVTheme::inputBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSectionSpacing);

    // Header: the title and the concept over "Cancel".
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ThemedLabel(design_, QStringLiteral("Compose video"), TypographyToken::title2,
                                      &SVTheme::textPrimary, this));
    auto* conceptLabel = new OneLineLabel(design_, conceptTitle, this);
    titles->addWidget(conceptLabel);
    header->addLayout(titles, 1);
    auto* cancel = new PlatformButton(design_, QStringLiteral("Cancel"), QString(), this);
    cancel->setLook(PlatformButton::Look::plain);
    cancel->setLabelColor(&SVTheme::textSecondary);
    // Goes through reject(), as QDialog does for Escape and for closing the window, so these ways
    // out behave alike.
    connect(cancel, &QAbstractButton::clicked, this, [this] { reject(); });
    header->addWidget(cancel, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // The board's rules, display only.
    fullRules_ = stripped(boardVideoRules);
    // Rules of nothing but white space give no box at all, and shownRules() then returns an empty
    // string.
    if (!fullRules_.isEmpty()) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("video-sheet-board-rules"));
        box->setAutoFillBackground(true);
        applyThemePalette(design_, box, &SVTheme::inputBackground);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(kRulesPadding, kRulesPadding, kRulesPadding, kRulesPadding);
        boxColumn->setSpacing(4);
        auto* label = new QHBoxLayout;
        label->setSpacing(4);
        label->addWidget(
            new SymbolView(design_, QStringLiteral("checkmark.seal.fill"), 12, &SVTheme::textSecondary, box),
            0, Qt::AlignVCenter);
        label->addWidget(
            new ThemedLabel(design_,
                            QStringLiteral("Board rules \u2014 applied to every video on this board"),
                            TypographyToken::caption, &SVTheme::textSecondary, box),
            1);
        boxColumn->addLayout(label);
        rules_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::textTertiary, box);
        // The label shows just the first lines, so the whole text is given to assistive tools
        // here.
        rules_->setAccessibleDescription(fullRules_);
        rules_->setTextInteractionFlags(Qt::NoTextInteraction);
        // Computed from the constants because the label has no laid-out width yet: margins take 2
        // * 20 and padding 2 * 8, which leaves kWidth - 56.
        const int rulesWidth = kWidth - 2 * kMargin - 2 * kRulesPadding;
        followDesignEnvironment(design_, rules_, [this, rulesWidth] {
            QFont font = design_.font(TypographyToken::caption);
            // The italic font is both measured and set on the label; wrapping with another font
            // would put the breaks in the wrong places.
            font.setItalic(true);
            rules_->setFont(font);
            rules_->setText(firstLines(fullRules_, font, rulesWidth, kRulesMaxLines));
        });
        boxColumn->addWidget(rules_);
        column->addWidget(box);
    }

    // The eight pickers, two to a row.
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    int cell = 0;
    // Adds a captioned picker in the next free cell. The order of the calls below therefore sets
    // both the place in the grid and the order in pickers_.
    auto add = [&](const QString& title, auto selected, auto apply) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        auto* caption = new ThemedLabel(design_, title, TypographyToken::title3, &SVTheme::textPrimary, this);
        box->addWidget(caption);
        QComboBox* combo = picker(design_, title, selected, this);
        caption->setBuddy(combo);
        // `activated` is sent for the user's choices and not for setCurrentIndex, so a selection
        // made in code does not count as an edit. The combo and the setter are captured by copy
        // because the handler outlives this constructor.
        connect(combo, &QComboBox::activated, this, [this, combo, apply](int index) {
            const int value = combo->itemData(index).toInt();
            model_->edit([&](VideoComposeOptions& o) { apply(o, value); });
        });
        box->addWidget(combo);
        box->addStretch(1);
        // Fills row by row: cell 0 is row 0, column 0, and cell 5 is row 2, column 1.
        grid->addLayout(box, cell / 2, cell % 2, Qt::AlignTop);
        pickers_.push_back(combo);
        ++cell;
    };
    const VideoComposeOptions& o = model_->options();
    // The value travels as a plain int, so the cast in each setter must name the same enum as the
    // option passed beside it; the compiler would not notice a mix-up.
    add(QStringLiteral("Visual style"), o.style,
        [](VideoComposeOptions& x, int v) { x.style = static_cast<VideoStyle>(v); });
    add(QStringLiteral("Aspect ratio"), o.aspectRatio,
        [](VideoComposeOptions& x, int v) { x.aspectRatio = static_cast<AspectRatio>(v); });
    add(QStringLiteral("Audio"), o.audio,
        [](VideoComposeOptions& x, int v) { x.audio = static_cast<VideoAudioDirection>(v); });
    add(QStringLiteral("Camera"), o.camera,
        [](VideoComposeOptions& x, int v) { x.camera = static_cast<CameraMotion>(v); });
    add(QStringLiteral("Language"), o.language,
        [](VideoComposeOptions& x, int v) { x.language = static_cast<NarrationLanguage>(v); });
    add(QStringLiteral("Mood"), o.mood,
        [](VideoComposeOptions& x, int v) { x.mood = static_cast<VideoMood>(v); });
    add(QStringLiteral("Pacing"), o.pacing,
        [](VideoComposeOptions& x, int v) { x.pacing = static_cast<VideoPacing>(v); });
    add(QStringLiteral("Subtitles"), o.subtitles,
        [](VideoComposeOptions& x, int v) { x.subtitles = static_cast<SubtitleMode>(v); });
    column->addLayout(grid);

    // The custom addition to the prompt: one to three visible lines.
    auto* promptColumn = new QVBoxLayout;
    promptColumn->setSpacing(4);
    auto* promptCaption = new ThemedLabel(design_, QStringLiteral("Custom prompt (optional, appended)"),
                                          TypographyToken::title3, &SVTheme::textPrimary, this);
    promptColumn->addWidget(promptCaption);
    prompt_ = new QPlainTextEdit(this);
    prompt_->setObjectName(QStringLiteral("compose-custom-prompt"));
    prompt_->setAccessibleName(QStringLiteral("Custom prompt (optional, appended)"));
    prompt_->setPlaceholderText(QStringLiteral("e.g. anime style, pastel colors, soft focus"));
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the field.
    prompt_->setTabChangesFocus(true);
    // Filled before textChanged is connected, so the initial text does not reach the model as an
    // edit.
    prompt_->setPlainText(QString::fromStdString(model_->options().customPrompt));
    prompt_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    promptCaption->setBuddy(prompt_);
    // Every change of the text goes to the model at once and untrimmed, then the field is fitted
    // to its new line count.
    connect(prompt_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = prompt_->toPlainText().toStdString();
        model_->edit([&](VideoComposeOptions& x) { x.customPrompt = text; });
        fitPromptHeight();
    });
    promptColumn->addWidget(prompt_);
    column->addLayout(promptColumn);
    followDesignEnvironment(design_, prompt_, [this] {
        prompt_->setFont(design_.font(TypographyToken::body));
        // A new font changes the line spacing, and with it the height the same text needs.
        fitPromptHeight();
    });

    column->addWidget(new Divider(design_, this));

    auto* actions = new QHBoxLayout;
    auto* variation =
        new PlatformButton(design_, QStringLiteral("New variation"), QStringLiteral("dice"), this);
    variation->setToolTip(QStringLiteral("Generate with a fresh random seed for a different take"));
    connect(variation, &QAbstractButton::clicked, this, [this] {
        // A copy, because the callback may close the sheet, and the model belongs to the sheet.
        // The model is asked even when there is no callback.
        const VideoComposeOptions chosen = model_->newVariation();
        if (onGenerate_) onGenerate_(chosen);
    });
    actions->addWidget(variation, 0, Qt::AlignVCenter);
    actions->addStretch(1);
    auto* generate = new SVButton(
        design_, QStringLiteral("Generate"), SVButton::Style::primary,
        [this] {
            const VideoComposeOptions chosen = model_->generate();
            if (onGenerate_) onGenerate_(chosen);
        },
        this);
    generate->setObjectName(QStringLiteral("compose-generate"));
    actions->addWidget(generate, 0, Qt::AlignVCenter);
    column->addLayout(actions);

    followDesignEnvironment(design_, this, [this] {
        // paintEvent() reads the theme's colours directly, so a changed theme needs a repaint as
        // well as a new height.
        update();
        fitHeight();
    });
}

VideoComposeSheet::~VideoComposeSheet() = default;

const VideoComposeOptions& VideoComposeSheet::options() const {
    return model_->options();
}

QString VideoComposeSheet::shownRules() const {
    return rules_ ? rules_->text() : QString();
}

// With a callback, QDialog::reject() is not called, so the dialog neither hides nor sends
// `rejected` from here; the callback has to close it.
void VideoComposeSheet::reject() {
    // The presenter closes the sheet; without one it closes itself.
    if (onCancel_) {
        onCancel_();
    } else {
        QDialog::reject();
    }
}

void VideoComposeSheet::fitPromptHeight() {
    if (!prompt_) return;
    const QFontMetrics metrics(prompt_->font());
    // For a QPlainTextEdit the document's height is counted in lines, wrapped ones included, and
    // not in pixels. An empty prompt gives 1 and five lines are clamped to 3.
    const int lines = std::clamp(static_cast<int>(prompt_->document()->size().height()), 1, kPromptMaxLines);
    const int frame =
        2 * prompt_->frameWidth() + static_cast<int>(std::ceil(2 * prompt_->document()->documentMargin()));
    // With 3 lines of 17 pixels, a frame width of 1 and a document margin of 4, `frame` is 2 + 8 =
    // 10 and the height 51 + 10 + 2 = 63.
    const int height = lines * metrics.lineSpacing() + frame + 2;
    // Up to three lines the field grows; beyond, it scrolls.
    prompt_->setVerticalScrollBarPolicy(prompt_->document()->size().height() > kPromptMaxLines
                                            ? Qt::ScrollBarAsNeeded
                                            : Qt::ScrollBarAlwaysOff);
    // Spares a new layout on keystrokes that leave the line count alone. The minimum is compared
    // too, since the current height may match by chance before it was ever fixed.
    if (prompt_->height() == height && prompt_->minimumHeight() == height) return;
    prompt_->setFixedHeight(height);
    // The sheet's height is fixed, so it does not grow with the field by itself.
    fitHeight();
}

// Must run again after whatever changes the content's height, because a fixed height does not
// follow the layout.
void VideoComposeSheet::fitHeight() {
    // As tall as the content, at the fixed width.
    if (layout()) setFixedHeight(layout()->sizeHint().height());
}

void VideoComposeSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Size hints can change once the widgets have been polished for showing, so the height taken
    // during construction may be out of date.
    fitHeight();
}

void VideoComposeSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const SVTheme& t = design_.theme();
    p.fillRect(rect(), t.inputBackground);
    p.setPen(QPen(t.borderDefault, 1));
    // The one-pixel pen is centred on the outline, so half a pixel of inset keeps the border
    // inside; on the bare rectangle the right and bottom edges would be clipped.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace kelvra
