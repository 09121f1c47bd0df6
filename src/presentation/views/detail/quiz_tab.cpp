/*
 * Shows a concept's quiz by building its widgets anew whenever the model signals a change. rebuild
 * throws the old content away and puts up one of four views: the quiz, a loading view, an
 * invitation to generate, or an error. Clicks, arrow keys and drags are handed to the model, and
 * their effect comes back through those same signals. What was last on show is remembered across
 * builds, to decide whether a card or an answer fades in. The tab also filters the events of the
 * pager and the overlay, for drags and dimming.
 */
#include "presentation/views/detail/quiz_tab.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "presentation/design/activity_spinner.h"
#include "presentation/design/animated_value.h"
#include "presentation/design/animation_tokens.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/press_feedback.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/views/detail/detail_widgets.h"

namespace kelvra {
namespace {

const Animation& quizAnimation() {
    static const Animation token{Animation::Curve::easeInOut, 0.2};
    return token;
}

// The colours are pointers to SVTheme members, looked up in the theme at paint time, so a look
// stays valid when the theme changes. An absent `fill` leaves the row free to show the hover tint.
// `spokenSuffix` starts with a full stop because it is appended straight to the option's text.
struct StyleLook {
    const char* glyph;
    ThemeColor glyphColor;
    ThemeColor textColor;
    std::optional<ThemeColor> fill;
    qreal fillOpacity;
    ThemeColor border;
    qreal borderWidth;
    const char* spokenSuffix;
};

// The two ticked styles differ in the strength of the fill (0.15 for the user's own right choice,
// 0.08 for one pointed out) and in the spoken suffix. The two open-circle styles differ in text
// colour alone: an option passed over is dimmed, one still to be chosen is not.
StyleLook lookOf(QuizTab::AnswerStyle style) {
    using S = QuizTab::AnswerStyle;
    switch (style) {
        case S::chosenCorrect:
            return {"✓",
                    &SVTheme::successGreen,
                    &SVTheme::textPrimary,
                    &SVTheme::successGreen,
                    0.15,
                    &SVTheme::successGreen,
                    1.5,
                    ". Correct"};
        case S::chosenWrong:
            return {
                "✗", &SVTheme::errorRed, &SVTheme::textPrimary, &SVTheme::errorRed, 0.15, &SVTheme::errorRed,
                1.5, ". Incorrect"};
        case S::correctAnswer:
            return {"✓",
                    &SVTheme::successGreen,
                    &SVTheme::textPrimary,
                    &SVTheme::successGreen,
                    0.08,
                    &SVTheme::successGreen,
                    1.5,
                    ". This is the correct answer"};
        case S::otherOption:
            return {"○",
                    &SVTheme::textTertiary,
                    &SVTheme::textTertiary,
                    std::nullopt,
                    0,
                    &SVTheme::borderDefault,
                    1.0,
                    ""};
        case S::unanswered:
            break;
    }
    return {"○", &SVTheme::textTertiary, &SVTheme::textPrimary, std::nullopt, 0, &SVTheme::borderDefault, 1.0,
            ""};
}

// One answer: its glyph in an 18 wide column and its text, on the style's fill inside its border;
// the whole rectangle takes clicks.
class OptionRow : public QAbstractButton {
public:
    // The look is fixed for the row's life. An answer does not restyle a row; the tab builds new
    // rows with the new style.
    OptionRow(const DesignEnvironment& design, const QString& text, QuizTab::AnswerStyle style,
              QWidget* parent = nullptr)
        : QAbstractButton(parent), design_(design), look_(lookOf(style)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Drawn in the style's colours whether or not the row still takes clicks.
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        auto* glyph = new LineLimitedText(design, QString::fromUtf8(look_.glyph), TypographyToken::body,
                                          look_.glyphColor, 1, nullptr, QFont::DemiBold);
        glyph->setFixedWidth(18);
        auto* label = new LineLimitedText(design, text, TypographyToken::body, look_.textColor, 50);
        label->setObjectName(QStringLiteral("quiz-option-text"));
        row->addWidget(glyph, 0, Qt::AlignTop);
        row->addWidget(label, 1);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A style's own fill wins over the hover tint, and a disabled row gets no tint, so an
        // answered question does not react to the pointer.
        QColor fill = Qt::transparent;
        if (look_.fill)
            fill = withOpacity(t.*(*look_.fill), look_.fillOpacity);
        else if (isEnabled() && underMouse())
            fill = t.hoverBackground;
        paintFramedRoundedRect(p, QRectF(rect()), 8, fill, t.*look_.border, look_.borderWidth);
        if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 8, design_.theme());
    }
    // The fill depends on underMouse(), so the row has to be repainted on entering and on leaving,
    // or the tint would appear and vanish late.
    void enterEvent(QEnterEvent* e) override {
        QAbstractButton::enterEvent(e);
        update();
    }
    void leaveEvent(QEvent* e) override {
        QAbstractButton::leaveEvent(e);
        update();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (!pressOnReturn(this, e)) QAbstractButton::keyPressEvent(e);
    }

private:
    const DesignEnvironment& design_;
    StyleLook look_;
};

// The page dots: one 6 wide circle per question, the current one in the accent colour.
class PageDots : public QWidget {
public:
    PageDots(const DesignEnvironment& design, int count, int current, QWidget* parent = nullptr)
        : QWidget(parent), design_(design), count_(count), current_(current) {
        followDesignEnvironment(design_, this, [this] { update(); });
    }
    // Five questions take 5 * 6 + 4 * 4 = 46. With none the sum would be -4, hence the floor at 0.
    QSize sizeHint() const override { return QSize(std::max(0, count_ * 6 + (count_ - 1) * 4), 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const qreal y = (height() - 6) / 2.0;
        for (int i = 0; i < count_; ++i) {
            p.setBrush(i == current_ ? t.accentBlue : withOpacity(t.textTertiary, 0.4));
            // The step of 10 is a dot of 6 and a gap of 4, the figures sizeHint counts with: five
            // dots start at 0, 10, 20, 30 and 40, and the last ends at 46. Change them together.
            p.drawEllipse(QRectF(i * 10.0, y, 6, 6));
        }
    }

private:
    const DesignEnvironment& design_;
    int count_;
    int current_;
};

// The button shows a symbol and no text, so `spoken` is what a screen reader has to go by. An
// empty `tooltip` sets none.
PlatformButton* symbolButton(const DesignEnvironment& design, const QString& symbol, int size, const char* id,
                             const QString& spoken, const QString& tooltip, QWidget* parent = nullptr) {
    auto* button = new PlatformButton(design, QString(), symbol, parent);
    button->setLook(PlatformButton::Look::plain);
    button->setSymbolSize(size);
    button->setObjectName(QString::fromLatin1(id));
    button->setAccessibleName(spoken);
    if (!tooltip.isEmpty()) button->setToolTip(tooltip);
    return button;
}

// A vertical stack centred in the tab.
QVBoxLayout* centredStack(QWidget* host) {
    auto* stack = new QVBoxLayout(host);
    stack->setContentsMargins(16, 24, 16, 24);
    stack->setSpacing(12);
    stack->setAlignment(Qt::AlignCenter);
    return stack;
}

}  // namespace

QuizTab::QuizTab(const DesignEnvironment& design, ConceptQuizModel& quiz, QWidget* parent)
    : QWidget(parent), design_(design), model_(quiz) {
    setObjectName(QStringLiteral("quiz-content"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // One model operation may raise several of these signals and so cause several rebuilds. Each
    // rebuild reads the model's whole state, so the last one leaves the right view whatever the
    // order.
    for (auto changed : {&ConceptQuizModel::quizSetChanged, &ConceptQuizModel::quizIndexChanged,
                         &ConceptQuizModel::generatingQuizChanged, &ConceptQuizModel::quizErrorChanged})
        connect(&model_, changed, this, &QuizTab::rebuild);
    rebuild();
}

// With 5 questions, 2 right and 1 wrong, this gives "✓ 2  ·  ✗ 1  ·  2 left". Once all are
// answered the remainder is dropped, "✓ 4 · ✗ 1", and a perfect score is just "✓ 5". A quiz
// without questions never counts as complete, so it takes the long form with 0 left.
QString QuizTab::scoreHeaderText(const QuizScore& score) {
    const std::int64_t answered = score.correctCount + score.wrongCount;
    const std::int64_t remaining = std::max<std::int64_t>(score.totalCount - answered, 0);
    const bool complete = score.totalCount >= 1 && answered == score.totalCount;
    if (complete && score.wrongCount == 0) return QStringLiteral("✓ %1").arg(score.correctCount);
    if (complete) return QStringLiteral("✓ %1 · ✗ %2").arg(score.correctCount).arg(score.wrongCount);
    return QStringLiteral("✓ %1  ·  ✗ %2  ·  %3 left")
        .arg(score.correctCount)
        .arg(score.wrongCount)
        .arg(remaining);
}

// Follows the same split as scoreHeaderText, but a perfect score still names the wrong ones: "Quiz
// complete. 5 correct, 0 wrong."
QString QuizTab::scoreAccessibilityLabel(const QuizScore& score) {
    const std::int64_t answered = score.correctCount + score.wrongCount;
    const std::int64_t remaining = std::max<std::int64_t>(score.totalCount - answered, 0);
    if (score.totalCount >= 1 && answered == score.totalCount)
        return QStringLiteral("Quiz complete. %1 correct, %2 wrong.")
            .arg(score.correctCount)
            .arg(score.wrongCount);
    return QStringLiteral("%1 correct, %2 wrong, %3 remaining.")
        .arg(score.correctCount)
        .arg(score.wrongCount)
        .arg(remaining);
}

// Say option 2 is correct. If 1 was chosen, option 1 is chosenWrong, 2 is correctAnswer and the
// rest are otherOption; if 2 was chosen, it is chosenCorrect. Until a choice is made every option
// is unanswered, so nothing gives the answer away.
QuizTab::AnswerStyle QuizTab::answerStyle(std::optional<std::int64_t> chosen, std::int64_t option,
                                          std::int64_t correct) {
    if (!chosen) return AnswerStyle::unanswered;
    if (*chosen == option) return option == correct ? AnswerStyle::chosenCorrect : AnswerStyle::chosenWrong;
    return option == correct ? AnswerStyle::correctAnswer : AnswerStyle::otherOption;
}

QString QuizTab::optionAccessibilityLabel(const QString& text, std::int64_t index, AnswerStyle style,
                                          bool answered) {
    // 65 is the code of "A", so index 2 is spoken as C: "Option C, Heap", and once wrongly chosen
    // "Option C, Heap. Incorrect".
    QString label =
        QStringLiteral("Option ") + QChar(static_cast<char16_t>(65 + index)) + QStringLiteral(", ") + text;
    if (answered) label += QString::fromUtf8(lookOf(style).spokenSuffix);
    return label;
}

// Turns a drag into a page step: to the left gives 1 (next), to the right -1 (previous). The first
// limit is on the length of the whole movement, the second on its horizontal part and strict, so a
// long vertical drag or one of exactly kPageDistance gives 0. With reduced motion, dragging does
// not turn pages at all.
int QuizTab::pageStep(QPointF translation, bool reduceMotion) {
    if (reduceMotion) return 0;
    if (std::hypot(translation.x(), translation.y()) < kDragMinimumDistance) return 0;
    if (translation.x() < -kPageDistance) return 1;
    if (translation.x() > kPageDistance) return -1;
    return 0;
}

bool QuizTab::isAnimating() const {
    return fade_ && fade_->state() == QAbstractAnimation::Running;
}

void QuizTab::rebuild() {
    // The focused control is found again by its name in the new content; focus that was in the
    // tab stays in it.
    QWidget* focused = focusWidget();
    const bool focusInside = focused && (focused == this || isAncestorOf(focused));
    // The name is taken while the old content still exists, because it is the link to the matching
    // control in the new one. It stays empty when the tab itself had the focus.
    const QString focusName = focused && isAncestorOf(focused) ? focused->objectName() : QString();
    // A click on an answer can lead here through the model while the row is still inside its
    // signal, so the old widgets must not be deleted on the spot. Clearing pager_ means that an
    // event still reaching them is no longer taken for a drag.
    if (fade_) fade_->stop();
    fade_ = nullptr;
    pager_ = nullptr;
    discardLater(content_);
    content_ = nullptr;
    discardLater(overlay_);
    overlay_ = nullptr;

    const auto& quiz = model_.quizSet();
    // A quiz on hand comes first: it stays up while a new one is written, and an error beside it
    // is not shown in this tab. Without a quiz, generating goes before the error.
    if (quiz) {
        content_ = buildQuiz(*quiz);
    } else if (model_.isGeneratingQuiz()) {
        content_ = buildLoading();
        // Forgetting the index makes the next quiz appear without a fade, since there is no
        // earlier question to move from.
        shownIndex_.reset();
    } else if (!model_.quizError()) {
        content_ = buildEmpty();
        shownIndex_.reset();
    } else {
        content_ = buildError(QString::fromStdString(*model_.quizError()));
        shownIndex_.reset();
    }
    layout()->addWidget(content_);
    content_->show();

    if (quiz && model_.isGeneratingQuiz()) {
        // A new quiz is being written over the one on show.
        overlay_ = new QWidget(this);
        overlay_->setObjectName(QStringLiteral("quiz-regenerating"));
        auto* dim = new QVBoxLayout(overlay_);
        dim->setAlignment(Qt::AlignCenter);
        dim->addWidget(new ActivitySpinner(design_, 32));
        overlay_->setAutoFillBackground(false);
        // The filter paints the dimming. Lying over the content, the overlay also takes the
        // pointer, so the controls beneath it cannot be clicked while the new quiz is written.
        overlay_->installEventFilter(this);
        // The overlay is in no layout, so its geometry is set by hand, here and again at each
        // resize.
        placeOverlay();
        overlay_->show();
        overlay_->raise();
    }
    // Comes last because the new controls have to be in the tab and shown before they can pass
    // restoreFocus's check.
    if (focusInside) restoreFocus(focusName);
}

void QuizTab::restoreFocus(const QString& name) {
    // Visibility is asked relative to the tab, so the choice works out the same while the tab
    // itself is hidden.
    const auto usable = [this](QWidget* w) {
        return w && w->isEnabled() && w->isVisibleTo(this) && w->focusPolicy() != Qt::NoFocus;
    };
    // The same control where it is still there to use; else the way on (after an answer the
    // options are spent), the first control of the new content, or the tab itself while it
    // shows none (a quiz being written).
    QStringList candidates;
    if (!name.isEmpty()) candidates << name;
    const bool inQuestion = name.startsWith(QLatin1String("quiz-option-")) ||
                            name == QLatin1String("quiz-next") || name == QLatin1String("quiz-prev");
    if (inQuestion) {
        candidates << QStringLiteral("quiz-next") << QStringLiteral("quiz-prev");
    } else {
        candidates << QStringLiteral("quiz-option-0");  // a quiz asked for has arrived
    }
    QWidget* target = nullptr;
    // A candidate is looked up only while the one before is unusable. After an answer on
    // "quiz-option-2" that row is disabled, so the focus goes to "quiz-next"; on the last question
    // that is disabled too, and "quiz-prev" gets it.
    for (const QString& candidate : candidates)
        if (!usable(target)) target = findChild<QWidget*>(candidate);
    if (!usable(target) && content_) {
        for (QWidget* child : content_->findChildren<QWidget*>())
            if (usable(child)) {
                target = child;
                break;
            }
    }
    if (!usable(target)) target = this;
    target->setFocus(Qt::OtherFocusReason);
}

QWidget* QuizTab::buildQuiz(const QuizSet& quiz) {
    auto* host = new QWidget;
    auto* stack = new QVBoxLayout(host);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    stack->addWidget(buildScoreHeader(quiz));

    const auto count = static_cast<std::int64_t>(quiz.questions.size());
    // The index is capped at the last question: with 5 questions, a model index of 7 shows the
    // fifth. With none the cap is 0, and the count check below keeps it from being used.
    const std::int64_t current = std::min(std::max<std::int64_t>(count - 1, 0), model_.quizIndex());
    pager_ = new QWidget;
    pager_->setObjectName(QStringLiteral("quiz-pager"));
    // A filter sees only the object it is installed on. This one covers the pager's own
    // background; the loop at the end covers its descendants, and so has to run after the card and
    // the navigation row are in place.
    pager_->installEventFilter(this);
    pager_->setFocusPolicy(Qt::NoFocus);
    auto* pagerStack = new QVBoxLayout(pager_);
    pagerStack->setContentsMargins(0, 0, 0, 0);
    pagerStack->setSpacing(12);
    if (count > 0) {
        auto* caption =
            new ThemedLabel(design_, QStringLiteral("Question %1 of %2").arg(current + 1).arg(count),
                            TypographyToken::caption, &SVTheme::textTertiary);
        caption->setObjectName(QStringLiteral("quiz-question-caption"));
        pagerStack->addWidget(caption);
        QWidget* card = buildQuestionCard(quiz, current);
        pagerStack->addWidget(card);
        pagerStack->addWidget(buildNavRow(quiz, current));

        const auto at = static_cast<std::size_t>(current);
        // `attempt` may be shorter than the list of questions; a question without an entry counts
        // as unanswered.
        const bool answered = at < quiz.attempt.size() && quiz.attempt[at].has_value();
        // Moving from question 1 to 2 fades in the whole card. Staying on a question that has just
        // been answered fades in only the reveal block, so the stem and the options hold still.
        // The first build of a quiz fades nothing.
        if (shownIndex_ && *shownIndex_ != current)
            fadeIn(card);
        else if (shownIndex_ && answered && !shownAnswered_)
            fadeIn(card->findChild<QWidget*>(QStringLiteral("quiz-reveal")));
        shownIndex_ = current;
        shownAnswered_ = answered;
    }
    stack->addWidget(pager_);
    stack->addStretch(1);
    // A drag may start anywhere on the pager, answer rows included.
    for (QWidget* child : pager_->findChildren<QWidget*>()) child->installEventFilter(this);
    return host;
}

QWidget* QuizTab::buildScoreHeader(const QuizSet& quiz) {
    const QuizScore score = QuizScore::compute(quiz);
    auto* header = new RoundedBox(design_, RoundedBox::filled(&SVTheme::inputBackground));
    header->setObjectName(QStringLiteral("quiz-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* text = new ThemedLabel(design_, scoreHeaderText(score), TypographyToken::bodySecondary,
                                 &SVTheme::textSecondary);
    text->setObjectName(QStringLiteral("quiz-score"));
    text->setAccessibleName(scoreAccessibilityLabel(score));
    row->addWidget(text);
    row->addStretch(1);
    const bool busy = model_.isGeneratingQuiz();
    auto* regenerate =
        symbolButton(design_, QStringLiteral("arrow.triangle.2.circlepath"), 14, "quiz-regenerate",
                     QStringLiteral("Regenerate quiz"), QStringLiteral("Generate new questions"));
    // Enabled states are set once per build. They follow the model because a change of the
    // generating state rebuilds the header.
    regenerate->setEnabled(!busy);
    connect(regenerate, &QAbstractButton::clicked, this, [this] { model_.generateQuiz(); });
    auto* replay = symbolButton(design_, QStringLiteral("arrow.counterclockwise"), 14, "quiz-replay",
                                QStringLiteral("Replay quiz"), QStringLiteral("Retry the same questions"));
    // Replay needs at least one answer to clear, and waits while a new quiz is being written.
    replay->setEnabled(!busy && score.correctCount + score.wrongCount > 0);
    connect(replay, &QAbstractButton::clicked, this, [this] { model_.replayQuiz(); });
    row->addWidget(regenerate);
    row->addWidget(replay);
    return header;
}

// `index` must be a valid position in `questions`, as it is used there unchecked; buildQuiz caps
// it and calls this only for a quiz that has questions. The attempt, by contrast, is checked for
// length.
QWidget* QuizTab::buildQuestionCard(const QuizSet& quiz, std::int64_t index) {
    const QuizQuestion& question = quiz.questions[static_cast<std::size_t>(index)];
    const auto at = static_cast<std::size_t>(index);
    const std::optional<std::int64_t> chosen = at < quiz.attempt.size() ? quiz.attempt[at] : std::nullopt;
    const bool answered = chosen.has_value();

    auto* card = new RoundedBox(design_, RoundedBox::filled(&SVTheme::inputBackground));
    card->setObjectName(QStringLiteral("quiz-card"));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(8);
    auto* stem = new ThemedLabel(design_, QString::fromStdString(question.stem), TypographyToken::body,
                                 &SVTheme::textPrimary);
    stem->setObjectName(QStringLiteral("quiz-question-stem"));
    stem->setWordWrap(true);
    // Keeps the text literal: a question about `<b>` would otherwise be taken for markup and lose
    // the tag.
    stem->setTextFormat(Qt::PlainText);
    stack->addWidget(stem);

    auto* options = new QVBoxLayout;
    options->setSpacing(4);
    for (std::size_t i = 0; i < question.options.size(); ++i) {
        const auto option = static_cast<std::int64_t>(i);
        // The correct index is only compared here, so one outside the options marks no row as
        // correct and does no harm to the loop.
        const AnswerStyle style = answerStyle(chosen, option, question.correctIndex);
        const QString text = QString::fromStdString(question.options[i]);
        auto* row = new OptionRow(design_, text, style);
        row->setObjectName(QStringLiteral("quiz-option-%1").arg(option));
        row->setAccessibleName(optionAccessibilityLabel(text, option, style, answered));
        row->setEnabled(!answered);
        // The lambda keeps the two positions, not the quiz, and reads the model again when
        // clicked, since the set may have been replaced by then. If the question already has an
        // answer, the first one stands and the click is dropped.
        connect(row, &QAbstractButton::clicked, this, [this, index, option] {
            const auto& shown = model_.quizSet();
            const auto at = static_cast<std::size_t>(index);
            if (shown && at < shown->attempt.size() && shown->attempt[at]) return;
            model_.selectAnswer(index, option);
        });
        options->addWidget(row);
    }
    stack->addLayout(options);
    // An answered card thus always holds a "quiz-reveal" block, which buildQuiz looks up by that
    // name for the fade.
    if (answered) stack->addWidget(buildReveal(question));
    return card;
}

QWidget* QuizTab::buildReveal(const QuizQuestion& question) {
    // With four options the index has to be 0 to 3. For -1 or 4 nothing is read from the list, and
    // the line ends after "Correct answer: ".
    const bool inRange = question.correctIndex >= 0 &&
                         question.correctIndex < static_cast<std::int64_t>(question.options.size());
    const QString correct =
        inRange ? QString::fromStdString(question.options[static_cast<std::size_t>(question.correctIndex)])
                : QString();
    auto* block = new RoundedBox(design_, RoundedBox::filled(&SVTheme::successGreen, 0.1));
    block->setObjectName(QStringLiteral("quiz-reveal"));
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(8, 8, 8, 8);
    stack->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(
        new SymbolView(design_, QStringLiteral("checkmark.circle.fill"), 14, &SVTheme::successGreen), 0,
        Qt::AlignTop);
    auto* answer = new ThemedLabel(design_, QStringLiteral("Correct answer: ") + correct,
                                   TypographyToken::bodySecondary, &SVTheme::successGreen);
    answer->setObjectName(QStringLiteral("quiz-correct-answer"));
    // The green as it stands is too light for text on its own tint: darkened (or, in the dark
    // appearance, lightened) until it reads, a little above 4.5:1 as the tint is rounded when drawn.
    followDesignEnvironment(design_, answer, [this, answer] {
        const SVTheme& t = design_.theme();
        QColor tint = t.successGreen;
        tint.setAlphaF(0.1f);
        QColor behind = t.inputBackground;
        // Works out the colour the text really lies on: the card's background with a tenth of the
        // green over it. A channel of 1.0 under a green channel of 0.2 becomes 0.9 + 0.02 = 0.92.
        // The 0.1 has to match the opacity given to the block's own fill above.
        behind.setRgbF(behind.redF() * 0.9f + tint.redF() * 0.1f,
                       behind.greenF() * 0.9f + tint.greenF() * 0.1f,
                       behind.blueF() * 0.9f + tint.blueF() * 0.1f);
        QPalette p = answer->palette();
        p.setColor(QPalette::WindowText, legibleOn(t.successGreen, behind, 4.6));
        answer->setPalette(p);
    });
    answer->setWordWrap(true);
    answer->setTextFormat(Qt::PlainText);
    row->addWidget(answer, 1);
    stack->addLayout(row);
    auto* explanation = new ThemedLabel(design_, QString::fromStdString(question.explanation),
                                        TypographyToken::caption, &SVTheme::textSecondary);
    explanation->setObjectName(QStringLiteral("quiz-explanation"));
    explanation->setWordWrap(true);
    explanation->setTextFormat(Qt::PlainText);
    stack->addWidget(explanation);
    return block;
}

QWidget* QuizTab::buildNavRow(const QuizSet& quiz, std::int64_t current) {
    // Called for a quiz with at least one question, so this is 0 or more. With five questions it
    // is 4: the back button is off at 0 and the forward button at 4. A single question turns both
    // off.
    const auto last = static_cast<std::int64_t>(quiz.questions.size()) - 1;
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addStretch(1);
    auto* previous = symbolButton(design_, QStringLiteral("chevron.left"), 13, "quiz-prev",
                                  QStringLiteral("Previous question"), QString());
    previous->setLabelColor(current != 0 ? &SVTheme::accentBlue : &SVTheme::textTertiary);
    previous->setEnabled(current != 0);
    // The button moves nothing itself. The model's index signal rebuilds this row, with the dots
    // and enabled states for the new position.
    connect(previous, &QAbstractButton::clicked, this, [this] { model_.advanceQuiz(-1); });
    auto* next = symbolButton(design_, QStringLiteral("chevron.right"), 13, "quiz-next",
                              QStringLiteral("Next question"), QString());
    next->setLabelColor(current == last ? &SVTheme::textTertiary : &SVTheme::accentBlue);
    next->setEnabled(current != last);
    connect(next, &QAbstractButton::clicked, this, [this] { model_.advanceQuiz(1); });
    row->addWidget(previous);
    row->addWidget(new PageDots(design_, static_cast<int>(quiz.questions.size()), static_cast<int>(current)));
    row->addWidget(next);
    row->addStretch(1);
    return host;
}

QWidget* QuizTab::buildEmpty() {
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("quiz-empty"));
    auto* stack = centredStack(host);
    stack->addWidget(new SymbolView(design_, QStringLiteral("checkmark.bubble"), 28, &SVTheme::textTertiary),
                     0, Qt::AlignHCenter);
    auto* title = new ThemedLabel(design_, QStringLiteral("Test your understanding"), TypographyToken::title3,
                                  &SVTheme::textPrimary);
    title->setAlignment(Qt::AlignHCenter);
    stack->addWidget(title);
    auto* text =
        new ThemedLabel(design_,
                        QStringLiteral("Generate a 5-question quiz that checks whether you really get this "
                                       "concept. Answering is graded instantly on your computer."),
                        TypographyToken::caption, &SVTheme::textSecondary);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    stack->addWidget(text);
    auto* generate = new PlatformButton(design_, QStringLiteral("Generate Quiz"), QStringLiteral("sparkles"));
    generate->setLook(PlatformButton::Look::prominent);
    generate->setObjectName(QStringLiteral("quiz-generate"));
    generate->setAccessibleName(QStringLiteral("Generate Quiz"));
    // This view stays until the model reports that it is generating; rebuild then replaces it with
    // the loading view.
    connect(generate, &QAbstractButton::clicked, this, [this] { model_.generateQuiz(); });
    stack->addWidget(generate, 0, Qt::AlignHCenter);
    return host;
}

QWidget* QuizTab::buildLoading() {
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("quiz-loading"));
    host->setAccessibleName(QStringLiteral("Writing your quiz…"));
    auto* stack = centredStack(host);
    stack->addWidget(new ActivitySpinner(design_, 32), 0, Qt::AlignHCenter);
    auto* text = new ThemedLabel(design_, QStringLiteral("Writing your quiz…"), TypographyToken::caption,
                                 &SVTheme::textSecondary);
    text->setAlignment(Qt::AlignHCenter);
    stack->addWidget(text);
    return host;
}

QWidget* QuizTab::buildError(const QString& message) {
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("quiz-error"));
    auto* stack = centredStack(host);
    stack->addWidget(
        new SymbolView(design_, QStringLiteral("exclamationmark.triangle"), 26, &SVTheme::errorRed), 0,
        Qt::AlignHCenter);
    auto* text = new ThemedLabel(design_, message, TypographyToken::caption, &SVTheme::textSecondary);
    text->setObjectName(QStringLiteral("quiz-error-message"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter);
    stack->addWidget(text);
    auto* retry = new PlatformButton(design_, QStringLiteral("Retry"), QStringLiteral("arrow.clockwise"));
    retry->setObjectName(QStringLiteral("quiz-error-retry"));
    retry->setAccessibleName(QStringLiteral("Retry"));
    // Makes the same request as the first attempt. The message is not cleared here: it goes when
    // the model's signals rebuild the tab.
    connect(retry, &QAbstractButton::clicked, this, [this] { model_.generateQuiz(); });
    stack->addWidget(retry, 0, Qt::AlignHCenter);
    return host;
}

void QuizTab::fadeIn(QWidget* widget) {
    // Callers may pass the result of a findChild that found nothing.
    if (!widget) return;
    const auto token = design_.animation(quizAnimation());
    // No token means no animation is wanted. The return has to come before the effect is attached,
    // because an effect left at opacity 0 would keep the widget invisible.
    if (!token) return;
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    // The widget owns the effect and the effect owns the animation, so discarding the content in
    // the middle of a fade takes both along.
    fade_ = new QPropertyAnimation(effect, "opacity", effect);
    fade_->setDuration(token->durationMs());
    fade_->setEasingCurve(token->easingCurve());
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    // The effect goes once the fade is done, so the widget paints straight again.
    connect(fade_, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    fade_->start();
}

void QuizTab::placeOverlay() {
    if (overlay_) overlay_->setGeometry(rect());
}

void QuizTab::keyPressEvent(QKeyEvent* event) {
    const auto& quiz = model_.quizSet();
    // A bare left or right arrow turns the page when there are questions. With a modifier held, or
    // without a quiz, the key goes to the base class, which leaves it for the parent widget.
    if (quiz && !quiz->questions.empty() && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) &&
        event->modifiers() == Qt::NoModifier) {
        model_.advanceQuiz(event->key() == Qt::Key_Left ? -1 : 1);
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuizTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlay();
}

bool QuizTab::eventFilter(QObject* watched, QEvent* event) {
    // Runs before the overlay's own painting. Returning false lets the event go on, and the
    // spinner, being a child, is drawn on top of the dimming.
    if (watched == overlay_ && event->type() == QEvent::Paint) {
        QPainter p(overlay_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(design_.theme().inputBackground, 0.6));
        p.drawRoundedRect(QRectF(overlay_->rect()), 8, 8);
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // The event goes to whatever lies under the pointer, such as an answer row, so descendants
    // count as well as the pager.
    if (pager_ && widget && (widget == pager_ || pager_->isAncestorOf(widget))) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* press = static_cast<QMouseEvent*>(event);
            // Global coordinates, because each watched widget has its own origin and the release
            // is measured against this point. The press is not consumed, so a row still goes down
            // as usual.
            if (press->button() == Qt::LeftButton) dragStart_ = press->globalPosition();
        } else if (event->type() == QEvent::MouseButtonRelease && dragStart_) {
            auto* release = static_cast<QMouseEvent*>(event);
            const QPointF translation = release->globalPosition() - *dragStart_;
            // Cleared before the distance is judged, so one press is used at most once, whether it
            // ends as a click, a drag or the release of another button.
            dragStart_.reset();
            if (release->button() == Qt::LeftButton &&
                std::hypot(translation.x(), translation.y()) >= kDragMinimumDistance) {
                // A drag is not a click on the row it started on.
                if (auto* button = qobject_cast<QAbstractButton*>(widget)) button->setDown(false);
                const int step = pageStep(translation, design_.accessibility().reduceMotion());
                if (step != 0) model_.advanceQuiz(step);
                // Consuming the release keeps the row from emitting clicked, also when the step is
                // 0, as after a vertical drag. A movement under the minimum falls through and
                // stays an ordinary click. advanceQuiz may already have rebuilt the tab by now, so
                // `widget` and the old pager must not be touched after it.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvra
