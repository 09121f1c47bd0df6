/*
 * Builds the screen that starts a board from a typed or dictated topic, together with the growing
 * text field, the send square and the skills toggle it is made of. What the user enters goes from
 * the widgets to the view model, and the model's change signals come back through refresh(), which
 * writes the model's values into the widgets. For the topic and the skills both directions compare
 * before they write, which ends the loop after one round. Return and the send square meet in
 * submit(), which asks the model first. The error banner has its own path, refreshError(), so a
 * new message leaves the fields alone.
 */
#include "presentation/views/new_board/new_board_compose_view.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/error_banner.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/components/skill_autocomplete_model.h"
#include "presentation/viewmodels/new_board/new_board_view_model.h"
#include "presentation/views/components/input_frame.h"
#include "presentation/views/components/skill_autocomplete.h"
#include "presentation/views/new_board/media_toggle_bar.h"
#include "presentation/views/qt_text.h"

namespace kelvra {

namespace {

// The send square takes its corners from the input frame, since the two stand side by side in one
// row.
constexpr qreal kComposeRadius = InputFrame::kRadius;
constexpr int kFieldPaddingX = 12;
constexpr int kFieldPaddingY = 8;
// Equal to SendButton::kSide, so a one-line field and the send square line up. With a line spacing
// of 17 the field is 19 high and 35 with its padding, so this minimum applies; longer text grows
// past it.
constexpr int kFieldMinHeight = 40;

using qt_text::q;

// "Skills" with a puzzle piece, in the accent colour, without a button frame.
class SkillsToggle : public QAbstractButton {
public:
    // Used for measuring in sizeHint() and for drawing in paintEvent(), which must agree.
    static constexpr int kSymbolSize = 11;
    SkillsToggle(const DesignEnvironment& design, QWidget* parent)
        : QAbstractButton(parent), design_(design) {
        setObjectName(QStringLiteral("new-board-skills-toggle"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The font decides the width in sizeHint(), so a new one needs a new layout as well as a
        // repaint. The colours are read from the theme while painting and need only the repaint.
        followDesignEnvironment(design_, this, [this] {
            setFont(design_.font(TypographyToken::caption));
            updateGeometry();
            update();
        });
    }
    QSize sizeHint() const override {
        // Left gap, symbol, gap, text and right gap: a text 30 pixels wide gives 4 + 11 + 4 + 30 +
        // 4 = 53. The offsets in paintEvent() repeat these numbers, so change both together.
        const QFontMetrics metrics(font());
        return QSize(4 + kSymbolSize + 4 + metrics.horizontalAdvance(text()) + 4,
                     std::max(metrics.height(), kSymbolSize) + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The toggle paints no background, so its colour has to be readable on the background of
        // the view behind it.
        const QColor color = legibleOn(t.accentBlue, t.solvarineBackground);
        p.drawPixmap(
            QPointF(4, (height() - kSymbolSize) / 2.0),
            SymbolIcon::pixmap(QStringLiteral("puzzlepiece"), kSymbolSize, color, devicePixelRatioF()));
        p.setPen(color);
        p.setFont(font());
        // The rectangle starts at x = 19 and is as wide as the whole widget, so it reaches past
        // the right edge. That doesn't move the text, which is aligned to the left.
        p.drawText(QRect(4 + kSymbolSize + 4, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
        if (hasFocus()) {
            p.setPen(QPen(t.accentBlue, 1.5));
            // Half the pen width of 1.5 is taken off on each side, which keeps the whole stroke
            // inside the widget instead of clipping its outer half.
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
        }
    }

private:
    const DesignEnvironment& design_;
};

}  // namespace

// ---- topic field ------------------------------------------------------------------------------

TopicField::TopicField(const DesignEnvironment& design, QWidget* parent)
    : QPlainTextEdit(parent), design_(design) {
    setObjectName(QStringLiteral("new-board-input"));
    setAccessibleName(QStringLiteral("Topic"));
    setPlaceholderText(QStringLiteral("e.g. System Design"));
    setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of putting a tab character into the topic.
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The height is set by fitHeight(), so the layout may stretch the field only sideways.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // fittedHeight() counts text lines and adds no document margin, so the margin has to be zero
    // for the last line to fit.
    document()->setDocumentMargin(0);
    // The margin is recorded as a step of the document's undo; it is no edit of the user's, and
    // an empty field must have nothing to undo (Ctrl+Z then reaches the application's Undo).
    document()->clearUndoRedoStacks();
    // Together with the transparent base colour below, this lets the parent's rounded frame show
    // through behind the text.
    viewport()->setAutoFillBackground(false);
    followDesignEnvironment(design_, this, [this] {
        const SVTheme& t = design_.theme();
        setFont(design_.font(TypographyToken::body));
        QPalette p = palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, t.textPrimary);
        p.setColor(QPalette::PlaceholderText, t.textTertiary);
        p.setColor(QPalette::Highlight, t.accentBlue);
        p.setColor(QPalette::HighlightedText, Qt::white);
        setPalette(p);
        // Another font changes the line spacing and perhaps the wrapping, while the text stays the
        // same, so the height is worked out again here.
        fitHeight();
    });
    connect(this, &QPlainTextEdit::textChanged, this, &TopicField::fitHeight);
    // A narrower column can wrap the same text onto more lines. textChanged isn't emitted then, so
    // the layout's own signal is needed too.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TopicField::fitHeight);
}

// With a line spacing of 18, three lines give 3 * 18 + 2 = 56 pixels. Ten lines are cut to
// kMaxLines and give 74, after which the scroll bar takes over. An empty document still has one
// block and gives 20.
int TopicField::fittedHeight() const {
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.lineSpacing();
    // Wrapped lines count: the layout of each block knows how many it took.
    int lines = 0;
    // A block is a paragraph, and it may take several lines: one that wraps onto two, followed by
    // a short one, counts as three. A block not laid out yet can report zero lines and is counted
    // as one.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    lines = std::clamp(lines, 1, kMaxLines);
    return lines * lineHeight + 2;
}

// Only the height is replaced; the width stays the base class's hint.
QSize TopicField::sizeHint() const {
    return QSize(QPlainTextEdit::sizeHint().width(), fittedHeight());
}

void TopicField::fitHeight() {
    const int h = fittedHeight();
    // Setting the height can lay the document out again and bring the signals back here, so
    // nothing is done once the height is right. minimumHeight() is tested as well because height()
    // may match by chance before the height has been fixed.
    if (height() != h || minimumHeight() != h) setFixedHeight(h);
}

void TopicField::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the one on the keypad; both send.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Shift is the only modifier looked at, so Ctrl+Return sends too. The base class doesn't see a
    // key press that sends, and no line break gets into the topic.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        emit returnPressed();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TopicField::focusInEvent(QFocusEvent* event) {
    // The base class goes first so that the cursor and selection are up to date before listeners
    // hear of the change. The view passes the signal to the InputFrame, which shows the focus in
    // place of this frameless field.
    QPlainTextEdit::focusInEvent(event);
    emit focusChanged(true);
}

void TopicField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    emit focusChanged(false);
}

// ---- send square ------------------------------------------------------------------------------

SendButton::SendButton(const DesignEnvironment& design, QWidget* parent)
    : QAbstractButton(parent), design_(design) {
    setObjectName(QStringLiteral("new-board-send"));
    setAccessibleName(QStringLiteral("Create board"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kSide, kSide);
    // paintEvent() reads the theme afresh, so a change of theme needs only a repaint; the size is
    // fixed.
    followDesignEnvironment(design_, this, [this] { update(); });
}

void SendButton::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = t.accentBlue;
    // Disabled shows as 40 percent opacity, and pressed as a fill with its brightness divided by
    // 1.1, about 9 percent darker.
    if (!isEnabled()) fill.setAlphaF(0.4);
    if (isDown()) fill = fill.darker(110);
    paintFramedRoundedRect(p, QRectF(rect()), kComposeRadius, fill, t.accentBlueHover);
    constexpr int kArrow = 14;
    // Centres the arrow: (40 - 14) / 2 leaves 13 pixels on each side.
    p.drawPixmap(QPointF((width() - kArrow) / 2.0, (height() - kArrow) / 2.0),
                 SymbolIcon::pixmap(QStringLiteral("arrow.up"), kArrow, Qt::white, devicePixelRatioF()));
    if (hasFocus()) {
        // The focus ring takes the text colour because a ring in the accent would be lost on the
        // accent fill.
        QColor ring = t.textPrimary;
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        // The inset of 1 is half the pen width, so the ring isn't clipped, and the radius shrinks
        // by the same amount to stay parallel to the outer corner.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kComposeRadius - 1, kComposeRadius - 1);
    }
}

// ---- the view ---------------------------------------------------------------------------------

NewBoardComposeView::NewBoardComposeView(const DesignEnvironment& design, NewBoardViewModel& model,
                                         std::optional<Uuid> graphId, VoiceButtonFactory voiceButton,
                                         QWidget* parent)
    : QWidget(parent), design_(design), model_(model), graphId_(graphId) {
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);
    // A plain child widget doesn't paint its palette's background unless this is set.
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    column_ = new QWidget(this);
    column_->setObjectName(QStringLiteral("new-board-compose"));
    column_->setAccessibleName(QStringLiteral("New board"));
    // In a view 1000 pixels wide the margins leave 952: the column takes 480 and the stretches
    // share the other 472. In a view 400 wide the column takes the 352 that remain.
    column_->setMaximumWidth(kMaxColumnWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Stretches on both sides rather than an alignment, so the column takes its full width and
    // its wrapped texts get the height they need at that width.
    auto* centred = new QHBoxLayout;
    centred->addStretch(0);
    centred->addWidget(column_, 1);
    centred->addStretch(0);
    outer->addLayout(centred);
    outer->addStretch(1);

    auto* stack = new QVBoxLayout(column_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(20);

    // Heading.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(8);
    auto* title = new ThemedLabel(design_, QStringLiteral("Start your journey here"), TypographyToken::title1,
                                  &SVTheme::textPrimary, column_);
    title->setAlignment(Qt::AlignHCenter);
    title->setAccessibleName(title->text());
    heading->addWidget(title);
    auto* subtitle = new ThemedLabel(design_, QStringLiteral("Type any topic\u2026"), TypographyToken::body,
                                     &SVTheme::textSecondary, column_);
    subtitle->setAlignment(Qt::AlignHCenter);
    subtitle->setWordWrap(true);
    heading->addWidget(subtitle);
    stack->addLayout(heading);

    // Skills toggle and chooser.
    skillsToggle_ = new SkillsToggle(design_, column_);
    // Whether the picker is open is kept in the view, so the click changes the view's flag and not
    // the model.
    connect(skillsToggle_, &QAbstractButton::clicked, this, [this] { setSkillsExpanded(!skillsExpanded_); });
    stack->addWidget(skillsToggle_, 0, Qt::AlignHCenter);
    skillModel_ = new SkillAutocompleteModel(model_.skillSearch(), this);
    skillChooser_ = new SkillAutocomplete(design_, *skillModel_,
                                          QStringLiteral("Attach skills to this board\u2026"), column_);
    skillChooser_->setObjectName(QStringLiteral("new-board-skill-chooser"));
    skillChooser_->setAccessibleName(QStringLiteral("Skills"));
    // Done before selectedChanged is connected, so filling the chooser at the start isn't sent
    // back to the model as a choice.
    skillModel_->setSelected(model_.skills());
    connect(skillModel_, &SkillAutocompleteModel::selectedChanged, this, [this] {
        // refresh() also sets the chooser's selection; the comparison keeps that from being
        // written to the model a second time.
        if (skillModel_->selected() != model_.skills()) model_.setSkills(skillModel_->selected());
    });
    stack->addWidget(skillChooser_);

    // Input row.
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    auto* frame = new InputFrame(design_, column_);
    topicFrame_ = frame;
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(kFieldPaddingX, kFieldPaddingY, kFieldPaddingX, kFieldPaddingY);
    topic_ = new TopicField(design_, frame);
    frameLayout->addWidget(topic_, 0, Qt::AlignVCenter);
    frame->setMinimumHeight(kFieldMinHeight);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The frame is the context object, so the connection ends with the frame that the lambda has
    // captured.
    connect(topic_, &TopicField::focusChanged, frame, [frame](bool focused) { frame->setFocused(focused); });
    connect(topic_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = topic_->toPlainText().toStdString();
        // When refresh() has just put the model's topic into the field, the texts are equal and
        // the round ends here.
        if (text != model_.topic()) model_.setTopic(text);
    });
    connect(topic_, &TopicField::returnPressed, this, &NewBoardComposeView::submit);
    inputRow->addWidget(frame, 1, Qt::AlignBottom);
    // Calling an empty std::function throws, so the factory is tested first. It may also return
    // nullptr, and then nothing is placed in the row. The callback it receives holds this view and
    // must not be called once the view is gone.
    if (voiceButton) {
        QWidget* voice =
            voiceButton(column_, [this](const QString& text) { model_.setTopic(text.toStdString()); });
        if (voice) inputRow->addWidget(voice, 0, Qt::AlignBottom);
    }
    // Send and stop both sit in the row, and refresh() shows one of them at a time, depending on
    // whether the model is generating.
    send_ = new SendButton(design_, column_);
    connect(send_, &QAbstractButton::clicked, this, &NewBoardComposeView::submit);
    inputRow->addWidget(send_, 0, Qt::AlignBottom);
    stop_ = new SVButton(
        design_, QStringLiteral("stop.fill"), QStringLiteral("Stop"), SVButton::Style::icon,
        [this] { model_.stop(); }, column_);
    stop_->setObjectName(QStringLiteral("new-board-stop"));
    inputRow->addWidget(stop_, 0, Qt::AlignBottom);
    stack->addLayout(inputRow);

    // Media chips.
    media_ = new MediaToggleBar(design_, true, column_);
    // The chips go straight to the model's setters, and refresh() then sets them from the model's
    // values.
    connect(media_, &MediaToggleBar::includeVideoToggled, &model_, &NewBoardViewModel::setIncludeVideo);
    connect(media_, &MediaToggleBar::includeAudioToggled, &model_, &NewBoardViewModel::setIncludeAudio);
    stack->addWidget(media_);

    // The failure of the last creation.
    errorHolder_ = new QWidget(column_);
    errorHolder_->setObjectName(QStringLiteral("new-board-error"));
    auto* errorLayout = new QVBoxLayout(errorHolder_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(errorHolder_);

    // The list compiles only if the signals in it have the same type, so one with other parameters
    // needs a connect() of its own, as errorMessageChanged has below.
    for (auto signal : {&NewBoardViewModel::topicChanged, &NewBoardViewModel::skillsChanged,
                        &NewBoardViewModel::includeVideoChanged, &NewBoardViewModel::includeAudioChanged,
                        &NewBoardViewModel::isGeneratingChanged, &NewBoardViewModel::skillsInstalledChanged,
                        &NewBoardViewModel::canSubmitChanged})
        connect(&model_, signal, this, &NewBoardComposeView::refresh);
    connect(&model_, &NewBoardViewModel::errorMessageChanged, this, &NewBoardComposeView::refreshError);
    // The child pointers have no initial values and refresh() uses nearly all of them, so this
    // must stay after the last widget has been made.
    refresh();
    refreshError();
}

// The child widgets and the skill model belong to their Qt parents, which delete them.
NewBoardComposeView::~NewBoardComposeView() = default;

QString NewBoardComposeView::skillsToggleText() const {
    // Open wins over the count: with three skills chosen the toggle reads "Skills (3)" while
    // closed and shows the triangle while open.
    if (skillsExpanded_) return QStringLiteral("Skills \u25B4");
    if (!model_.skills().empty()) return QStringLiteral("Skills (%1)").arg(model_.skills().size());
    return QStringLiteral("Skills");
}

void NewBoardComposeView::setSkillsExpanded(bool expanded) {
    skillsExpanded_ = expanded;
    // No model signal tells of this flag, so the widgets are brought up to date directly.
    refresh();
}

void NewBoardComposeView::submit() {
    // Return in the topic field comes here without regard to the send square being disabled or
    // hidden, so the check can't be left to the button.
    if (!model_.canSubmit()) return;
    model_.submit(graphId_);
}

// Safe to run for any of the connected signals, as it reads the model's whole state and not just
// what changed.
void NewBoardComposeView::refresh() {
    const QString topic = q(model_.topic());
    // setPlainText() moves the cursor and clears the undo history. While the user types, the model
    // already holds the same text, so the field is left alone; only a topic from elsewhere, such
    // as dictation, is written.
    if (topic_->toPlainText() != topic) {
        topic_->setPlainText(topic);
        // setPlainText() leaves the cursor at the start; at the end the user can type on after the
        // dictated text.
        topic_->moveCursor(QTextCursor::End);
    }
    if (skillModel_->selected() != model_.skills()) skillModel_->setSelected(model_.skills());

    const bool installed = model_.skillsInstalled();
    skillsToggle_->setText(skillsToggleText());
    skillsToggle_->setAccessibleName(skillsExpanded_ ? QStringLiteral("Hide skills")
                                                     : QStringLiteral("Show skills"));
    skillsToggle_->updateGeometry();
    skillsToggle_->setVisible(installed);
    // skillsExpanded_ is kept while no skills are installed, so the picker is open again if they
    // return.
    skillChooser_->setVisible(installed && skillsExpanded_);

    const bool generating = model_.isGenerating();
    send_->setVisible(!generating);
    // Kept up to date even while the square is hidden, so it is right when generating ends.
    send_->setEnabled(model_.canSubmit());
    stop_->setVisible(generating);
    media_->setIncludeVideo(model_.includeVideo());
    media_->setIncludeAudio(model_.includeAudio());
}

void NewBoardComposeView::refreshError() {
    // Deleting a widget also takes it out of its parent's layout. The pointer is cleared at once
    // because the last line of this method tests it, and with no message nothing else would set
    // it.
    delete error_;
    error_ = nullptr;
    if (const auto& message = model_.errorMessage()) {
        error_ = new ErrorBanner(design_, q(*message), {}, {}, QStringLiteral("error-banner"), errorHolder_);
        errorHolder_->layout()->addWidget(error_);
    }
    errorHolder_->setVisible(error_ != nullptr);
}

void NewBoardComposeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked on each showing, since skills may have come or gone meanwhile; a change arrives
    // through skillsInstalledChanged and refresh().
    model_.refreshSkillsInstalled();
    // Only the first showing puts the cursor into the topic; later ones leave the focus where it
    // is.
    if (!focusedOnce_) {
        focusedOnce_ = true;
        topic_->setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace kelvra
