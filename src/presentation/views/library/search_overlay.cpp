/*
 * Builds the concept search panel and its result rows as a view over the overlay state of the
 * sidebar view model. Edits in the field, the flagged checkbox and the arrow keys go to the model.
 * The model's overlayChanged signal then leads to refresh(), which reads the state back and sets
 * the widgets from it, so no input handler here changes the results display directly. Choosing a
 * hit and closing leave through the two callbacks given to the constructor. The rows are plain
 * buttons that never take the keyboard, so their selected look and accessibility state are pushed
 * in by refresh().
 */
#include "presentation/views/library/search_overlay.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_check_box.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "shared/text.h"

namespace kelvra {
namespace {

constexpr int kPadding = 12;
constexpr int kSpacing = 12;
constexpr int kCornerRadius = 12;
constexpr int kResultRowRadius = 8;
// The row paddings and the line gap are used by both sizeHint() and paintEvent() of the row; the
// two must keep using the same values or the path line gets clipped.
constexpr int kRowVertical = 12;
constexpr int kRowHorizontal = 16;
constexpr int kRowLineGap = 2;

// A small turning arc beside "Searching…"; still under reduce motion.
class ActivitySpinner : public QWidget {
public:
    // The design callback goes through restart(), so the timer is checked again against the reduce
    // motion setting as well as against visibility.
    ActivitySpinner(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setFixedSize(14, 14);
        timer_.setInterval(60);
        connect(&timer_, &QTimer::timeout, this, [this] {
            // Twelve steps of 30 degrees make a full turn, at 60 ms each about 720 ms. The modulo
            // keeps the angle between 0 and 330.
            angle_ = (angle_ + 30) % 360;
            update();
        });
        followDesignEnvironment(design_, this, [this] { restart(); });
    }

protected:
    void showEvent(QShowEvent*) override { restart(); }
    // A hidden spinner needs no repaints; showEvent() starts the timer again.
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The pen is 2 wide and centred on the outline, so 1 of it falls outside; an inset of 1.5
        // keeps the whole stroke and its soft edge inside the 14 by 14 widget.
        const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(withOpacity(design_.theme().textTertiary, 0.35), 2));
        p.drawEllipse(r);
        p.setPen(QPen(design_.theme().textSecondary, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock.
        // Subtracting from 90 starts at the top and turns clockwise as the angle grows, and the
        // negative span also runs clockwise. At angle 30 the start is 60 * 16 = 960 and the span
        // -1600, which is 100 degrees.
        p.drawArc(r, (90 - angle_) * 16, -100 * 16);
    }

private:
    void restart() {
        if (isVisible() && !design_.accessibility().reduceMotion()) {
            timer_.start();
        } else {
            timer_.stop();
        }
    }
    const DesignEnvironment& design_;
    QTimer timer_;
    int angle_ = 0;
};

// The search field's box: the magnifying glass and the plain field on the input colour.
class FieldBox : public QWidget {
public:
    FieldBox(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        // The half pixel inset puts the 1 wide border on pixel centres, so it stays sharp and is
        // not cut at the widget's edge.
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(box, design_.theme().inputBackground);
        // focusWidget() names the child that last asked for focus, even when the keyboard is
        // elsewhere now, so hasFocus() must confirm it. The repaint on a focus change comes from
        // SearchOverlay::eventFilter().
        const bool focused = focusWidget() && isAncestorOf(focusWidget()) && focusWidget()->hasFocus();
        p.setPen(QPen(focused ? design_.theme().accentBlue : design_.theme().borderDefault, 1));
        p.drawPath(box);
    }

private:
    const DesignEnvironment& design_;
};

// Presents a row as a button to assistive technology. It reads the row at each call and keeps no
// copy, so name and selection follow the row's current state.
class ResultRowAccessible : public QAccessibleWidget {
public:
    explicit ResultRowAccessible(SearchResultRow* row) : QAccessibleWidget(row, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return QString::fromStdString(row()->result().title) + QStringLiteral(", ") +
                   QString::fromStdString(row()->result().breadcrumb);
        if (t == QAccessible::Description) return QString::fromLatin1(SearchResultRow::kHint);
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        // Selection is reported from the row's own flag, because the keyboard focus stays in the
        // search field and the base class state would not show which hit is chosen.
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->isFocusedRow();
        return s;
    }

private:
    // The cast holds because the constructor accepts nothing but a SearchResultRow.
    SearchResultRow* row() const { return static_cast<SearchResultRow*>(widget()); }
};

// Qt offers objects of other classes to an installed factory too; returning null for them leaves
// them to the other factories.
QAccessibleInterface* resultRowFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<SearchResultRow*>(object)) return new ResultRowAccessible(row);
    return nullptr;
}

}  // namespace

// The result is taken by value and moved in, so the row owns its hit and does not depend on the
// model's list. Opacity starts at 1: a row is fully visible unless fadeIn() is called.
SearchResultRow::SearchResultRow(const DesignEnvironment& design, SearchResult result, QWidget* parent)
    : QAbstractButton(parent),
      design_(design),
      result_(std::move(result)),
      highlight_(new AnimatedValue(design, this)),
      opacity_(new AnimatedValue(design, this, 1)) {
    // A static local runs its initialiser once per process, so the factory is installed with the
    // first row and not again for each later one.
    static const bool installed = [] {
        QAccessible::installFactory(resultRowFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("search-result-row"));
    setAccessibleName(QString::fromStdString(result_.title) + QStringLiteral(", ") +
                      QString::fromStdString(result_.breadcrumb));
    setAccessibleDescription(QString::fromLatin1(kHint));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);  // the field keeps the keyboard; the arrows move the selection
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row's height comes from the design fonts, so a design change needs a new layout pass as
    // well as a repaint.
    followDesignEnvironment(design_, this, [this] {
        updateGeometry();
        update();
    });
}

static const Animation& rowHighlightAnimation() {
    static const Animation token{Animation::Curve::easeInOut, 0.1};
    return token;
}

void SearchResultRow::setFocusedRow(bool focused) {
    // refresh() calls this for every row at each overlay change; returning early keeps unchanged
    // rows from sending accessibility events and restarting their animation.
    if (focused == focused_) return;
    focused_ = focused;
    // A row that loses the selection while the pointer is on it stays highlighted: focused false
    // and hovered true still give the target 1.
    highlight_->animateTo(focused_ || hovered_ ? 1 : 0, rowHighlightAnimation());
    // The state in this event marks which flags changed, not their new values. The new value is
    // read through ResultRowAccessible::state(), so focused_ has to be set before the event is
    // sent.
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

void SearchResultRow::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    highlight_->animateTo(1, rowHighlightAnimation());
    QAbstractButton::enterEvent(e);
}

void SearchResultRow::leaveEvent(QEvent* e) {
    hovered_ = false;
    // When the pointer leaves, the highlight fades out only if the row is not the keyboard
    // selection.
    highlight_->animateTo(focused_ ? 1 : 0, rowHighlightAnimation());
    QAbstractButton::leaveEvent(e);
}

void SearchResultRow::fadeIn(int delayMs) {
    static const Animation fade{Animation::Curve::easeOut, 0.18};
    if (!design_.animation(fade)) return;  // full opacity at once under reduce motion
    // Set before the delay starts, so the row stays invisible while it waits for its turn.
    opacity_->setValue(0);
    // With the row as context object, the timer's callback is dropped if the row is deleted before
    // the delay ends.
    QTimer::singleShot(delayMs, this, [this] { opacity_->animateTo(1, fade); });
}

qreal SearchResultRow::opacity() const {
    return opacity_->value();
}

// The height is both paddings, both font heights and the gap: with fonts 20 and 14 high it is 24 +
// 20 + 2 + 14 = 60. The width does not depend on the text, since long text is elided and must not
// widen the list.
QSize SearchResultRow::sizeHint() const {
    const QFontMetrics title(design_.font(TypographyToken::title3));
    const QFontMetrics path(design_.font(TypographyToken::caption));
    return QSize(2 * kRowHorizontal + 80, 2 * kRowVertical + title.height() + kRowLineGap + path.height());
}

// The width may shrink to the paddings alone, 32, but the height is kept so that both lines always
// fit.
QSize SearchResultRow::minimumSizeHint() const {
    return QSize(2 * kRowHorizontal, sizeHint().height());
}

void SearchResultRow::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The opacity applies to everything drawn after it, so highlight and text fade in together.
    p.setOpacity(opacity_->value());
    if (highlight_->value() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kResultRowRadius, kResultRowRadius);
        p.fillPath(shape, withOpacity(t.activeBackground, highlight_->value()));
    }
    const QFont titleFont = design_.font(TypographyToken::title3);
    const QFont pathFont = design_.font(TypographyToken::caption);
    const QFontMetrics tm(titleFont), pm(pathFont);
    // A row narrower than its two paddings would give a negative width, so it is held at 0.
    const int textWidth = std::max(0, width() - 2 * kRowHorizontal);
    p.setFont(titleFont);
    p.setPen(t.textPrimary);
    p.drawText(QRect(kRowHorizontal, kRowVertical, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(QString::fromStdString(result_.title), Qt::ElideRight, textWidth));
    p.setFont(pathFont);
    p.setPen(t.textSecondary);
    p.drawText(QRect(kRowHorizontal, kRowVertical + tm.height() + kRowLineGap, textWidth, pm.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               pm.elidedText(QString::fromStdString(result_.breadcrumb), Qt::ElideRight, textWidth));
}

// The child widgets are created without a parent and get one when they are added to a layout or
// scroll area below. rowsLayout_ stays null until the list is built, so refresh() can only run at
// the end of this constructor.
SearchOverlay::SearchOverlay(const DesignEnvironment& design, SidebarViewModel& model,
                             std::function<void(const SearchResult&)> onSelect, std::function<void()> onClose,
                             QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(model),
      onSelect_(std::move(onSelect)),
      onClose_(std::move(onClose)),
      field_(new QLineEdit),
      loading_(new QWidget),
      empty_(new ThemedLabel(design, QString(), TypographyToken::caption, &SVTheme::textSecondary)),
      unsearched_(new ThemedLabel(design, QString(), TypographyToken::caption, &SVTheme::textSecondary)),
      results_(new QScrollArea),
      count_(new ThemedLabel(design, QString(), TypographyToken::micro, &SVTheme::textTertiary)),
      rowsLayout_(nullptr),
      flagged_(new ThemedCheckBox(
          design, QString::fromLatin1(kShowFlaggedText),
          [&design] { return Typography::system(11 * design.accessibility().textScale()); },
          &SVTheme::textSecondary)) {
    setObjectName(QStringLiteral("search-overlay"));
    setAccessibleName(QStringLiteral("Search concepts"));
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    // The corners outside the rounded shape are left unpainted, so the panel must not claim to
    // cover its whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);

    // Header: the close button and the field's box.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* close = new SVButton(design_, QStringLiteral("chevron.backward"), QStringLiteral("Close search"),
                               SVButton::Style::icon, [this] {
                                   // Calling an empty std::function throws, so both callbacks are
                                   // tested before each call.
                                   if (onClose_) onClose_();
                               });
    close->setObjectName(QStringLiteral("search-close"));
    close->setToolTip(QStringLiteral("Close search"));
    header->addWidget(close);
    auto* box = new FieldBox(design_, this);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 6, 8, 6);
    boxRow->setSpacing(8);
    auto* glass = new SymbolView(design_, QStringLiteral("magnifyingglass"), 12, &SVTheme::textTertiary);
    boxRow->addWidget(glass);
    field_->setObjectName(QStringLiteral("search-field"));
    field_->setAccessibleName(QStringLiteral("Search concepts"));
    field_->setPlaceholderText(QString::fromUtf8(kPlaceholder));
    field_->setFrame(false);
    {
        // The box draws the field's background.
        QPalette pal = field_->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        field_->setPalette(pal);
    }
    // The box already shows focus with its accent border, so the native macOS ring is turned off.
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    svFont(design_, field_, TypographyToken::body);
    // The filter sees keys before the field does, which lets Escape, Return and the vertical
    // arrows act on the panel while the user types.
    field_->installEventFilter(this);
    boxRow->addWidget(field_, 1);
    header->addWidget(box, 1);
    column->addLayout(header);

    // The loading row.
    loading_->setObjectName(QStringLiteral("search-loading"));
    auto* loadingRow = new QHBoxLayout(loading_);
    loadingRow->setContentsMargins(16, 0, 16, 0);
    loadingRow->setSpacing(8);
    loadingRow->addWidget(new ActivitySpinner(design_, loading_));
    auto* searching = new ThemedLabel(design_, QString::fromUtf8(kSearchingText), TypographyToken::caption,
                                      &SVTheme::textSecondary, loading_);
    searching->setObjectName(QStringLiteral("search-loading-text"));
    loadingRow->addWidget(searching, 1);
    column->addWidget(loading_);

    // The empty-state line.
    empty_->setObjectName(QStringLiteral("search-empty"));
    empty_->setWordWrap(true);
    empty_->setContentsMargins(16, 8, 16, 0);
    column->addWidget(empty_);

    // What the size limit left out of the search.
    unsearched_->setObjectName(QStringLiteral("search-unsearched"));
    unsearched_->setWordWrap(true);
    unsearched_->setContentsMargins(16, 4, 16, 4);
    column->addWidget(unsearched_);

    // The hits, headed by their count.
    results_->setObjectName(QStringLiteral("search-results"));
    results_->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the viewport, so rows elide their text instead of needing the
    // horizontal scroll bar, which is off.
    results_->setWidgetResizable(true);
    results_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    results_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    rowsLayout_ = new QVBoxLayout(list);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    count_->setObjectName(QStringLiteral("search-count"));
    count_->setContentsMargins(16, 0, 16, 4);
    rowsLayout_->addWidget(count_);
    // The stretch stays last and keeps a short list at the top; rebuildRows() inserts the rows
    // between the count line and this stretch.
    rowsLayout_->addStretch(1);
    results_->setWidget(list);
    results_->viewport()->setAutoFillBackground(false);
    column->addWidget(results_, 1);
    // When the results are hidden, this spacer takes the free height and keeps the footer at the
    // bottom. While they are visible their stretch of 1 takes it all.
    column->addStretch(0);

    // Footer: "Show flagged" at the trailing edge.
    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    flagged_->setObjectName(QStringLiteral("search-show-flagged"));
    // Only Tab focuses the checkbox, so a click on it leaves the keyboard in the search field.
    flagged_->setFocusPolicy(Qt::TabFocus);
    // The model decides: the box's own new value is not used.
    connect(flagged_, &QCheckBox::clicked, this, [this] { model_.toggleShowFlagged(); });
    footer->addWidget(flagged_);
    column->addLayout(footer);

    // textEdited is sent for the user's edits but not for setText(), so the text that refresh()
    // writes into the field does not come back to the model as a new query.
    connect(field_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_.updateQuery(text.toStdString()); });
    connect(&model_, &SidebarViewModel::overlayChanged, this, [this] { refresh(); });
    followDesignEnvironment(design_, this, [this] { update(); });
    // The model may already hold a query and hits when the panel is created, so the first state is
    // read without waiting for a signal.
    refresh();
}

