/*
 * Shows a creator's profile as one of three stacked pages: loading, failure or scrollable content.
 * Showing the view starts the model, and its change signal leads to refresh(), which picks the
 * page and rebuilds the content. The header is built at once, while courses and reviews are added
 * in batches as the end of the built rows nears the visible part. That lazy building works on a
 * private copy of the profile and a single running count over both lists. Clicking a course title
 * asks the view model for an address and passes it to the opener.
 */
#include "presentation/views/market/creator_profile_view.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "domain/repositories/browser_address_policy.h"
#include "domain/repositories/url_opener.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/market/creator_profile_view_model.h"
#include "presentation/views/components/letter_disc.h"
#include "presentation/views/components/rounded_card.h"
#include "presentation/views/qt_text.h"

namespace kelvra {

namespace {

using qt_text::q;

// Plain text in one text style and a colour worked out from the theme (redone when it changes).
class ToneText final : public QLabel {
public:
    using Tone = std::function<QColor(const SVTheme&)>;
    // The plain text format shows markup in names or comments literally instead of rendering it.
    // `design` is captured by reference for later theme changes, so it must outlive the label.
    ToneText(const DesignEnvironment& design, TypographyToken token, Tone tone, const QString& name,
             const QString& text, QWidget* parent)
        : QLabel(parent), tone_(std::move(tone)) {
        setObjectName(name);
        setTextFormat(Qt::PlainText);
        setText(text);
        followDesignEnvironment(design, this, [this, &design, token] {
            setFont(design.font(token));
            QPalette p = palette();
            p.setColor(QPalette::WindowText, tone_(design.theme()));
            setPalette(p);
        });
    }

private:
    Tone tone_;
};

// Turns a pointer to a theme member into a tone function, so plain theme colours and computed ones
// go through the same constructor.
ToneText::Tone themed(ThemeColor color) {
    return [color](const SVTheme& t) { return t.*color; };
}
// The yellow of ratings and stars, as dark as small text needs on the row fill.
QColor starYellow(const SVTheme& t) {
    return legibleOn(t.warningYellow, t.inputBackground);
}
// The header's rating sits on the page and not on a card, so the same yellow is adjusted against
// the page background instead.
QColor starYellowOnPage(const SVTheme& t) {
    return legibleOn(t.warningYellow, t.sidebarBackground);
}
QColor courseBlue(const SVTheme& t) {
    return legibleOn(t.accentBlue, t.inputBackground);
}

// Hands back the same label so it can wrap a constructor call in place. The text is replaced by
// its breakableText() form, so text() need not equal the string passed in.
ToneText* wrapping(ToneText* label) {
    label->setWordWrap(true);
    label->setText(breakableText(label->text()));
    return label;
}

// A course title that opens the course's page: the title on one line (cut with "…" when the row
// is narrower) and the "arrow.up.right" symbol 4 points after it.
class CourseLink final : public QAbstractButton {
public:
    CourseLink(const DesignEnvironment& design, const QString& title, QWidget* parent)
        : QAbstractButton(parent), design_(design) {
        setObjectName(QStringLiteral("creator-profile-course-link"));
        setText(title);
        // The accessible name carries the full title even when the painted one is cut.
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        followDesignEnvironment(design_, this, [this] {
            setFont(design_.font(TypographyToken::body));
            updateGeometry();
            update();
        });
    }

    // The title counts for at most 4000, so a huge one cannot ask for an extreme width. A title
    // 200 wide gives 200 + 9 + 4 + 8 = 221, one of 9000 gives 4021. The 8 is the 4 of inset on
    // both sides in paintEvent().
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {std::min(fm.horizontalAdvance(text()), 4000) + kArrow + 4 + 8, fm.height() + 4};
    }
    // Far below the preferred width, so a narrow row can squeeze the link and cut its title. The
    // font's height serves as a rough width for the little text that remains.
    QSize minimumSizeHint() const override {
        return {kArrow + 4 + 8 + QFontMetrics(font()).height(), sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const SVTheme& t = design_.theme();
        const QRect inner = rect().adjusted(4, 2, -4, -2);
        const QFontMetrics fm(font());
        // This reverses the sum in sizeHint(): a link 221 wide has 213 inside the insets and 213 -
        // 4 - 9 = 200 for the title, which then fits uncut. Below zero it is held at 0.
        const int room = std::max(0, inner.width() - 4 - kArrow);
        const QString shown = fm.elidedText(text(), Qt::ElideRight, room);
        QFont f = font();
        f.setUnderline(underMouse());
        p.setFont(f);
        p.setPen(isDown() ? t.textSecondary : t.textPrimary);
        p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, shown);
        // Measured from the text actually shown, so the arrow follows a cut title directly.
        const int x = inner.left() + fm.horizontalAdvance(shown) + 4;
        p.drawPixmap(
            QPoint(x, inner.center().y() - kArrow / 2),
            SymbolIcon::pixmap(QStringLiteral("arrow.up.right"), kArrow, t.accentBlue, devicePixelRatioF()));
        if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4, t);
    }

private:
    static constexpr int kArrow = 9;
    const DesignEnvironment& design_;
};

// The items are created without a parent; adding them to the column makes the page own them. Equal
// stretches above and below hold the group in the middle.
QWidget* centred(QWidget* parent, std::initializer_list<QWidget*> items, int spacing) {
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(spacing);
    column->addStretch(1);
    for (QWidget* w : items) column->addWidget(w, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

}  // namespace

CreatorProfileView::CreatorProfileView(const DesignEnvironment& design, CreatorProfileViewModel& model,
                                       std::shared_ptr<UrlOpener> opener,
                                       std::shared_ptr<const BrowserAddressPolicy> addresses,
                                       std::string websiteBase, QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(model),
      opener_(std::move(opener)),
      addresses_(std::move(addresses)),
      websiteBase_(std::move(websiteBase)) {
    setObjectName(QStringLiteral("creator-profile-view"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    states_ = new QStackedLayout(this);

    auto* spinner = new ActivitySpinner(design_, 32);
    auto* loadingText = new ThemedLabel(design_, QStringLiteral("Loading profile…"),
                                        TypographyToken::bodySecondary, &SVTheme::textSecondary);
    loadingText->setObjectName(QStringLiteral("creator-profile-loading-text"));
    loading_ = centred(this, {spinner, loadingText}, 8);
    loading_->setObjectName(QStringLiteral("creator-profile-loading"));

    auto* symbol = new SymbolView(design_, QStringLiteral("person.crop.circle.badge.exclamationmark"), 36,
                                  &SVTheme::textSecondary);
    auto* failureText = new ThemedLabel(design_, QStringLiteral("Couldn't load this profile."),
                                        TypographyToken::bodySecondary, &SVTheme::textSecondary);
    failureText->setObjectName(QStringLiteral("creator-profile-failure-text"));
    failure_ = centred(this, {symbol, failureText}, 12);
    failure_->setObjectName(QStringLiteral("creator-profile-failed"));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("creator-profile-scroll"));
    // The page follows the viewport's width, which lets labels wrap and allows the horizontal
    // scroll bar to be off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    states_->addWidget(loading_);
    states_->addWidget(failure_);
    states_->addWidget(scroll_);
    // More rows once the end of what is built comes into view.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildMoreRows(); });
    // The range signal is needed besides the value signal. When the first batch does not fill the
    // viewport there is nothing to scroll, and only the range change after layout can ask for more
    // rows.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { buildMoreRows(); });

    connect(&model_, &CreatorProfileViewModel::changed, this, [this] { refresh(); });
    // The model may already hold a profile or a failure, for which no further change signal would
    // come.
    refresh();
}

CreatorProfileView::~CreatorProfileView() = default;

// setMinimumSize() does not alter this hint. Code that sizes a window by the hint, as
// SingleWindows::open() does, would otherwise go below the view's minimum.
QSize CreatorProfileView::minimumSizeHint() const {
    return QWidget::minimumSizeHint().expandedTo(QSize(kMinimumWidth, kMinimumHeight));
}

// Loading begins with showing and not with construction. A later show calls start() again.
void CreatorProfileView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.start();
}

void CreatorProfileView::refresh() {
    // A profile takes precedence over a failure: as long as the model has one it is shown, even if
    // failed() is true.
    const auto& profile = model_.profile();
    if (profile) {
        buildContent(*profile);
        states_->setCurrentWidget(scroll_);
    } else {
        // The old page remains in the scroll area behind the other states. Dropping the copy makes
        // buildMoreRows() return early, so no rows are added to it.
        shown_.reset();
        states_->setCurrentWidget(model_.failed() ? failure_ : loading_);
    }
}

void CreatorProfileView::buildContent(const CreatorProfile& profile) {
    // Rows are built later, on scrolling, when the model may hold something else. The copy keeps
    // lists and count consistent until the next rebuild.
    shown_ = std::make_unique<CreatorProfile>(profile);
    // Counts courses and reviews together, so a model change starts again from the first batch.
    built_ = 0;
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("creator-profile-content"));
    column_ = new QVBoxLayout(page);
    column_->setContentsMargins(20, 20, 20, 20);
    column_->setSpacing(16);

    // Header
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* avatar =
        new LetterDisc(design_, 56, 22, q(CreatorProfileViewModel::avatarLetter(profile.displayName)), page);
    avatar->setObjectName(QStringLiteral("creator-profile-avatar"));
    header->addWidget(avatar);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(
        wrapping(new ToneText(design_, TypographyToken::title3, themed(&SVTheme::textPrimary),
                              QStringLiteral("creator-profile-name"), q(profile.displayName), page)));
    // No rating line means the fallback text in the secondary colour. The explicit Tone gives both
    // branches of the conditional the same type.
    const auto rating = CreatorProfileViewModel::ratingLine(profile.avgRating, profile.reviewCount);
    names->addWidget(new ToneText(design_, TypographyToken::caption,
                                  rating ? ToneText::Tone(starYellowOnPage) : themed(&SVTheme::textSecondary),
                                  QStringLiteral("creator-profile-rating"),
                                  q(rating.value_or("No reviews yet")), page));
    header->addLayout(names, 1);
    column_->addLayout(header);

    if (profile.about && !profile.about->empty())
        column_->addWidget(
            wrapping(new ToneText(design_, TypographyToken::bodySecondary, themed(&SVTheme::textSecondary),
                                  QStringLiteral("creator-profile-about"), q(*profile.about), page)));
    // Holds short content at the top. It must stay the column's last item, because buildMoreRows()
    // inserts just before it.
    column_->addStretch(1);

    // takeWidget() gives up ownership, so the old page has to be deleted here; the scroll area
    // owns the new one. On the first build there is no old page, and deleting null does nothing.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(page);
    page_ = page;
    delete old;
    // Comes last because it needs both the copy and page_. With built_ at 0 it adds the first
    // batch regardless of the scroll position.
    buildMoreRows();
}

void CreatorProfileView::buildMoreRows() {
    // Inserting rows can move the scroll bar, whose signals call this method again. `filling_`
    // turns such nested calls away, which would otherwise insert rows at a stale position.
    if (!shown_ || !page_ || filling_) return;
    // An absent list counts as empty. With 3 courses and 5 reviews, built_ values 0 to 2 are
    // courses and 3 to 7 are reviews 0 to 4.
    const std::size_t courses = shown_->courses ? shown_->courses->size() : 0;
    const std::size_t reviews = shown_->recentReviews ? shown_->recentReviews->size() : 0;
    if (built_ >= courses + reviews) return;
    // Only when what is built ends within a screen of the visible part.
    QScrollBar* bar = scroll_->verticalScrollBar();
    // With a maximum of 2000 and a viewport 400 high, the value 1500 leaves 500 below and nothing
    // is built; at 1600 exactly 400 remain and the next batch follows.
    if (built_ > 0 && bar->maximum() - bar->value() > scroll_->viewport()->height()) return;
    filling_ = true;
    const std::size_t end = std::min(courses + reviews, built_ + kRowBatch);
    // Rows go before the closing stretch.
    int at = column_->count() - 1;
    // `at` moves on with every insertion, headings included, so rows keep their order ahead of the
    // stretch.
    for (; built_ < end; ++built_) {
        if (built_ < courses) {
            // The heading comes with its first row, so an empty list gets none. Its number is the
            // full count of courses, not of those built so far.
            if (built_ == 0) {
                column_->insertWidget(
                    at++, new ToneText(design_, TypographyToken::title2, themed(&SVTheme::textPrimary),
                                       QStringLiteral("creator-profile-courses-heading"),
                                       QStringLiteral("Courses (%1)").arg(courses), page_));
            }
            column_->insertWidget(at++, courseRow((*shown_->courses)[built_], page_));
        } else {
            const std::size_t i = built_ - courses;
            // The first review may fall in the same batch as the last courses or in a later one;
            // testing its own index covers both.
            if (i == 0) {
                column_->insertWidget(
                    at++, new ToneText(design_, TypographyToken::title2, themed(&SVTheme::textPrimary),
                                       QStringLiteral("creator-profile-reviews-heading"),
                                       QStringLiteral("Recent reviews"), page_));
            }
            column_->insertWidget(at++, reviewBox((*shown_->recentReviews)[i], page_));
        }
    }
    filling_ = false;
}

QWidget* CreatorProfileView::courseRow(const CreatorProfile::CourseItem& course, QWidget* parent) {
    auto* row = new RoundedCard(design_, QStringLiteral("creator-profile-course"), 8, parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(8);
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* link = new CourseLink(design_, q(course.title), row);
    // The id is copied because `course` refers into shown_, which the next refresh replaces.
    connect(link, &QAbstractButton::clicked, this, [this, id = course.id] { openCourse(id); });
    left->addWidget(link);
    if (course.category && !course.category->empty()) {
        auto* category =
            new ToneText(design_, TypographyToken::captionTertiary, themed(&SVTheme::textTertiary),
                         QStringLiteral("creator-profile-course-category"), q(*course.category), row);
        category->setContentsMargins(4, 0, 0, 0);  // under the title, inside the link's focus ring
        left->addWidget(category);
    }
    // The title side takes the spare width, which pushes rating and price to the right edge. Both
    // are optional, and the row simply ends earlier without them.
    line->addLayout(left, 1);
    if (const auto rating = CreatorProfileViewModel::courseRating(course))
        line->addWidget(new ToneText(design_, TypographyToken::caption, starYellow,
                                     QStringLiteral("creator-profile-course-rating"), q(*rating), row));
    if (const auto price = CreatorProfileViewModel::priceText(course.priceCents))
        line->addWidget(new ToneText(design_, TypographyToken::caption, themed(&SVTheme::textSecondary),
                                     QStringLiteral("creator-profile-course-price"), q(*price), row));
    return row;
}

QWidget* CreatorProfileView::reviewBox(const CreatorProfile::ReviewItem& review, QWidget* parent) {
    auto* box = new RoundedCard(design_, QStringLiteral("creator-profile-review"), 8, parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    // Both runs use the same star character and differ only in colour: counts of 4 and 1 give four
    // yellow stars and a pale one. A run of zero adds no label, so it leaves no stray spacing.
    const auto [filled, empty] = CreatorProfileViewModel::stars(review.rating);
    if (filled > 0)
        top->addWidget(new ToneText(design_, TypographyToken::caption, starYellow,
                                    QStringLiteral("creator-profile-review-stars"),
                                    QString(filled, QChar(0x2605)), box));
    if (empty > 0)
        top->addWidget(new ToneText(design_, TypographyToken::caption, themed(&SVTheme::textTertiary),
                                    QStringLiteral("creator-profile-review-empty-stars"),
                                    QString(empty, QChar(0x2605)), box));
    auto* name = new ToneText(design_, TypographyToken::caption, themed(&SVTheme::textSecondary),
                              QStringLiteral("creator-profile-review-name"),
                              q(CreatorProfileViewModel::reviewerName(review)), box);
    // Its own width is ignored, so a long name cannot widen the card; the stretch gives it
    // whatever the stars leave.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(name, 1);
    column->addLayout(top);
    if (review.courseTitle)
        column->addWidget(wrapping(new ToneText(design_, TypographyToken::micro, courseBlue,
                                                QStringLiteral("creator-profile-review-course"),
                                                q(*review.courseTitle), box)));
    if (review.comment)
        column->addWidget(wrapping(
            new ToneText(design_, TypographyToken::bodySecondary, themed(&SVTheme::textSecondary),
                         QStringLiteral("creator-profile-review-comment"), q(*review.comment), box)));
    return box;
}

// Opens nothing unless the policy and the opener were both supplied and the view model yields an
// address for this id. In the other cases the click has no effect and shows no message.
void CreatorProfileView::openCourse(const std::string& courseId) {
    if (!addresses_ || !opener_) return;
    const auto address = CreatorProfileViewModel::courseAddress(*addresses_, websiteBase_, courseId);
    if (!address) return;
    opener_->open(*address);
}

}  // namespace kelvra
