/*
 * Shows the user's books and bought courses in a fixed-size sheet, and opens a dialog on top of it
 * to review one course. The model holds the state: its `changed` signal throws the whole content
 * away and builds it again, while `reviewChanged` only brings the review dialog into line, so
 * editing a review leaves the list alone. Course rows are added in batches, driven by the scroll
 * bar, and need the marks and counter that each rebuild resets. Clicks go to the model or to the
 * caller's actions, and the widgets change only when the model signals back.
 */
#include "presentation/views/market/my_courses_view.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/market/my_courses_view_model.h"
#include "presentation/views/components/rounded_card.h"
#include "presentation/views/components/star_button.h"
#include "presentation/views/qt_text.h"

namespace kelvra {

namespace {

using qt_text::q;

// The format is forced to plain text because Qt labels otherwise guess, and a model message
// containing tags would be rendered as rich text. `name` becomes the object name.
ThemedLabel* plain(const DesignEnvironment& design, const QString& text, TypographyToken token,
                   ThemeColor color, const char* name, QWidget* parent) {
    auto* label = new ThemedLabel(design, text, token, color, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Text in a status colour made dark (or light) enough to read on `background`.
class LegibleLabel final : public QLabel {
public:
    // Font and colour are set only in the callback, which reads the design again on each run, so a
    // theme or text size change needs no new label. `color` and `background` are pointers to theme
    // members, not fixed colours. The callback keeps a reference to `design`, which must therefore
    // outlive the label.
    LegibleLabel(const DesignEnvironment& design, const QString& text, TypographyToken token,
                 ThemeColor color, ThemeColor background, const char* name, QWidget* parent)
        : QLabel(parent) {
        setObjectName(QString::fromLatin1(name));
        setTextFormat(Qt::PlainText);
        setText(text);
        followDesignEnvironment(design, this, [this, &design, token, color, background] {
            setFont(design.font(token));
            QPalette p = palette();
            p.setColor(QPalette::WindowText, legibleOn(design.theme().*color, design.theme().*background));
            setPalette(p);
        });
    }
};

// A title on one line in "TextPrimary", cut with "…" where the row is narrower than the text. It
// never asks for more room than the text needs, so what follows it sits right after it. Painted
// (not a label), so it holds the whole text while showing the cut one; heard as static text.
class OneLineTitle final : public QWidget {
public:
    OneLineTitle(const DesignEnvironment& design, const QString& text, TypographyToken token,
                 const char* name, QWidget* parent)
        : QWidget(parent), design_(design) {
        setObjectName(QString::fromLatin1(name));
        // With Maximum, the size hint is the widest the title may become, while the zero-width
        // minimum hint lets the layout shrink it. A stretch at the end of the row then takes the
        // spare room, which keeps a mark or badge next to the title.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        setAccessibleRole(this, QAccessible::StaticText);
        setText(text);
        followDesignEnvironment(design_, this, [this, token] {
            setFont(design_.font(token));
            updateGeometry();
            update();
        });
    }
    QString text() const { return text_; }
    // Equal text returns early, because the review dialog sets its title on each sync and would
    // otherwise lay out and repaint for nothing. The accessible name gets the whole text, never
    // the cut one.
    void setText(const QString& text) {
        if (text == text_) return;
        text_ = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        // The extra pixel is slack against cutting: a text 120 pixels wide asks for 121, so at its
        // full hint width it is drawn without "…".
        return {fm.horizontalAdvance(text_) + 1, fm.height()};
    }
    // A width of 0 lets a long title give way to its neighbours instead of widening the row past
    // the sheet, where horizontal scrolling is off.
    QSize minimumSizeHint() const override { return {0, QFontMetrics(font()).height()}; }
    // What is drawn: the text cut to the width.
    QString shownText() const { return QFontMetrics(font()).elidedText(text_, Qt::ElideRight, width()); }

protected:
    // The cut is worked out on each paint from the current width, so a resize needs no stored
    // short text and `text_` stays whole.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(design_.theme().textPrimary);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }

private:
    const DesignEnvironment& design_;
    QString text_;
};

PlatformButton* smallButton(const DesignEnvironment& design, const QString& text, const char* name,
                            QWidget* parent, bool prominent = false) {
    auto* button = new PlatformButton(design, text, {}, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setLook(prominent ? PlatformButton::Look::prominent : PlatformButton::Look::bordered);
    button->setControlSize(PlatformButton::ControlSize::small);
    return button;
}

}  // namespace

// `model` must not be null: it is used at once and without a check. The callbacks in `actions` may
// be empty, so those called here are tested first.
MyCoursesView::MyCoursesView(const DesignEnvironment& design, MyCoursesViewModel* model, Actions actions,
                             QWidget* parent)
    : QWidget(parent), design_(design), model_(model), actions_(std::move(actions)) {
    // The view takes ownership: as a child object the model is deleted with the view, so the
    // caller must not delete it or share it with a view that lives longer.
    model_->setParent(this);
    setObjectName(QStringLiteral("my-courses-sheet"));
    // The sheet's window is titled, and heard, by this name.
    setAccessibleName(QStringLiteral("My Courses & Books"));
    setFixedSize(640, 640);
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(12);
    auto* title = new QHBoxLayout;
    title->addWidget(plain(design_, QStringLiteral("My Courses & Books"), TypographyToken::title3,
                           &SVTheme::textPrimary, "my-courses-title", this));
    title->addStretch(1);
    spinner_ = new ActivitySpinner(design_, 16, this);
    spinner_->setObjectName(QStringLiteral("my-courses-spinner"));
    title->addWidget(spinner_);
    auto* done = new TextLinkButton(
        design_, QStringLiteral("Done"), TypographyToken::body, &SVTheme::textSecondary,
        [this] {
            if (actions_.close) actions_.close();
        },
        this);
    done->setObjectName(QStringLiteral("my-courses-done"));
    title->addWidget(done);
    outer->addLayout(title);
    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("my-courses-scroll"));
    // The page follows the viewport's width. As the horizontal bar is off, whatever is put in the
    // page has to wrap or be cut to fit, or its right side can't be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(scroll);
    column_ = new QVBoxLayout(page);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);
    // Both signals are needed. The value changes when the reader scrolls; the range changes when
    // rows are laid out or the content is replaced, which lets batches follow one another until
    // the viewport is filled without any scrolling.
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildMoreCourses(); });
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { buildMoreCourses(); });
    connect(model_, &MyCoursesViewModel::changed, this, [this] { rebuild(); });
    connect(model_, &MyCoursesViewModel::reviewChanged, this, [this] { syncReview(); });
    // The first build shows the model as it stands before loading, so the sheet has content from
    // the start. Loading waits for the first show.
    rebuild();
}

