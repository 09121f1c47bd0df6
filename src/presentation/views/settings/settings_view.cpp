/*
 * Runs the settings window: a strip of tab buttons over a stack with one page per tab. A click
 * sets the router's tab, and showTab then checks the matching button and raises the matching page,
 * as it also does when the router announces a new tab by itself. Buttons and pages are stored by
 * position in tabs() but looked up by the numeric value of SettingsTab, so the two orders must
 * agree. The router and the settings manager are used without a null check and must be set.
 */
#include "presentation/views/settings/settings_view.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/settings/ai_provider_settings_model.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/views/settings/ai_provider_settings_view.h"

namespace kelvra {
namespace {

constexpr int kSymbolSize = 22;

constexpr double kTabLabelSize = 11;

// One tab of the strip: its symbol above its label in a rounded cell, tinted while selected.
// The label grows with the text scale.
class SettingsTabButton : public QAbstractButton {
public:
    SettingsTabButton(const DesignEnvironment& design, const QString& label, const QString& symbol,
                      QWidget* parent)
        : QAbstractButton(parent), design_(design), symbol_(symbol) {
        setText(label);
        setAccessibleName(label);
        setAccessibleRole(this, QAccessible::PageTab);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the button as the pointer enters and leaves, which the underMouse()
        // test in paintEvent relies on.
        setAttribute(Qt::WA_Hover);
        const auto refresh = [this] {
            // The font comes first because sizeHint measures with it; updateGeometry then makes
            // the strip's layout ask for the new size.
            setFont(Typography::system(kTabLabelSize * design_.accessibility().textScale(), QFont::Medium));
            updateGeometry();
            update();
        };
        refresh();
        followDesignEnvironment(design_, this, refresh);
    }

    QString symbol() const { return symbol_; }

    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        // The last 16 px cover the gap under the symbol and the space above and below. With a 14
        // px text line the height is 22 + 14 + 16 = 52; a 60 px label gives a width of 76, a 30 px
        // one stays at the minimum of 64.
        return QSize(std::max(fm.horizontalAdvance(text()) + 16, 64), kSymbolSize + fm.height() + 16);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (isChecked() || underMouse()) {
            QPainterPath shape;
            shape.addRoundedRect(cell, 7, 7);
            // Selected wins over hovered, so the pointer does not change the selected tab's fill.
            p.fillPath(shape, isChecked() ? t.activeBackground : t.hoverBackground);
        }
        if (hasFocus()) {
            p.setPen(QPen(t.accentBlue, 2));
            p.drawRoundedRect(cell.adjusted(1, 1, -1, -1), 6, 6);
        }
        const QColor ink = isChecked() ? t.textAccent : t.textSecondary;
        const QFontMetrics fm(font());
        // Symbol, 3 px gap and text line are centred as one block. At a height of 52 with a 14 px
        // line, top is (52 - 22 - 3 - 14) / 2 = 6, so the symbol spans 6 to 28 and the text 31 to
        // 45.
        const int top = (height() - kSymbolSize - 3 - fm.height()) / 2;
        p.drawPixmap(QPointF((width() - kSymbolSize) / 2.0, top),
                     SymbolIcon::pixmap(symbol_, kSymbolSize, ink, devicePixelRatioF()));
        p.setPen(isChecked() ? t.textAccent : t.textPrimary);
        p.drawText(QRect(0, top + kSymbolSize + 3, width(), fm.height()), Qt::AlignCenter, text());
    }

private:
    const DesignEnvironment& design_;
    QString symbol_;
};

// A tab whose page does not exist yet: its symbol and label, centred.
QWidget* placeholderPage(const DesignEnvironment& design, const SettingsView::TabItem& item,
                         QWidget* parent) {
    // The page itself gets its names from the constructor; only its two labels are named here.
    // Equal stretches above and below keep the block in the middle.
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    auto* symbol =
        new SymbolView(design, QString::fromLatin1(item.symbol), 40, &SVTheme::textSecondary, page);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    auto* label = new ThemedLabel(design, QString::fromUtf8(item.label), TypographyToken::title2,
                                  &SVTheme::textSecondary, page);
    label->setObjectName(QStringLiteral("setting-page-title-") +
                         QString::fromLatin1(toString(item.tab).data()));
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    auto* note = new ThemedLabel(design, QString::fromLatin1(SettingsView::kNotAvailableText),
                                 TypographyToken::body, &SVTheme::textSecondary, page);
    note->setObjectName(QStringLiteral("setting-page-note-") +
                        QString::fromLatin1(toString(item.tab).data()));
    column->addWidget(note, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

}  // namespace

// Each entry's position must equal the numeric value of its tab: reviewer, at position 6, is found
// by showTab, page and tabButton only if its value is 6. The length 8 is repeated in buttons_ and
// pages_, so adding a tab means changing all three.
const std::array<SettingsView::TabItem, 8>& SettingsView::tabs() {
    static const std::array<TabItem, 8> items = {{
        {SettingsTab::general, "General", "gearshape"},
        {SettingsTab::aiProvider, "AI Provider", "cpu"},
        {SettingsTab::graph, "Graph", "network"},
        {SettingsTab::performance, "Performance", "speedometer"},
        {SettingsTab::cost, "Cost", "dollarsign.circle"},
        {SettingsTab::shortcuts, "Shortcuts", "keyboard"},
        {SettingsTab::reviewer, "Consultant", "checkmark.seal"},
        {SettingsTab::privacy, "Privacy", "lock.shield"},
    }};
    return items;
}

SettingsView::SettingsView(const DesignEnvironment& design, SettingsWindowServices services, QWidget* parent)
    : QWidget(parent, parent ? Qt::WindowFlags() : Qt::Window),
      design_(design),
      services_(std::move(services)) {
    setObjectName(QStringLiteral("settings-window"));
    setWindowTitle(QStringLiteral("Settings"));
    setAccessibleName(QStringLiteral("Settings"));
    setAccessibleRole(this, QAccessible::Window);
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    closeWithWindowKeys(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The tab strip, on the window's bar colour, with a rule under it.
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("settings-tabs"));
    strip->setAccessibleName(QStringLiteral("Settings sections"));
    setAccessibleRole(strip, QAccessible::PageTabList);
    applyThemePalette(design_, strip, &SVTheme::solvarineBackground);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(2);
    row->addStretch(1);
    for (std::size_t i = 0; i < tabs().size(); ++i) {
        const TabItem& item = tabs()[i];
        auto* button = new SettingsTabButton(design_, QString::fromUtf8(item.label),
                                             QString::fromLatin1(item.symbol), strip);
        button->setObjectName(QStringLiteral("setting-tab-") +
                              QString::fromLatin1(toString(item.tab).data()));
        row->addWidget(button);
        buttons_[i] = button;
        const SettingsTab tab = item.tab;
        connect(button, &QAbstractButton::clicked, this, [this, tab] {
            services_.router->setSelectedTab(tab);
            // A click on the selected tab changes nothing in the router; the button still shows it.
            showTab(services_.router->selectedTab());
        });
    }
    row->addStretch(1);
    column->addWidget(strip);
    column->addWidget(new Divider(design_, this));

    stack_ = new QStackedWidget(this);
    column->addWidget(stack_, 1);
    // Made before the loop below, which passes it by reference to the AI Provider page.
    aiModel_ = new AIProviderSettingsModel({.settings = services_.settings,
                                            .providers = services_.providers,
                                            .videoModels = services_.videoModels,
                                            .speechModels = services_.speechModels,
                                            .pool = services_.pool},
                                           this);
    for (std::size_t i = 0; i < tabs().size(); ++i) {
        const TabItem& item = tabs()[i];
        QWidget* page = nullptr;
        if (item.tab == SettingsTab::aiProvider) {
            aiProvider_ = new AIProviderSettingsView(design_, *aiModel_, services_.openUrl, stack_);
            page = aiProvider_;
        } else {
            page = placeholderPage(design_, item, stack_);
        }
        page->setObjectName(QStringLiteral("setting-page-") + QString::fromLatin1(toString(item.tab).data()));
        page->setAccessibleName(QString::fromUtf8(item.label));
        stack_->addWidget(page);
        pages_[i] = page;
    }

    // Connected only after both loops, since showTab needs every button and page in place.
    connect(services_.router, &SettingsRouter::selectedTabChanged, this, &SettingsView::showTab);
    // Opening the window writes nothing; every later change of the record is written again.
    connect(services_.settings, &SettingsManager::settingsChanged, this, [this] {
        // False before the window is first shown and after it is closed, so changes made then are
        // not written from here.
        if (!isVisible()) return;
        services_.settings->setSettings(services_.settings->settings());
    });
    showTab(services_.router->selectedTab());
    fitToContent();
    connect(&design_, &DesignEnvironment::changed, this, &SettingsView::fitToContent);
}

SettingsView::~SettingsView() = default;

void SettingsView::fitToContent() {
    // At least the standard size grown with the text, and never narrower than the tab strip.
    const double scale = std::max(1.0, design_.accessibility().textScale());
    // Updates the layout at once instead of waiting for the event loop, so the minimum read next
    // counts new label sizes.
    layout()->activate();
    const QSize needed = layout()->minimumSize();
    const QSize least(std::max(kWidth, needed.width()), std::max(kHeight, needed.height()));
    setMinimumSize(least);
    // At text scale 1.5 this asks for 1020 × 780, while the minimum stays 680 × 520 unless the
    // content needs more.
    const QSize wanted(std::max(least.width(), int(kWidth * scale)),
                       std::max(least.height(), int(kHeight * scale)));
    // Only grows the window: a size the user dragged larger is kept, and a return to a smaller
    // text scale does not shrink it.
    resize(wanted.expandedTo(size()));
}

void SettingsView::showTab(SettingsTab tab) {
    const auto index = static_cast<std::size_t>(tab);
    // The buttons are in no exclusive group, so this loop is what leaves just one checked.
    // setChecked does not emit clicked, so it does not lead back to the router.
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(i == index);
    stack_->setCurrentWidget(pages_[index]);
}

void SettingsView::replacePage(SettingsTab tab, QWidget* page) {
    const auto index = static_cast<std::size_t>(tab);
    QWidget* old = pages_[index];
    // Read before the stack changes: removing the current page makes the stack turn to another
    // one, so the new page has to be made current at the end.
    const bool current = stack_->currentWidget() == old;
    page->setObjectName(old->objectName());
    page->setAccessibleName(old->accessibleName());
    // The new page pushes the old one back by one, so once the old one is removed it holds the
    // same index.
    stack_->insertWidget(static_cast<int>(index), page);
    stack_->removeWidget(old);
    // removeWidget does not delete the page. Deferring the deletion lets a handler of the old page
    // finish if it asked for the replacement.
    old->deleteLater();
    pages_[index] = page;
    if (current) stack_->setCurrentWidget(page);
}

QAbstractButton* SettingsView::tabButton(SettingsTab tab) const {
    return buttons_[static_cast<std::size_t>(tab)];
}

// The window owns the page; a pointer kept from before a replacePage for this tab must not be used
// after it.
QWidget* SettingsView::page(SettingsTab tab) const {
    return pages_[static_cast<std::size_t>(tab)];
}

QWidget* SettingsView::currentPage() const {
    return stack_->currentWidget();
}

}  // namespace kelvra
