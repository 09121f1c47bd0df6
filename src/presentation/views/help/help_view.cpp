/*
 * Shows a list of help topics twice, as rows in a sidebar and as sections on one long scrolling
 * page, with a search field that narrows both. Text typed in the field reaches applyQuery(), which
 * shows or hides the row and section of each topic and updates the count and the "no match"
 * blocks; a click on a row reaches scrollToTopic(), which moves the page's scroll bar. topics_,
 * rows_ and sections_ are parallel: index i means the same topic in all three. The make methods
 * fill these and the other widget members, so they must run before anything that reads them.
 */
#include "presentation/views/help/help_view.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "presentation/design/accessibility_settings.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/qt_text.h"

namespace kelvra {

namespace {

const Animation kJump{Animation::Curve::easeInOut, 0.25};

using qt_text::q;

// The rounded field behind the search bar's symbol, text and clear button.
class SearchFrame : public QWidget {
public:
    explicit SearchFrame(const DesignEnvironment& design, QWidget* parent = nullptr)
        : QWidget(parent), design_(design) {
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const SVTheme& t = design_.theme();
        paintFramedRoundedRect(p, QRectF(rect()), 8, t.inputBackground, t.borderDefault);
    }

private:
    const DesignEnvironment& design_;
};

// A symbol-only button drawn in a theme colour, with the focus ring when focused.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(const DesignEnvironment& design, const QString& symbol, int size, QWidget* parent = nullptr)
        : QAbstractButton(parent), design_(design), symbol_(symbol), size_(size) {
        setCursor(Qt::PointingHandCursor);
        // Reachable with Tab but not focused by a click, so clearing the query with the mouse
        // leaves the keyboard in the search field.
        setFocusPolicy(Qt::TabFocus);
        followDesignEnvironment(design_, this, [this] { update(); });
    }
    // Two pixels more than the symbol on each side: a 12-pixel symbol gives a 16 by 16 button,
    // with the symbol drawn at offset 2.
    QSize sizeHint() const override { return QSize(size_ + 4, size_ + 4); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The device pixel ratio yields a denser pixmap on high-resolution screens, while the
        // target rectangle keeps the size in logical pixels.
        const QPixmap pm =
            SymbolIcon::pixmap(symbol_, size_, design_.theme().textTertiary, devicePixelRatioF());
        p.drawPixmap(QRect(QPoint((width() - size_) / 2, (height() - size_) / 2), QSize(size_, size_)), pm);
        if (hasFocus()) paintFocusRing(p, QRectF(rect()), height() / 2.0, design_.theme());
    }

private:
    const DesignEnvironment& design_;
    QString symbol_;
    int size_;
};

// One sidebar row: the topic's symbol and title on one line over a soft rounded background.
class TopicRow : public QAbstractButton {
public:
    TopicRow(const DesignEnvironment& design, const HelpTopic& topic, QWidget* parent = nullptr)
        : QAbstractButton(parent), design_(design), icon_(q(topic.icon)) {
        setText(q(topic.title));
        setAccessibleName(text());
        // The title can be cut short when painted, so the tooltip carries it whole.
        setToolTip(text());
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        svFont(design_, this, TypographyToken::body);
        // The size hint is computed from the font, so a changed text scale needs updateGeometry()
        // and not just a repaint.
        followDesignEnvironment(design_, this, [this] {
            updateGeometry();
            update();
        });
    }
    QSize sizeHint() const override {
        return QSize(widthFor(font(), text()), QFontMetrics(font()).height() + kPadV * 2);
    }
    // The width a row needs to show `title` whole in `font`.
    static int widthFor(const QFont& font, const QString& title) {
        const QFontMetrics fm(font);
        return kPadH * 2 + fm.ascent() + kGap + fm.horizontalAdvance(title);
    }
    // Only the symbol and the padding are required, so a narrow column shortens the title instead
    // of being forced wider.
    QSize minimumSizeHint() const override { return QSize(kPadH * 2 + iconSize(), sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const SVTheme& t = design_.theme();
        QColor fill = t.hoverBackground;
        // Scales the theme's own alpha: a colour at 0.4 is drawn at 0.2 at rest and at its full
        // 0.4 while pressed.
        fill.setAlphaF(fill.alphaF() * (isDown() ? 1.0 : 0.5));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        p.fillPath(shape, fill);
        const int icon = iconSize();
        p.drawPixmap(QRect(kPadH, (height() - icon) / 2, icon, icon),
                     SymbolIcon::pixmap(icon_, icon, t.textPrimary, devicePixelRatioF()));
        // What is left after the padding on both sides, the symbol and the gap; elidedText() below
        // cuts the title to this width.
        const QRect textRect(kPadH + icon + kGap, 0, width() - kPadH * 2 - icon - kGap, height());
        p.setPen(t.textPrimary);
        p.setFont(font());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
        // Painted last so that the ring lies over the background and the text.
        if (hasFocus()) paintFocusRing(p, QRectF(rect()), 6, t);
    }

private:
    static constexpr int kPadH = 8;
    static constexpr int kPadV = 3;
    static constexpr int kGap = 6;
    // The symbol is as tall as the font's ascent and so grows with the text scale. widthFor() uses
    // the same measure.
    int iconSize() const { return QFontMetrics(font()).ascent(); }

    const DesignEnvironment& design_;
    QString icon_;
};

// A one-pixel vertical rule in the border colour.
class VerticalRule : public QWidget {
public:
    explicit VerticalRule(const DesignEnvironment& design) : design_(design) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), design_.theme().borderDefault); }

private:
    const DesignEnvironment& design_;
};

// Makes a label wrap and take the height its text needs at the width it is given; without
// height-for-width, a fixed vertical policy would hold it to the height of its size hint. Returns
// the same label, so the call can be nested inside addWidget().
QLabel* wrapping(QLabel* label) {
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// One topic in the content pane: heading, paragraphs, bullets.
QWidget* makeSection(const DesignEnvironment& design, const HelpTopic& topic) {
    // Created without a parent; the section becomes a child of the page when makeContent() adds it
    // to the page's layout.
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("help-section-") + q(topic.id));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(12);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(new SymbolView(design, q(topic.icon), 18, &SVTheme::textAccent), 0, Qt::AlignVCenter);
    heading->addWidget(wrapping(new ThemedLabel(design, q(topic.title), TypographyToken::title1,
                                                &SVTheme::textPrimary, nullptr, QFont::DemiBold)),
                       1, Qt::AlignVCenter);
    layout->addLayout(heading);

    for (const auto& paragraph : topic.paragraphs)
        layout->addWidget(
            wrapping(new ThemedLabel(design, q(paragraph), TypographyToken::body, &SVTheme::textPrimary)));

    if (!topic.bullets.empty()) {
        auto* bullets = new QVBoxLayout;
        bullets->setSpacing(8);
        for (const auto& bullet : topic.bullets) {
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            // Aligned to the top so that the mark stays beside the first line when the bullet's
            // text wraps.
            row->addWidget(new ThemedLabel(design, QStringLiteral("\u2022"), TypographyToken::body,
                                           &SVTheme::textAccent),
                           0, Qt::AlignTop);
            row->addWidget(
                wrapping(new ThemedLabel(design, q(bullet), TypographyToken::body, &SVTheme::textSecondary)),
                1, Qt::AlignTop);
            bullets->addLayout(row);
        }
        layout->addLayout(bullets);
    }
    return section;
}

}  // namespace

// topics_ is filled first because the sidebar and the content are built from it. The three make
// calls then create the widgets that sidebarWidth() and applyQuery() dereference, which is why the
// width callback, the textChanged connection and the first query come after them.
HelpView::HelpView(const DesignEnvironment& design, std::vector<HelpTopic> topics, QWidget* parent)
    : QWidget(parent), design_(design), topics_(std::move(topics)) {
    applyThemePalette(design_, this, &SVTheme::solvarineBackground);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeSearchBar());
    layout->addWidget(new Divider(design_));

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->addWidget(makeSidebar());
    row->addWidget(new VerticalRule(design_));
    row->addWidget(makeContent(), 1);
    layout->addLayout(row, 1);

    // The topic column is as wide as its longest title needs, at the current text scale.
    followDesignEnvironment(design_, this, [this] {
        sidebar_->setFixedWidth(sidebarWidth());
        updateGeometry();
    });

    // One animation object serves every jump, so scrollToTopic() can stop a running one before it
    // starts the next.
    scroll_ = new QPropertyAnimation(content_->verticalScrollBar(), "value", this);
    connect(field_, &QLineEdit::textChanged, this, &HelpView::applyQuery);
    // An empty query sets the starting state: all topics shown, and the count, the clear button
    // and both "no match" blocks hidden.
    applyQuery(QString());

    // Ctrl+F in this window goes to its own search, the query selected for a new one.
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setObjectName(QStringLiteral("help-find"));
    connect(find, &QShortcut::activated, this, [this] {
        field_->setFocus(Qt::ShortcutFocusReason);
        field_->selectAll();
    });
}

HelpView::~HelpView() = default;

// Measures all topics, including those a search has hidden, so the column keeps its width while
// the user types. A widest row of 180 with margins of 6 and 6 and a 14-pixel scroll bar gives 206,
// unless kSidebarWidth is larger. sidebar_ must already hold its widget and layout.
int HelpView::sidebarWidth() const {
    const QFont font = design_.font(TypographyToken::body);
    int widest = 0;
    for (const auto& topic : topics_) widest = std::max(widest, TopicRow::widthFor(font, q(topic.title)));
    // The rows' margins, and room for the scroll bar a large text scale may bring.
    const QMargins margins = sidebar_->widget()->layout()->contentsMargins();
    const int bar = sidebar_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, sidebar_);
    return std::max(kSidebarWidth, widest + margins.left() + margins.right() + bar);
}

QSize HelpView::sizeHint() const {
    // The default window of 780 × 620 at text scale 1: the content pane's share grows with the
    // text scale as the topic column does with its titles.
    const double grow = std::max(1.0, design_.accessibility().textScale());
    // The 1 is the width of the rule between the two panes.
    return QSize(sidebarWidth() + 1 + static_cast<int>(std::lround(kContentWidth * grow)),
                 static_cast<int>(std::lround(kDefaultHeight * grow)));
}

QWidget* HelpView::makeSearchBar() {
    auto* outer = new QWidget;
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(12, 8, 12, 8);
    auto* frame = new SearchFrame(design_);
    outerLayout->addWidget(frame);
    auto* bar = new QHBoxLayout(frame);
    bar->setContentsMargins(8, 6, 8, 6);
    bar->setSpacing(8);
    bar->addWidget(new SymbolView(design_, QStringLiteral("magnifyingglass"), 12, &SVTheme::textTertiary), 0,
                   Qt::AlignVCenter);

    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("help-search-field"));
    field_->setPlaceholderText(QStringLiteral("Search the help\u2026"));
    field_->setAccessibleName(QStringLiteral("Search the help"));
    // SearchFrame paints the outline and background around the symbol, the text and the button, so
    // the field drops its own frame.
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    svFont(design_, field_, TypographyToken::body);
    // A QLineEdit paints from its palette, so the theme's colours are written into it again at
    // each change of theme, the placeholder's included.
    followDesignEnvironment(design_, field_, [this] {
        QPalette p = field_->palette();
        const SVTheme& t = design_.theme();
        p.setColor(QPalette::Base, t.inputBackground);
        p.setColor(QPalette::Text, t.textPrimary);
        p.setColor(QPalette::PlaceholderText, t.textTertiary);
        field_->setPalette(p);
    });
    field_->installEventFilter(this);
    bar->addWidget(field_, 1);

    clear_ = new SymbolButton(design_, QStringLiteral("xmark.circle.fill"), 12);
    clear_->setObjectName(QStringLiteral("help-search-clear"));
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->setToolTip(QStringLiteral("Clear search"));
    // The button gets the filter too, so Escape clears the query while the keyboard is on the
    // button as well as in the field.
    clear_->installEventFilter(this);
    // Clearing the field emits textChanged, which runs applyQuery(); that brings the topics back
    // and hides this button.
    connect(clear_, &QAbstractButton::clicked, field_, &QLineEdit::clear);
    bar->addWidget(clear_, 0, Qt::AlignVCenter);
    return outer;
}

QWidget* HelpView::makeSidebar() {
    auto* sidebar = new QWidget;
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(6, 8, 6, 8);
    layout->setSpacing(1);

    count_ = new ThemedLabel(design_, {}, TypographyToken::micro, &SVTheme::textTertiary);
    count_->setObjectName(QStringLiteral("help-count"));
    count_->setContentsMargins(8, 0, 8, 4);
    layout->addWidget(count_);

    for (const auto& topic : topics_) {
        auto* row = new TopicRow(design_, topic);
        row->setObjectName(QStringLiteral("help-topic-") + q(topic.id));
        // The lambda keeps its own copy of the id, and the section is looked up at the click.
        const QString id = q(topic.id);
        connect(row, &QAbstractButton::clicked, this, [this, id] { scrollToTopic(id); });
        layout->addWidget(row);
        // Pushed in the order of topics_, as row() and applyQuery() pair the two by index.
        rows_.push_back(row);
    }

    noMatches_ = new QWidget;
    noMatches_->setObjectName(QStringLiteral("help-no-matches"));
    auto* none = new QHBoxLayout(noMatches_);
    none->setContentsMargins(8, 4, 8, 4);
    none->setSpacing(6);
    none->addWidget(new SymbolView(design_, QStringLiteral("magnifyingglass"), 12, &SVTheme::textSecondary),
                    0, Qt::AlignVCenter);
    none->addWidget(new ThemedLabel(design_, QStringLiteral("No matches"), TypographyToken::caption,
                                    &SVTheme::textSecondary),
                    1);
    layout->addWidget(noMatches_);
    // Takes up the spare height, so the rows stay together at the top when a search hides some of
    // them.
    layout->addStretch(1);

    // The rows fit at ordinary text sizes; a large text scale may need more height than the
    // window has, and then the list scrolls instead of being cut off.
    auto* area = new QScrollArea;
    area->setWidget(sidebar);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sidebar_ = area;
    area->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), which turns this property on for the widget it is given. With
    // both off, the background HelpView fills shows through.
    sidebar->setAutoFillBackground(false);
    return area;
}

// Builds the page with a section for each topic, hidden ones included: a search changes their
// visibility and does not create or delete any. The "no results" block sits in the same column,
// with its first line left empty until applyQuery() has a query to name.
QWidget* HelpView::makeContent() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(32);

    auto* header = new QWidget;
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 8);
    headerLayout->setSpacing(8);
    headerLayout->addWidget(
        wrapping(new ThemedLabel(design_, QStringLiteral("Kelvra Help"), TypographyToken::title1,
                                 &SVTheme::textPrimary, nullptr, QFont::Bold)));
    headerLayout->addWidget(wrapping(new ThemedLabel(
        design_,
        QStringLiteral(
            "A local-first knowledge map, a course market, and your AI \u2014 in one app. Pick a topic on "
            "the left, or scroll to learn the whole product."),
        TypographyToken::bodySecondary, &SVTheme::textSecondary)));
    layout->addWidget(header);

    for (const auto& topic : topics_) {
        QWidget* section = makeSection(design_, topic);
        layout->addWidget(section);
        // Same order as topics_ and rows_; a section skipped here would shift the later ones
        // against their topics.
        sections_.push_back(section);
    }

    noResults_ = new QWidget;
    noResults_->setObjectName(QStringLiteral("help-no-results"));
    auto* none = new QVBoxLayout(noResults_);
    none->setContentsMargins(0, 0, 0, 0);
    none->setSpacing(8);
    none->addWidget(new SymbolView(design_, QStringLiteral("magnifyingglass"), 24, &SVTheme::textTertiary), 0,
                    Qt::AlignLeft);
    noResultsLine_ = wrapping(new ThemedLabel(design_, {}, TypographyToken::title3, &SVTheme::textPrimary));
    none->addWidget(noResultsLine_);
    none->addWidget(
        wrapping(new ThemedLabel(design_, QStringLiteral("Check the spelling or try a different word."),
                                 TypographyToken::bodySecondary, &SVTheme::textSecondary)));
    layout->addWidget(noResults_);
    layout->addStretch(1);

    content_ = new QScrollArea;
    content_->setObjectName(QStringLiteral("help-content"));
    content_->setWidget(page);
    content_->setWidgetResizable(true);
    content_->setFrameShape(QFrame::NoFrame);
    content_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always shown, so the page keeps its width and the text does not wrap anew when a search
    // makes the page short enough to fit.
    content_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    content_->viewport()->setAutoFillBackground(false);
    // As in the sidebar, this undoes what setWidget() switched on, so it cannot move above that
    // call.
    page->setAutoFillBackground(false);
    return content_;
}

// Finds the topic's index and returns the widget at the same index. An unknown id gives null, and
// of topics sharing an id the first one wins.
QAbstractButton* HelpView::row(const QString& id) const {
    for (std::size_t i = 0; i < topics_.size(); ++i)
        if (q(topics_[i].id) == id) return rows_[i];
    return nullptr;
}

QWidget* HelpView::section(const QString& id) const {
    // Hidden sections are found as well; scrollToTopic() checks visibility itself.
    for (std::size_t i = 0; i < topics_.size(); ++i)
        if (q(topics_[i].id) == id) return sections_[i];
    return nullptr;
}

// Runs for every change of the text. A topic shows when there are no search terms or when it
// matches them, and its row and section change together, so the sidebar never offers a topic the
// page has hidden. With 3 matches among 10 topics the count reads "3 of 10 topics".
void HelpView::applyQuery(const QString& query) {
    const std::string typed = query.toStdString();
    const auto terms = HelpTopic::searchTerms(typed);
    const QString trimmedQuery = query.trimmed();
    // Spaces alone do not count as a search, so neither the count nor the "no match" blocks
    // appear. The clear button tests the untrimmed text and does appear, as there is something to
    // clear.
    const bool searching = !trimmedQuery.isEmpty();
    int shown = 0;
    for (std::size_t i = 0; i < topics_.size(); ++i) {
        const bool match = terms.empty() || topics_[i].matches(terms);
        shown += match ? 1 : 0;
        rows_[i]->setVisible(match);
        sections_[i]->setVisible(match);
    }
    clear_->setVisible(!query.isEmpty());
    count_->setVisible(searching);
    if (searching) count_->setText(QStringLiteral("%1 of %2 topics").arg(shown).arg(topics_.size()));
    // Drives the small note in the sidebar and the larger block on the page together.
    const bool nothing = searching && shown == 0;
    noMatches_->setVisible(nothing);
    noResults_->setVisible(nothing);
    if (nothing)
        noResultsLine_->setText(QStringLiteral("No results for \u201C") + trimmedQuery +
                                QStringLiteral("\u201D"));
    // Settle the page once the shown blocks have taken their sizes: the scroll area takes the
    // page's layout request for its own and would leave a block shown just now at the height it
    // had while hidden.
    QMetaObject::invokeMethod(
        this,
        [this] {
            QLayout* page = content_->widget()->layout();
            // activate() does nothing for a layout that counts as up to date, so it is invalidated
            // first.
            page->invalidate();
            page->activate();
        },
        Qt::QueuedConnection);
}

void HelpView::scrollToTopic(const QString& id) {
    QWidget* target = section(id);
    // isVisibleTo() asks whether the section would show if the page did, so the answer depends on
    // the search and not on whether the window is open. A topic the search has hidden is ignored.
    if (!target || !target->isVisibleTo(content_->widget())) return;
    // The layout may still be pending after a search showed or hid sections.
    content_->widget()->layout()->activate();
    QScrollBar* bar = content_->verticalScrollBar();
    // The section's y on the page is the scroll value that puts it at the top. Near the end there
    // may not be enough page below: a section at 1500 with a maximum of 1200 scrolls to 1200 and
    // lands lower in the view.
    const int value = std::clamp(target->y(), bar->minimum(), bar->maximum());
    // Also needed before the direct setValue() below, or a jump still running would go on moving
    // the bar.
    scroll_->stop();
    // No animation may come back, and then the bar moves in one step.
    if (const auto animation = design_.animation(kJump)) {
        scroll_->setDuration(animation->durationMs());
        scroll_->setEasingCurve(animation->easingCurve());
        // Starts from where the bar is now, so a jump that interrupts another continues without a
        // leap.
        scroll_->setStartValue(bar->value());
        scroll_->setEndValue(value);
        scroll_->start();
    } else {
        bar->setValue(value);
    }
}

bool HelpView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ || watched == clear_) {
        // The type test comes first because the casts after it hold for key events only. Escape
        // with a modifier is not handled here.
        const bool escape =
            (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
        if (escape && !field_->text().isEmpty()) {
            // Taking the override keeps a window shortcut on Escape from firing; the press then
            // clears the query. With no query Escape is the window's (it closes the window).
            event->accept();
            // The same key arrives twice, as the override and then as the press. Clearing on the
            // override would leave the field empty by the time of the press, which would then pass
            // on as if there had been no query.
            if (event->type() == QEvent::KeyPress) field_->clear();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kelvra