// Chooses between "too short" and "nothing found" by the trimmed length. For two spaces, "ab" and
// one space, begin stops at 2 and end at 4, which leaves "ab"; a query of blanks alone leaves
// nothing.
QString SearchOverlay::emptyTextFor(const QString& query) {
    // Blanks (spaces and tabs, not line breaks) at both ends do not count.
    qsizetype begin = 0, end = query.size();
    while (begin < end && (query[begin] == QLatin1Char(' ') || query[begin] == QLatin1Char('\t'))) ++begin;
    while (end > begin && (query[end - 1] == QLatin1Char(' ') || query[end - 1] == QLatin1Char('\t'))) --end;
    const std::string rest = query.mid(begin, end - begin).toStdString();
    // The length is taken from graphemeCount() and not from the string's size, which would count
    // UTF-16 units.
    if (text::graphemeCount(rest) >= SidebarViewModel::kMinQueryLength)
        return QString::fromLatin1(kNoResultsText);
    return QString::fromLatin1(kTooShortText).arg(SidebarViewModel::kMinQueryLength);
}

QString SearchOverlay::unsearchedTextFor(std::int64_t unsearched) {
    // Counts in plain digits, never grouped, as the app's other summaries write them.
    const QString limit = QString::number(SearchGraphUseCase::kNodesPerBoard);
    if (unsearched <= 0) return {};
    if (unsearched == 1) return QString::fromLatin1(kUnsearchedOneText).arg(limit);
    // Passing both values in one arg() call fills the two places in a single pass. A count of 250
    // gives "250 concepts in maps over the" followed by the limit.
    return QString::fromLatin1(kUnsearchedText).arg(QString::number(unsearched), limit);
}

QString SearchOverlay::unsearchedText() const {
    // isHidden() looks at the line's own flag. isVisible() would also be false while the whole
    // panel is not shown yet, and the text would wrongly be reported as empty.
    return unsearched_->isHidden() ? QString() : unsearched_->text();
}

QString SearchOverlay::emptyText() const {
    return empty_->text();
}

QString SearchOverlay::countText() const {
    return count_->text();
}