MyCoursesView::~MyCoursesView() = default;

// Loads on the first show only. Qt sends this event again whenever the sheet is hidden and shown,
// and the flag is set before `load()` so that a show during the call can't start a second one.
void MyCoursesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (started_) return;
    started_ = true;
    model_->load();
}

// Builds everything below the title row from the model's current state. Nothing in the content
// survives a rebuild, so no pointer to a row, label or button in it may be kept elsewhere.
void MyCoursesView::rebuild() {
    spinner_->setVisible(model_->loading());
    // Deleting the old content also takes it out of `column_` and destroys its rows and layouts.
    // `courseColumn_` pointed into it, so it is cleared before anything can add a row to it. On
    // the first call there is nothing to delete.
    delete content_.data();
    courseColumn_ = nullptr;
    auto* content = new QWidget;
    content_ = content;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    // The signed-out block replaces books and courses alike. While a load is running the normal
    // content is shown instead, so the prompt doesn't stand beside a turning spinner.
    if (model_->coursesProblem() == MyCoursesViewModel::CoursesProblem::signedOut && !model_->loading()) {
        // Nobody signed in: nothing here is the user's until they log in.
        auto* block = new QWidget(content);
        block->setObjectName(QStringLiteral("my-courses-signed-out"));
        auto* b = new QVBoxLayout(block);
        b->setContentsMargins(0, 24, 0, 24);
        b->setSpacing(12);
        auto* said = plain(design_, q(model_->coursesFailure()), TypographyToken::body, &SVTheme::textPrimary,
                           "my-courses-signed-out-text", block);
        said->setAlignment(Qt::AlignCenter);
        said->setWordWrap(true);
        b->addWidget(said);
        if (model_->canLogIn()) {
            auto* logIn = smallButton(design_, QStringLiteral("Log in"), "my-courses-log-in", block, true);
            connect(logIn, &QAbstractButton::clicked, this, [this] { model_->logIn(); });
            b->addWidget(logIn, 0, Qt::AlignHCenter);
        }
        col->addWidget(block);
        col->addStretch(1);
        column_->addWidget(content);
        // No course column exists on this path. Clearing the marks and the counter with it keeps
        // the batch state matched to what is on screen, and later scroll signals find no column
        // and do nothing.
        marks_.clear();
        builtCourses_ = 0;
        return;
    }
    if (const auto& message = model_->message()) {
        auto* line = plain(design_, q(*message), TypographyToken::caption, &SVTheme::textSecondary,
                           "my-courses-message", content);
        line->setWordWrap(true);
        col->addWidget(line);
    }
    // Books
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new SymbolView(design_, QStringLiteral("book"), 16, &SVTheme::textAccent, content));
    heading->addWidget(plain(design_, QStringLiteral("Knowledge Books"), TypographyToken::title3,
                             &SVTheme::textPrimary, "my-books-heading", content));
    heading->addStretch(1);
    if (model_->booksLoading()) {
        auto* spin = new ActivitySpinner(design_, 14, content);
        spin->setObjectName(QStringLiteral("my-books-spinner"));
        heading->addWidget(spin);
    }
    col->addLayout(heading);
    // Three outcomes: rows when there are books, even during a reload; the hint when loading has
    // ended with none; and nothing but the heading's spinner while the first ones are awaited.
    if (!model_->books().empty()) {
        for (const auto& book : model_->books()) col->addWidget(bookRow(book, content));
    } else if (!model_->booksLoading()) {
        col->addWidget(plain(design_, QStringLiteral("No books yet. Upload one with Teach Me"),
                             TypographyToken::caption, &SVTheme::textTertiary, "my-books-empty", content));
    }
    col->addSpacing(8);
    // Courses
    const bool failed =
        model_->coursesProblem() == MyCoursesViewModel::CoursesProblem::failed && !model_->loading();
    // A failure is shown above the courses, not in place of them: those the model still holds are
    // listed below it. A running load hides the block.
    if (failed) {
        auto* block = new QWidget(content);
        block->setObjectName(QStringLiteral("my-courses-failed"));
        auto* b = new QVBoxLayout(block);
        b->setContentsMargins(0, 12, 0, 12);
        b->setSpacing(8);
        auto* said = new LegibleLabel(design_, q(model_->coursesFailure()), TypographyToken::caption,
                                      &SVTheme::errorRed, &SVTheme::sidebarBackground,
                                      "my-courses-failed-text", block);
        said->setWordWrap(true);
        b->addWidget(said);
        auto* retry = smallButton(design_, QStringLiteral("Retry"), "my-courses-retry", block);
        connect(retry, &QAbstractButton::clicked, this, [this] { model_->load(); });
        b->addWidget(retry, 0, Qt::AlignLeft);
        col->addWidget(block);
    }
    // "No courses yet" is claimed only when the list is empty with no load running and no failure,
    // since in those cases the user may well own courses. The other branch makes a column even for
    // zero courses, and it simply stays empty.
    if (model_->courses().empty() && !model_->loading() && !failed) {
        auto* empty = new QWidget(content);
        empty->setObjectName(QStringLiteral("my-courses-empty"));
        auto* e = new QVBoxLayout(empty);
        e->setContentsMargins(0, 24, 0, 24);
        e->setSpacing(12);
        e->addWidget(new SymbolView(design_, QStringLiteral("bag"), 36, &SVTheme::textSecondary, empty), 0,
                     Qt::AlignHCenter);
        e->addWidget(plain(design_, QStringLiteral("No courses yet"), TypographyToken::body,
                           &SVTheme::textPrimary, "my-courses-empty-title", empty),
                     0, Qt::AlignHCenter);
        auto* invite =
            plain(design_, QStringLiteral("Buy courses on the web Market, then import them here as boards."),
                  TypographyToken::caption, &SVTheme::textSecondary, "my-courses-empty-caption", empty);
        invite->setAlignment(Qt::AlignCenter);
        invite->setWordWrap(true);
        e->addWidget(invite);
        auto* link = new TextLinkButton(
            design_, QStringLiteral("Open the Market in your browser"), TypographyToken::caption,
            &SVTheme::textAccent,
            [this] {
                if (actions_.openMarket) actions_.openMarket();
            },
            empty);
        link->setObjectName(QStringLiteral("my-courses-open-market"));
        link->setWeight(QFont::Bold);
        e->addWidget(link, 0, Qt::AlignHCenter);
        col->addWidget(empty);
    } else {
        courseColumn_ = new QVBoxLayout;
        courseColumn_->setSpacing(8);
        col->addLayout(courseColumn_);
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // page.
    col->addStretch(1);
    column_->addWidget(content);
    // The marks come from one read of the library's in-memory list, when the rows are made.
    marks_ = courseColumn_ ? model_->importedMarks() : std::vector<bool>{};
    builtCourses_ = 0;
    buildMoreCourses();
}

// Adds the next 30 rows when the reader is within one viewport height of the end. With 70 courses
// the calls that pass the checks build rows 0–29, 30–59 and 60–69. It runs on every scroll step,
// so the checks come before any work.
void MyCoursesView::buildMoreCourses() {
    constexpr std::size_t kBatch = 30;
    if (!courseColumn_ || !content_) return;
    // The loop indexes both lists, so the shorter one sets the limit.
    const std::size_t total = std::min(model_->courses().size(), marks_.size());
    if (builtCourses_ >= total) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    // The first batch skips this test, as the scroll range says nothing about rows not yet built.
    // After that, with a maximum of 1500 and a viewport of 550, the next batch comes once the
    // value reaches 950. If everything fits, the distance is 0 and more rows are added.
    if (builtCourses_ > 0 && bar->maximum() - bar->value() > scroll_->viewport()->height()) return;
    const std::size_t end = std::min(total, builtCourses_ + kBatch);
    for (; builtCourses_ < end; ++builtCourses_)
        courseColumn_->addWidget(courseRow(builtCourses_, marks_[builtCourses_], content_));
}

// Builds one course's card. `index` must be valid in `courses()`, and the buttons keep the index,
// not the course: they look it up again when clicked. A row is therefore right only while the list
// keeps its order, until a rebuild replaces it.
QWidget* MyCoursesView::courseRow(std::size_t index, bool imported, QWidget* parent) {
    const OwnedCourse& course = model_->courses()[index];
    auto* row = new RoundedCard(design_, QStringLiteral("my-course-row"), 10, parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(12);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(4);
    titleLine->addWidget(new OneLineTitle(design_, q(MyCoursesViewModel::courseTitle(course)),
                                          TypographyToken::body, "my-course-title", row));
    if (imported) {
        auto* mark =
            new SymbolView(design_, QStringLiteral("checkmark.circle.fill"), 11, &SVTheme::successGreen, row);
        mark->setObjectName(QStringLiteral("my-course-imported"));
        titleLine->addWidget(mark);
    }
    if (MyCoursesViewModel::isRevoked(course))
        titleLine->addWidget(new LegibleLabel(design_, QStringLiteral("refunded"), TypographyToken::micro,
                                              &SVTheme::errorRed, &SVTheme::inputBackground,
                                              "my-course-refunded", row));
    titleLine->addStretch(1);
    left->addLayout(titleLine);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(4);
    if (const auto rating = MyCoursesViewModel::ratingText(course))
        actions->addWidget(new LegibleLabel(design_, q(*rating), TypographyToken::caption,
                                            &SVTheme::warningYellow, &SVTheme::inputBackground,
                                            "my-course-rating", row));
    if (MyCoursesViewModel::authorHandle(course)) {
        auto* author = smallButton(design_, QStringLiteral("Author ↗"), "my-course-author", row);
        connect(author, &QAbstractButton::clicked, this,
                [this, index] { model_->showAuthor(model_->courses()[index]); });
        actions->addWidget(author);
    }
    auto* review = smallButton(design_, QStringLiteral("Review"), "my-course-review", row);
    // A revoked course keeps its row with the "refunded" badge, but Review is disabled here and
    // the Import button below is left out altogether.
    review->setEnabled(!MyCoursesViewModel::isRevoked(course));
    connect(review, &QAbstractButton::clicked, this,
            [this, index] { model_->openReview(model_->courses()[index]); });
    actions->addWidget(review);
    actions->addStretch(1);
    left->addLayout(actions);
    line->addLayout(left, 1);
    if (!MyCoursesViewModel::isRevoked(course)) {
        auto* import =
            smallButton(design_, model_->importing() ? QStringLiteral("…") : QStringLiteral("Import"),
                        "my-course-import", row, true);
        import->setEnabled(model_->canImport(course));
        connect(import, &QAbstractButton::clicked, this,
                [this, index] { model_->importCourse(model_->courses()[index], actions_.close); });
        line->addWidget(import);
    }
    return row;
}

// Builds one book's card. An owner gets the filled closed book symbol and any other role the plain
// one. The draft hint appears only when the model returns one, and it wraps, so the card's height
// varies.
QWidget* MyCoursesView::bookRow(const KnowledgeAPI::MyBook& book, QWidget* parent) {
    auto* row = new RoundedCard(design_, QStringLiteral("my-book-row"), 8, parent);
    auto* col = new QVBoxLayout(row);
    col->setContentsMargins(8, 8, 8, 8);
    col->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(new SymbolView(
        design_, book.role == "owner" ? QStringLiteral("book.closed.fill") : QStringLiteral("book"), 16,
        &SVTheme::textAccent, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(4);
    titleLine->addWidget(
        new OneLineTitle(design_, q(book.title), TypographyToken::body, "my-book-title", row));
    if (book.status == "revoked")
        titleLine->addWidget(new LegibleLabel(design_, QStringLiteral("revoked"), TypographyToken::micro,
                                              &SVTheme::errorRed, &SVTheme::inputBackground,
                                              "my-book-revoked", row));
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    if (const auto hint = MyCoursesViewModel::draftHint(book)) {
        auto* label = new LegibleLabel(design_, q(*hint), TypographyToken::caption, &SVTheme::warningYellow,
                                       &SVTheme::inputBackground, "my-book-draft", row);
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    top->addLayout(texts, 1);
    col->addLayout(top);
    auto* teach = smallButton(design_, QStringLiteral("Teach Me"), "my-book-teach", row, true);
    teach->setEnabled(MyCoursesViewModel::canTeach(book));
    // The book is captured by copy, so unlike the course buttons this click doesn't depend on the
    // model's list. The book is handed over first, and only then is the sheet asked to close.
    connect(teach, &QAbstractButton::clicked, this, [this, book] {
        if (actions_.onTeachBook) actions_.onTeachBook(book);
        if (actions_.close) actions_.close();
    });
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(teach);
    bottom->addStretch(1);
    col->addLayout(bottom);
    return row;
}

// Makes the review dialog match the model. With no course under review the dialog goes away;
// otherwise it is created once, and its fields are updated on every call. The controls only report
// to the model, and what they show is set in the second half.
void MyCoursesView::syncReview() {
    const auto& course = model_->reviewing();
    if (!course) {
        // Deletion is deferred because this can be reached from the dialog's own Cancel click or
        // `finished` signal, and the sender must survive until its handler returns. Clearing the
        // pointer makes the next review start with a new dialog.
        if (review_) review_->deleteLater();
        review_ = nullptr;
        return;
    }
    if (!review_) {
        auto* sheet = new QDialog(this);
        review_ = sheet;
        sheet->setObjectName(QStringLiteral("course-review-sheet"));
        sheet->setWindowModality(Qt::WindowModal);
        sheet->setFixedWidth(420);
        applyThemePalette(design_, sheet, &SVTheme::sidebarBackground);
        // Escape and the window's close button end the dialog without passing through Cancel, so
        // the model is told here as well. Otherwise it would still hold a course under review with
        // no dialog on screen.
        connect(sheet, &QDialog::finished, this, [this] { model_->closeReview(); });
        auto* col = new QVBoxLayout(sheet);
        col->setContentsMargins(20, 20, 20, 20);
        col->setSpacing(12);
        auto* header = new QHBoxLayout;
        header->addWidget(
            new OneLineTitle(design_, QString(), TypographyToken::title3, "review-title", sheet));
        header->addStretch(1);
        auto* cancel = new TextLinkButton(
            design_, QStringLiteral("Cancel"), TypographyToken::body, &SVTheme::textSecondary,
            [this] { model_->closeReview(); }, sheet);
        cancel->setObjectName(QStringLiteral("review-cancel"));
        header->addWidget(cancel);
        col->addLayout(header);
        auto* stars = new QHBoxLayout;
        stars->setSpacing(8);
        for (int i = 1; i <= 5; ++i) {
            auto* star = new StarButton(
                design_, i,
                {.pixels = 22, .empty = &SVTheme::textSecondary, .background = &SVTheme::sidebarBackground},
                sheet);
            // The number in the name is how the update below finds each star again, so both loops
            // must use the same range and pattern.
            star->setObjectName(QStringLiteral("review-star-%1").arg(i));
            connect(star, &QAbstractButton::clicked, this, [this, i] { model_->setReviewStars(i); });
            stars->addWidget(star);
        }
        stars->addStretch(1);
        col->addLayout(stars);
        auto* editor = new QPlainTextEdit(sheet);
        editor->setObjectName(QStringLiteral("review-comment"));
        editor->setPlaceholderText(QStringLiteral("What did you think? (optional)"));
        editor->setAccessibleName(QStringLiteral("Review"));
        // The comment and its placeholder read at the body size, scaled with the text.
        followDesignEnvironment(design_, editor, [this, editor] {
            editor->setFont(design_.font(TypographyToken::body));
            const int line = QFontMetrics(editor->font()).lineSpacing();
            // Room for three to five lines plus 12 pixels, with fixed lower limits. At a line
            // spacing of 16 the sums are 60 and 92, so 70 and 110 apply; at 30 they are 102 and
            // 162 and win.
            editor->setMinimumHeight(std::max(70, line * 3 + 12));
            editor->setMaximumHeight(std::max(110, line * 5 + 12));
        });
        connect(editor, &QPlainTextEdit::textChanged, this,
                [this, editor] { model_->setReviewText(editor->toPlainText().toStdString()); });
        col->addWidget(editor);
        auto* failure = new LegibleLabel(design_, QString(), TypographyToken::caption, &SVTheme::errorRed,
                                         &SVTheme::sidebarBackground, "review-failure", sheet);
        failure->setWordWrap(true);
        col->addWidget(failure);
        auto* footer = new QHBoxLayout;
        // The note wraps, so a larger text scale keeps it whole beside the button.
        auto* note = plain(design_, QStringLiteral("Editable for 48 hours after submitting."),
                           TypographyToken::micro, &SVTheme::textSecondary, "review-note", sheet);
        note->setWordWrap(true);
        footer->addWidget(note, 1);
        auto* submit = smallButton(design_, QStringLiteral("Submit review"), "review-submit", sheet, true);
        // The visible label is emptied while a review is being sent, so the name for screen
        // readers is set separately.
        submit->setAccessibleName(QStringLiteral("Submit review"));
        // While busy the label is the spinner alone; the button keeps its width.
        submit->setMinimumWidth(submit->sizeHint().width());
        connect(submit, &QAbstractButton::clicked, this, [this] { model_->submitReview(); });
        footer->addWidget(submit);
        col->addLayout(footer);
        // `open()` returns at once instead of waiting for the dialog to end, so the update below
        // also fills in a dialog that was just created.
        sheet->open();
    }
    QDialog* sheet = review_;
    const QString title = QStringLiteral("Review “%1”").arg(q(MyCoursesViewModel::courseTitle(*course)));
    // `OneLineTitle` has no `Q_OBJECT`, so `findChild` can't look for that type. The title is
    // found as a plain widget by its name and then cast, which holds only while that name belongs
    // to a `OneLineTitle`.
    static_cast<OneLineTitle*>(sheet->findChild<QWidget*>(QStringLiteral("review-title")))->setText(title);
    sheet->setWindowTitle(title);
    sheet->setAccessibleName(title);
    for (int i = 1; i <= 5; ++i) {
        sheet->findChild<StarButton*>(QStringLiteral("review-star-%1").arg(i))
            ->setFilled(i <= model_->reviewStars());
    }
    auto* editor = sheet->findChild<QPlainTextEdit*>(QStringLiteral("review-comment"));
    // Text is written back only if it differs. While the user types, the editor already matches
    // the model, and setting it again would move the cursor to the start, drop the undo history
    // and fire `textChanged` once more.
    if (editor->toPlainText().toStdString() != model_->reviewText())
        editor->setPlainText(q(model_->reviewText()));
    auto* failure = sheet->findChild<QLabel*>(QStringLiteral("review-failure"));
    failure->setText(q(model_->reviewMessage().value_or("")));
    // Hidden, not just emptied, when there is no message, so the layout keeps no space for it and
    // the height worked out below shrinks again.
    failure->setVisible(model_->reviewMessage().has_value());
    auto* submit = sheet->findChild<PlatformButton*>(QStringLiteral("review-submit"));
    submit->setEnabled(model_->canSubmitReview());
    submit->setBusy(model_->reviewBusy());
    submit->setText(model_->reviewBusy() ? QString() : QStringLiteral("Submit review"));
    submit->updateGeometry();
    // Applies the text and visibility changes to the layout now instead of at the next event, so
    // the height is measured from the current content.
    sheet->layout()->activate();
    // As tall as its content at its fixed width: a long failure wraps onto the lines it needs
    // instead of being squeezed.
    QLayout* layout = sheet->layout();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                   : layout->totalSizeHint().height();
    // The minimum is set before the resize because a dialog can't become smaller than its old
    // minimum. When a failure message goes away, the lower minimum is what lets the sheet shrink
    // back.
    sheet->setMinimumHeight(height);
    if (sheet->height() != height) sheet->resize(sheet->width(), height);
}

}  // namespace kelvra