// Brings every widget in line with the model's overlay state, whatever part of it changed. The
// rows must be rebuilt before the selection is applied, since the selected index refers to the
// current results.
void SearchOverlay::refresh() {
    const SearchOverlayState& o = model_.overlay();
    const QString query = QString::fromStdString(o.query);
    // setText() moves the cursor to the end and clears the undo history, so the field is left
    // alone when it already holds the query, as it does while the user types.
    if (field_->text() != query) field_->setText(query);
    // setChecked() does not emit clicked, so this does not toggle the model again.
    flagged_->setChecked(o.showFlagged);
    // A running search takes precedence: hits still in the state are not shown until isSearching
    // is off.
    if (o.isSearching) {
        content_ = Content::loading;
    } else if (o.results.empty()) {
        content_ = Content::empty;
    } else {
        content_ = Content::results;
    }
    // With moreMayCome set, the loading row stays next to early hits or next to the "so far" line.
    loading_->setVisible(content_ == Content::loading || o.moreMayCome);
    empty_->setVisible(content_ == Content::empty);
    results_->setVisible(content_ == Content::results);
    empty_->setText(o.moreMayCome ? QString::fromUtf8(kNoResultsSoFarText) : emptyTextFor(query));
    unsearched_->setText(unsearchedTextFor(o.unsearched));
    unsearched_->setVisible(content_ != Content::loading && o.unsearched > 0);
    // Moving the selection also arrives here but leaves the results equal, so the rows and their
    // running animations survive it.
    if (o.results != shown_) rebuildRows();
    count_->setText(QString::number(o.results.size()) + QStringLiteral(" found"));
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setFocusedRow(o.selectedIndex && *o.selectedIndex == static_cast<int>(i));
    // No selection, or an index past the last row, causes no scrolling. The zero margins scroll no
    // further than needed to show the row.
    if (o.selectedIndex && *o.selectedIndex < static_cast<int>(rows_.size()))
        results_->ensureWidgetVisible(rows_[static_cast<std::size_t>(*o.selectedIndex)], 0, 0);
}

void SearchOverlay::rebuildRows() {
    // This copy is what refresh() compares with the next results to decide on a rebuild.
    shown_ = model_.overlay().results;
    for (SearchResultRow* row : rows_) {
        rowsLayout_->removeWidget(row);
        // Deletion waits for the event loop, because a rebuild may be started from within a click
        // handler of one of these rows. Until then the old row is still a child of the list, so it
        // is also hidden.
        row->deleteLater();
        row->hide();
    }
    rows_.clear();
    int position = 1;  // after the count line
    for (const SearchResult& hit : shown_) {
        auto* row = new SearchResultRow(design_, hit);
        // The hit is captured by copy, so a click delivers the result this row shows even after
        // shown_ has been replaced.
        connect(row, &QAbstractButton::clicked, this, [this, hit] {
            if (onSelect_) onSelect_(hit);
        });
        rowsLayout_->insertWidget(position++, row);
        rows_.push_back(row);
    }
}

void SearchOverlay::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Takes the keyboard each time the panel is shown, so typing can start at once.
    field_->setFocus(Qt::OtherFocusReason);
    // The staggered entrance runs for the first showing only. Row i waits i * 50 ms, so the fourth
    // row starts after 150 ms.
    if (!appeared_) {
        appeared_ = true;
        // Rows already there fade in one after another; later ones show at once.
        for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->fadeIn(static_cast<int>(i) * 50);
    }
}

void SearchOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
    p.fillPath(shape, design_.theme().sidebarBackground);
    p.setPen(QPen(design_.theme().borderDefault, 1));
    p.drawPath(shape);
}

// Returns true when the key is used up. Both the field's filter and keyPressEvent() rely on this
// to decide whether the key goes any further.
bool SearchOverlay::handleKey(int key) {
    switch (key) {
        case Qt::Key_Escape:
            if (onClose_) onClose_();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return is used up even with no hit selected, so it does not reach the field or the
            // parent widget.
            if (auto hit = model_.selectedResult(); hit && onSelect_) onSelect_(*hit);
            return true;
        case Qt::Key_Up:
            model_.moveSelection(-1);
            return true;
        case Qt::Key_Down:
            model_.moveSelection(+1);
            return true;
        default:
            return false;
    }
}

// Handles keys that reach the panel itself, for example when the focus is not in the field; keys
// it does not use go on to the base class.
void SearchOverlay::keyPressEvent(QKeyEvent* e) {
    if (handleKey(e->key())) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool SearchOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        // Returning true keeps the key from the field. Other keys fall through and are edited
        // there as usual.
        if (handleKey(static_cast<QKeyEvent*>(event)->key())) return true;
    }
    // The box draws its border by the field's focus, so it must repaint when that changes.
    // update() only schedules the paint, and the event itself still reaches the field.
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        field_->parentWidget()->update();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvra
