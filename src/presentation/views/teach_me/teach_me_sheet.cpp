/*
 * Leads the user through teaching a book: pick a source, watch the import, choose a depth, watch
 * the concept tree grow, then finish or try again. The view model's phase chooses the page; the
 * controls write to the models, and their signals bring the change back to the screen. Until
 * bootstrap() has resolved a provider and made the models, vm_ is null and only a spinner shows.
 * Most changes rebuild the page, while progress and depth update widgets in place. The widget
 * members belong to the page last built, so the refresh methods test them first.
 */
#include "presentation/views/teach_me/teach_me_sheet.h"
#include "presentation/views/qt_text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "domain/repositories/ai_provider.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/segmented_control.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/symbols/sf_symbol.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/teach_me/teach_me_view_model.h"

namespace kelvra {

namespace {

using Kind = TeachMePhase::Kind;

using qt_text::q;

// No path gives an empty name, which the pages replace with their own wording, such as "your
// book".
QString fileNameOf(const std::optional<std::string>& path) {
    if (!path) return {};
    return QFileInfo(q(*path)).fileName();
}

// Text from outside is never read as markup.
ThemedLabel* textLabel(const DesignEnvironment& design, const QString& text, TypographyToken token,
                       ThemeColor color, bool wrap = true, QWidget* parent = nullptr) {
    auto* label = new ThemedLabel(design, text, token, color, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    // Ignoring the text's own width lets a long line wrap to the page instead of widening it.
    if (wrap) label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. The channels are made
// linear before they are weighted, since sRGB values are not proportional to light.
double luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// The WCAG ratio, the same in either order of arguments: 1 for equal colours, 1.05 / 0.05 = 21 for
// black on white.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The theme colour, darkened on a light background or lightened on a dark one until small text
// in it reads at 4.5:1.
QColor readable(const QColor& color, const QColor& background) {
    QColor c = color;
    // Near 0.18 black and white contrast about equally with the background (0.23 / 0.05 = 4.6 and
    // 1.05 / 0.23 = 4.57), so above it darkening has more room and below it lightening has.
    const bool lightBackground = luminance(background) > 0.18;
    // Aims at 4.6 to leave a margin over 4.5 for rounding. Each step changes the brightness by a
    // factor of 1.12, and the limit of 20 steps ends the loop even where the ratio is not reached.
    for (int i = 0; i < 20 && contrast(c, background) < 4.6; ++i)
        c = lightBackground ? c.darker(112) : c.lighter(112);
    return c;
}

// A symbol followed by text, top-aligned so a wrapping text keeps its symbol on the first line.
QWidget* symbolLabel(const DesignEnvironment& design, const QString& symbol, const QString& text,
                     TypographyToken token, ThemeColor color, const QString& objectName = {}) {
    auto* row = new QWidget;
    if (!objectName.isEmpty()) row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The symbol is as tall as a line of the text, so it grows with the text scale.
    const int size = QFontMetrics(design.font(token)).height();
    layout->addWidget(new SymbolView(design, symbol, size, color), 0, Qt::AlignTop);
    auto* label = textLabel(design, text, token, color);
    // The text's name derives from the row's: "teach-me-hint" gives "teach-me-hint-text".
    label->setObjectName(objectName.isEmpty() ? QString() : objectName + "-text");
    // Measured once, against the sheet's background at this moment. The result is a fixed colour,
    // so a change of theme needs the page rebuilt, which showModel() arranges.
    const QColor shown = readable(design.theme().*color, design.theme().sidebarBackground);
    if (shown != design.theme().*color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, shown);
        label->setPalette(palette);
        // A style sheet colour takes precedence over the palette, so the adjusted colour is the
        // one drawn.
        label->setStyleSheet(QStringLiteral("color: %1;").arg(shown.name()));
    }
    layout->addWidget(label, 1);
    return row;
}

QVBoxLayout* column(QWidget* page, int spacing, int padding) {
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    layout->setContentsMargins(padding, padding, padding, padding);
    return layout;
}

// A status outside the listed ones gets the neutral grey, so a new value from the service still
// shows a badge.
QString badgeColorName(const std::string& status, const SVTheme& theme) {
    if (status == "active") return QColor(52, 199, 89).name();
    if (status == "draft") return QColor(255, 149, 0).name();
    if (status == "archived" || status == "revoked") return theme.errorRed.name();
    return QColor(142, 142, 147).name();
}

// One book of the library: title, status badge, subtitle and an arrow, on a rounded field.
class LibraryRow : public QAbstractButton {
public:
    // The row is a single button whose content is made of child widgets. Theme colours used for
    // the badge are read here once, so the row is made again with its page when the theme changes.
    LibraryRow(const DesignEnvironment& design, const KnowledgeAPI::MyBook& book, QWidget* parent = nullptr)
        : QAbstractButton(parent), design_(design) {
        setObjectName(QStringLiteral("teach-me-library-row-") + q(book.id));
        setAccessibleName(q(book.title));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(6);
        auto* title = textLabel(design, q(book.title), TypographyToken::body, &SVTheme::textPrimary, false);
        title->setObjectName(QStringLiteral("teach-me-library-title"));
        // A long title gives way to the badge beside it rather than pushing the row wider than the
        // sheet; the minimum below keeps some of it visible.
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        title->setMinimumWidth(40);
        titleRow->addWidget(title, 1);
        auto* badge = new QLabel(q(book.lifecycleLabel()));
        badge->setObjectName(QStringLiteral("teach-me-library-badge"));
        badge->setTextFormat(Qt::PlainText);
        badge->setFont(design.font(TypographyToken::caption));
        QColor color(badgeColorName(book.status, design.theme()));
        badge->setProperty("badgeColor", color);
        QColor fill = color;
        // The badge is the status colour written on a 15% tint of itself.
        fill.setAlphaF(0.15);
        badge->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: rgba(%2,%3,%4,%5); border-radius: 4px; "
                           "padding: 2px 6px; }")
                .arg(color.name())
                .arg(fill.red())
                .arg(fill.green())
                .arg(fill.blue())
                .arg(fill.alphaF()));
        titleRow->addWidget(badge, 0);
        texts->addLayout(titleRow);
        auto* subtitle = textLabel(design, TeachMeSheet::librarySubtitle(book), TypographyToken::caption,
                                   &SVTheme::textSecondary);
        subtitle->setObjectName(QStringLiteral("teach-me-library-subtitle"));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        const int arrow = QFontMetrics(design.font(TypographyToken::body)).height();
        // The sheet's width is fixed, so the subtitle's wrapped height is known here: the row
        // keeps room for every line of it.
        const QFontMetrics captionMetrics(subtitle->font());
        // Takes from 480 the page's padding of 16 and the row's margin of 12 on both sides, the
        // arrow, the gap before it and 4 more. With an arrow of 20 and a spacing of 6 that leaves
        // 394. A change to the paddings must be repeated here.
        const int textWidth = 480 - 2 * 16 - 2 * 12 - arrow - row->spacing() - 4;
        subtitle->setMinimumHeight(
            captionMetrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, subtitle->text())
                .height());
        row->addWidget(
            new SymbolView(design, QStringLiteral("arrow.right.circle"), arrow, &SVTheme::textAccent));
        // Mouse events pass through the labels to the button beneath, so a click anywhere on the
        // row counts. Runs after the last child is added, or that child would swallow clicks.
        for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Tells the parent layout to ask for a height that fits the given width, which a wrapping
        // subtitle needs.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Sizes come from the layout (QWidget's own), so a subtitle that wraps makes the row taller.

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor fill = underMouse() ? design_.theme().hoverBackground : design_.theme().inputBackground;
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 8, design_.theme());
    }

private:
    const DesignEnvironment& design_;
};

// A radius of 3 is half the height of 6, which rounds the ends fully. The colours are written into
// the style sheet as text, so a bar keeps them until its page is rebuilt.
void styleBar(QProgressBar* bar, const DesignEnvironment& design) {
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    const SVTheme& t = design.theme();
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                      "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                           .arg(t.borderDefault.name(QColor::HexArgb), t.accentBlue.name()));
}

}  // namespace

// ---- pure helpers

QStringList TeachMeSheet::nameFilters() {
    // The first filter covers the same suffixes that isAcceptedDocument() allows; a type added to
    // one list has to be added to the other.
    return {QStringLiteral("Documents (*.pdf *.txt *.text *.rtf *.md *.markdown)"),
            QStringLiteral("PDF (*.pdf)"), QStringLiteral("Plain text (*.txt *.text)"),
            QStringLiteral("Rich text (*.rtf)"), QStringLiteral("Markdown (*.md *.markdown)")};
}

// Judges by the last suffix alone and ignores case: "Notes.v2.PDF" passes, a file without a suffix
// does not. The content is not looked at.
bool TeachMeSheet::isAcceptedDocument(const QString& path) {
    static const QStringList kAccepted = {"pdf", "txt", "text", "rtf", "md", "markdown"};
    return kAccepted.contains(QFileInfo(path).suffix().toLower());
}

// Any role other than "owner" reads as shared. An active book of the user's with 5 days left gives
// "Your book · archives in 5d if unused"; without a day count only the first part remains.
QString TeachMeSheet::librarySubtitle(const KnowledgeAPI::MyBook& book) {
    QString text = book.role == "owner" ? QStringLiteral("Your book") : QStringLiteral("Shared with you");
    if (book.status == "archived") {
        text += QStringLiteral(" · archived in the cloud — select to restore");
    } else if (book.status == "active" && book.daysToArchive) {
        // The condition above tests that a count exists, not that it is non-zero, so 0 days
        // arrives here and gets its own wording.
        if (*book.daysToArchive != 0)
            text += QStringLiteral(" · archives in %1d if unused").arg(*book.daysToArchive);
        else
            text += QStringLiteral(" · archives on the next sweep (unused)");
    }
    return text;
}

// The closed form of 1 + 4 + 16 + … + 4^depth, a tree with four branches at every concept. Depth 2
// gives (64 - 1) / 3 = 21, depth 12 gives 22369621, which a double still holds exactly.
long long TeachMeSheet::estimate(long long depth) {
    return static_cast<long long>((std::pow(2.0, 2.0 * static_cast<double>(depth + 1)) - 1.0) / 3.0);
}

// Cut off rather than rounded, so 0.999 shows 99 and 100 is kept for a finished import. Anything
// under 3 shows as 3, so an import that has just begun does not read as zero.
int TeachMeSheet::importPercent(double progress) {
    if (progress >= 1) return 100;
    return static_cast<int>(std::max(progress * 100.0, 3.0));
}

// ---- the frame

TeachMeSheet::TeachMeSheet(const DesignEnvironment& design, TeachMeSheetDependencies dependencies,
                           std::optional<KnowledgeAPI::MyBook> initialBook, std::function<void()> close,
                           QWidget* parent)
    : QWidget(parent),
      design_(design),
      deps_(std::move(dependencies)),
      close_(std::move(close)),
      resolve_(deps_.pool),
      keyCheck_(deps_.pool) {
    setObjectName(QStringLiteral("teach-me-sheet"));
    setAccessibleName(QStringLiteral("Teach Me"));
    // Larger text gets a larger sheet, so its buttons stay in view; never beyond the screen.
    followDesignEnvironment(design_, this, [this] {
        setFixedSize(sheetSize(design_.accessibility().textScale(), availableScreen()));
    });
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stands in for the pages until the models exist; showModel() deletes it.
    auto* spinner = new ActivitySpinner(design_, 32, this);
    spinner->setObjectName(QStringLiteral("teach-me-starting"));
    spinner_ = spinner;
    layout->addWidget(spinner_, 0, Qt::AlignCenter);
    // Comes last, because its result handler adds to the layout and removes the spinner made
    // above.
    bootstrap(std::move(initialBook));
}

// A text scale under 1 counts as 1. Width and height are limited separately, so on a low, wide
// screen a scaled sheet may lose height and keep its width. An invalid rectangle means no known
// screen and sets no limit.
QSize TeachMeSheet::sheetSize(double textScale, const QRect& available) {
    const double grow = std::max(1.0, textScale);
    const QSize size(static_cast<int>(std::lround(kWidth * grow)),
                     static_cast<int>(std::lround(kHeight * grow)));
    if (!available.isValid()) return size;
    // Within the screen, though never below the size at text scale 1.
    const QSize room(available.width() - 2 * kScreenMargin, available.height() - 2 * kScreenMargin);
    return size.boundedTo(room.expandedTo(QSize(kWidth, kHeight)));
}

// Falls back to the primary screen, and to an invalid rectangle where there is none, which
// sheetSize() takes as "no limit".
QRect TeachMeSheet::availableScreen() const {
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    return shown ? shown->availableGeometry() : QRect();
}

// Closing the sheet does not cancel work in progress. Idle models are deleted with it; busy ones
// are detached and delete themselves later.
TeachMeSheet::~TeachMeSheet() {
    // The provider was never resolved, so there are no models to release.
    if (!vm_) return;
    if (models_.isBusy()) {
        // The upload or the run goes on; the models go when all their work is done.
        const TeachMeModels models = models_;
        for (QObject* model :
             std::initializer_list<QObject*>{models.state, models.library, models.upload, models.run})
            model->disconnect(this);
        // The new parent takes the models away from this sheet's lifetime.
        if (deps_.keeper) models.state->setParent(deps_.keeper);
        // One model going idle says nothing about the others, so each signal asks about all of
        // them again; only the last to finish leads to deletion. deleteLater() is needed since the
        // call comes from inside a model's own signal.
        auto goWhenIdle = [models] {
            if (!models.isBusy()) models.state->deleteLater();
        };
        connect(models.library, &TeachMeLibraryModel::becameIdle, models.state, goWhenIdle);
        connect(models.upload, &TeachMeUploadModel::becameIdle, models.state, goWhenIdle);
        connect(models.run, &TeachMeRunModel::becameIdle, models.state, goWhenIdle);
    } else {
        delete vm_;
    }
}

// Works in two background steps: first the provider is resolved and the models and page are made,
// then the key is checked with the page already showing. A failed check moves the phase to failed,
// whichever page is up by then.
void TeachMeSheet::bootstrap(std::optional<KnowledgeAPI::MyBook> initialBook) {
    resolve_.start(
        this, [resolve = deps_.resolveProvider](std::stop_token) { return resolve(); },
        [this, initialBook](TaskResult<std::shared_ptr<AIProvider>> result) {
            // A failed resolve is treated as having no provider. The models are still made, and
            // the key check below then comes out false and shows the message.
            std::shared_ptr<AIProvider> provider = result.ok() ? result.value() : nullptr;
            models_ = deps_.makeModels(provider);
            vm_ = models_.state;
            // Done before showModel() connects the signals, so a sheet opened for a given book
            // starts straight on the depth page without building the source page first.
            if (initialBook) {
                vm_->setSelectedLibraryBook(*initialBook);
                vm_->setPerRunDepth(2);
                vm_->setPhase(TeachMePhase::configure());
            }
            showModel();
            keyCheck_.start(
                this, [provider](std::stop_token) { return provider && provider->validateAPIKey(); },
                [this](TaskResult<bool> checked) {
                    if (!checked.ok() || !checked.value()) vm_->setPhase(TeachMePhase::failed(kKeyMessage));
                });
        });
}

// Replaces the spinner with the header and the scrolling page area, then connects the models to
// the page methods. Needs vm_ and models_ to be set.
void TeachMeSheet::showModel() {
    delete spinner_;
    spinner_ = nullptr;
    // The cast holds because the constructor installs a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("teach-me-header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    const int iconSize = QFontMetrics(design_.font(TypographyToken::title2)).height();
    row->addWidget(
        new SymbolView(design_, QStringLiteral("graduationcap.fill"), iconSize, &SVTheme::textAccent));
    row->addWidget(textLabel(design_, QStringLiteral("Teach Me"), TypographyToken::title2,
                             &SVTheme::textPrimary, false));
    row->addStretch(1);
    closeButton_ = new PlatformButton(design_, QStringLiteral("Close"), {}, header);
    closeButton_->setObjectName(QStringLiteral("teach-me-close"));
    closeButton_->setLook(PlatformButton::Look::plain);
    closeButton_->setLabelColor(&SVTheme::textSecondary);
    connect(closeButton_, &QAbstractButton::clicked, this, [this] {
        if (close_) close_();
    });
    row->addWidget(closeButton_);
    layout->addWidget(header);
    layout->addWidget(new Divider(design_, this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("teach-me-content"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Pages take the width of the view and their texts wrap, so only vertical scrolling is needed.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll_, 1);
    // Added to a sheet already on screen: shown now, not on the next turn of the event loop.
    for (QWidget* part : {header, static_cast<QWidget*>(scroll_)}) part->show();
    // Direct children only: the sheet's own divider, not any inside a page.
    for (auto* divider : findChildren<Divider*>(QString(), Qt::FindDirectChildrenOnly)) divider->show();
    // Colours computed here (badges, bars, the list, adjusted captions) follow the appearance.
    followDesignEnvironment(design_, this, [this] {
        if (vm_) rebuildPage();
    });

    connect(vm_, &TeachMeViewModel::phaseChanged, this, &TeachMeSheet::onPhaseChanged);
    // These values shape the layout of the two choice pages, such as which rows or buttons exist,
    // so a change rebuilds the page.
    for (auto signal : {&TeachMeViewModel::sourceTabChanged, &TeachMeViewModel::pickedFilePathChanged,
                        &TeachMeViewModel::myBooksChanged, &TeachMeViewModel::selectedLibraryBookChanged})
        connect(vm_, signal, this, &TeachMeSheet::rebuildChoicePage);
    connect(models_.library, &TeachMeLibraryModel::unarchivingBookIdChanged, this,
            &TeachMeSheet::rebuildChoicePage);
    // Updated in place: a rebuild would take the focus and cursor out of the question field.
    connect(vm_, &TeachMeViewModel::perRunDepthChanged, this, &TeachMeSheet::refreshDepth);
    for (auto signal : {&TeachMeRunModel::createdTitlesChanged, &TeachMeRunModel::skippedBranchesChanged,
                        &TeachMeRunModel::currentQuestionChanged})
        connect(models_.run, signal, this, &TeachMeSheet::refreshBuilding);
    // The connections report later changes only, so the first page is built by hand.
    rebuildPage();
}

// The library can answer late, when an import or a build is already showing. Those pages are left
// as they are.
void TeachMeSheet::rebuildChoicePage() {
    const Kind kind = vm_->phase().kind;
    if (kind == Kind::pickSource || kind == Kind::configure) rebuildPage();
}

// Import progress arrives as a new phase of the same kind. Only the bar and texts are updated
// then, instead of building a page for each step; on entering the phase pageKind_ still holds the
// old kind, so the page does get built.
void TeachMeSheet::onPhaseChanged() {
    if (static_cast<int>(vm_->phase().kind) == pageKind_ && vm_->phase().is(Kind::uploading))
        return refreshImporting();
    rebuildPage();
}

void TeachMeSheet::refreshHeader() {
    const Kind kind = vm_->phase().kind;
    // No Close while work is running; the building page offers Stop instead.
    closeButton_->setVisible(kind != Kind::uploading && kind != Kind::building);
}

// Makes the page for the present phase and puts it in place of the old one. Pages keep no state of
// their own: what must survive, such as the question typed so far, is read back from the view
// model.
void TeachMeSheet::rebuildPage() {
    refreshHeader();
    const Kind kind = vm_->phase().kind;
    pageKind_ = static_cast<int>(kind);
    QWidget* page = nullptr;
    switch (kind) {
        case Kind::pickSource:
            page = pickSourcePage();
            models_.library->loadLibrary();
            break;
        case Kind::uploading:
            page = uploadingPage();
            break;
        case Kind::configure:
            page = configurePage();
            break;
        case Kind::building:
            page = buildingPage();
            break;
        case Kind::done:
            page = donePage();
            break;
        case Kind::failed:
            page = failedPage();
            break;
    }
    page->setObjectName(QStringLiteral("teach-me-page"));
    page->setAutoFillBackground(false);
    // takeWidget() hands ownership to the caller, so the old page has to be deleted here. The
    // first time it returns null, which delete accepts.
    delete scroll_->takeWidget();
    scroll_->setWidget(page);
    // Lay the new page out now, wrapped lines included, rather than on the next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The common frame of the uploading, done and failed pages. `actions` is an output: an empty row
// already placed under the subtitle, for the caller to fill.
QWidget* TeachMeSheet::phaseBody(const QString& icon, const QString& title, const QString& subtitle,
                                 QBoxLayout*& actions) {
    auto* page = new QWidget;
    auto* layout = column(page, 16, 16);
    layout->addWidget(symbolLabel(design_, icon, title, TypographyToken::title3, &SVTheme::textPrimary,
                                  QStringLiteral("teach-me-phase-title")));
    auto* sub = textLabel(design_, subtitle, TypographyToken::bodySecondary, &SVTheme::textSecondary);
    sub->setObjectName(QStringLiteral("teach-me-phase-subtitle"));
    // Selectable, so that an error message can be copied.
    sub->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(sub);
    actions = new QHBoxLayout;
    actions->setSpacing(12);
    layout->addLayout(actions);
    layout->addStretch(1);
    return page;
}

// ---- source picking

QWidget* TeachMeSheet::pickSourcePage() {
    auto* page = new QWidget;
    auto* layout = column(page, 16, 16);
    QStringList tabs{QString::fromUtf8(label(TeachMeSourceTab::upload).data()),
                     QString::fromUtf8(label(TeachMeSourceTab::library).data())};
    auto* picker = new SegmentedControl(design_, QStringLiteral("Source"), tabs, page);
    picker->setObjectName(QStringLiteral("teach-me-source"));
    // Index 0 is upload and 1 is library, here and in the handler below; the order of `tabs` has
    // to match.
    picker->setSelectedIndex(vm_->sourceTab() == TeachMeSourceTab::upload ? 0 : 1);
    picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(picker, &SegmentedControl::optionChosen, this, [this](int index) {
        vm_->setSourceTab(index == 0 ? TeachMeSourceTab::upload : TeachMeSourceTab::library);
    });
    layout->addWidget(picker);

    if (vm_->sourceTab() == TeachMeSourceTab::upload) {
        layout->addWidget(textLabel(design_,
                                    QStringLiteral("Turn any book into an interactive knowledge map."),
                                    TypographyToken::bodySecondary, &SVTheme::textSecondary));
        const QString picked = fileNameOf(vm_->pickedFilePath());
        // The same button shows the picked file's name and still opens the panel, so the choice
        // can be changed before the upload.
        auto* choose =
            new PlatformButton(design_, picked.isEmpty() ? QStringLiteral("Choose a document…") : picked,
                               QStringLiteral("doc.badge.plus"), page);
        choose->setObjectName(QStringLiteral("teach-me-choose-file"));
        choose->setLook(PlatformButton::Look::prominent);
        choose->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(choose, &QAbstractButton::clicked, this, &TeachMeSheet::chooseFile);
        layout->addWidget(choose);
        // The picked path's change signal rebuilds this page, which is how the start button
        // appears after a file is chosen.
        if (vm_->pickedFilePath()) {
            auto* start = new PlatformButton(design_, QStringLiteral("Start upload"), {}, page);
            start->setObjectName(QStringLiteral("teach-me-start-upload"));
            start->setLook(PlatformButton::Look::prominent);
            start->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            connect(start, &QAbstractButton::clicked, this, [this] { models_.upload->startUploadFlow(); });
            layout->addWidget(start);
        }
    } else if (vm_->myBooks().empty()) {
        auto* none = textLabel(design_, QStringLiteral("No books yet."), TypographyToken::bodySecondary,
                               &SVTheme::textSecondary);
        none->setObjectName(QStringLiteral("teach-me-no-books"));
        layout->addWidget(none);
    } else {
        for (const auto& book : vm_->myBooks()) {
            auto* row = new LibraryRow(design_, book, page);
            // The book is captured by value, as the loop variable refers into a list that may be
            // replaced while the row is on screen.
            connect(row, &QAbstractButton::clicked, this, [this, book] {
                // The book and the depth are set before the phase, because the phase change builds
                // the configure page, which reads both.
                vm_->setSelectedLibraryBook(book);
                vm_->setPerRunDepth(2);
                vm_->setPhase(TeachMePhase::configure());
            });
            layout->addWidget(row);
        }
    }
    layout->addStretch(1);
    return page;
}

void TeachMeSheet::chooseFile() {
    // Without a dialog service the button does nothing.
    if (!deps_.fileDialogs) return;
    OpenFileRequest request;
    request.title = QStringLiteral("Choose a document");
    request.nameFilters = nameFilters();
    const auto path = deps_.fileDialogs->openFile(window(), request);
    // A cancelled panel, or a file of another type, changes nothing.
    if (!path || !isAcceptedDocument(*path)) return;
    vm_->setPickedFilePath(path->toStdString());
}

// ---- uploading

QWidget* TeachMeSheet::uploadingPage() {
    QString name = fileNameOf(vm_->pickedFilePath());
    if (name.isEmpty()) name = QStringLiteral("your book");
    QBoxLayout* actions = nullptr;
    QWidget* page = phaseBody(QStringLiteral("book.pages"),
                              QStringLiteral("Reading “") + name + QStringLiteral("”"), {}, actions);
    // This page has no subtitle, and an empty label would still take up a line and its spacing.
    page->findChild<QLabel*>(QStringLiteral("teach-me-phase-subtitle"))->hide();
    auto* box = new QVBoxLayout;
    box->setSpacing(12);
    importBar_ = new QProgressBar(page);
    importBar_->setObjectName(QStringLiteral("teach-me-import-progress"));
    // Steps of a tenth of a percent, so the bar moves more smoothly than the whole percents beside
    // it.
    importBar_->setRange(0, 1000);
    styleBar(importBar_, design_);
    box->addWidget(importBar_);
    auto* line = new QHBoxLayout;
    importLine_ = textLabel(design_, {}, TypographyToken::caption, &SVTheme::textSecondary, false);
    importLine_->setObjectName(QStringLiteral("teach-me-import-line"));
    importPercent_ = textLabel(design_, {}, TypographyToken::caption, &SVTheme::textSecondary, false);
    importPercent_->setObjectName(QStringLiteral("teach-me-import-percent"));
    line->addWidget(importLine_);
    line->addStretch(1);
    line->addWidget(importPercent_);
    box->addLayout(line);
    largeNote_ = symbolLabel(
        design_, QStringLiteral("externaldrive.badge.timemachine"),
        QStringLiteral("Large book — it uploads in parts and retries automatically. If it stops, "
                       "just press Retry with the same file: every part already uploaded is kept, "
                       "and it continues from where it left off until it's complete."),
        TypographyToken::caption, &SVTheme::textTertiary, QStringLiteral("teach-me-large-book-note"));
    box->addWidget(largeNote_);
    // The action row carries the progress here, as this page has no buttons.
    actions->addLayout(box, 1);
    // The bar, texts and note are filled by the same method that later progress uses.
    refreshImporting();
    return page;
}

void TeachMeSheet::refreshImporting() {
    if (!importBar_) return;
    const TeachMePhase& p = vm_->phase();
    // The bar starts at 3% like the percent text, so the two agree: progress 0 gives 30 of 1000
    // and "3%", 0.425 gives 425 and "42%".
    const double value = std::clamp(p.progress, 0.03, 1.0);
    importBar_->setValue(static_cast<int>(std::lround(value * 1000)));
    // The total is an estimate and can be passed; the larger number is shown, so 12 chunks of an
    // estimated 10 read "chunk 12 of ~12".
    importLine_->setText(
        QStringLiteral("Importing… chunk %1 of ~%2").arg(p.uploaded).arg(std::max(p.uploaded, p.estimated)));
    importPercent_->setText(QStringLiteral("%1%").arg(importPercent(p.progress)));
    // The note belongs to imports of 256 chunks or more and is decided on each refresh, since the
    // estimate arrives with the phase.
    largeNote_->setVisible(p.estimated >= 256);
}

// ---- configure

QWidget* TeachMeSheet::configurePage() {
    auto* page = new QWidget;
    auto* layout = column(page, 16, 16);
    QString source;
    // A chosen library book takes precedence over a picked file for the heading.
    if (vm_->selectedLibraryBook())
        source = q(vm_->selectedLibraryBook()->title);
    else if (vm_->pickedFilePath())
        source = fileNameOf(vm_->pickedFilePath());
    else
        source = QStringLiteral("your book");
    auto* heading = textLabel(design_, QStringLiteral("Imported “") + source + QStringLiteral("”."),
                              TypographyToken::title3, &SVTheme::textPrimary);
    heading->setObjectName(QStringLiteral("teach-me-configure-heading"));
    layout->addWidget(heading);
    layout->addWidget(
        textLabel(design_, QStringLiteral("How deep should the tree go? You can always go deeper later."),
                  TypographyToken::bodySecondary, &SVTheme::textSecondary));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    // The old entries belong to the previous page. They must go, because refreshDepth() takes the
    // position in this list as the depth.
    depthButtons_.clear();
    for (int d = 1; d <= 12; ++d) {
        auto* button = new PlatformButton(design_, QString::number(d), {}, page);
        button->setObjectName(QStringLiteral("teach-me-depth-%1").arg(d));
        button->setMinimumWidth(34);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QAbstractButton::clicked, this, [this, d] { vm_->setPerRunDepth(d); });
        // Two rows of six: depth 6 lands in row 0, column 5, and depth 7 in row 1, column 0.
        grid->addWidget(button, (d - 1) / 6, (d - 1) % 6);
        depthButtons_.push_back(button);
    }
    // One width for all twelve: 34, or what "12" needs at a larger text scale.
    int cell = 34;
    // Measures the whole set before fixing any width, so that a single digit gets the same cell as
    // "12".
    for (auto& b : depthButtons_) cell = std::max(cell, b->sizeHint().width());
    for (auto& b : depthButtons_) b->setFixedWidth(cell);
    auto* gridRow = new QHBoxLayout;
    gridRow->addStretch(1);
    gridRow->addLayout(grid);
    gridRow->addStretch(1);
    layout->addLayout(gridRow);
    layout->addWidget(textLabel(design_, QStringLiteral("(2 is a great start; 12 goes deep)"),
                                TypographyToken::caption, &SVTheme::textTertiary));

    auto* question = new QPlainTextEdit(page);
    question->setObjectName(QStringLiteral("teach-me-root-question"));
    question->setPlaceholderText(
        QStringLiteral("Optional — your starting question for the book (e.g. \"What is Robin "
                       "Hood's story?\")"));
    question->setFont(design_.font(TypographyToken::body));
    // Filled before textChanged is connected, so restoring the text is not written back to the
    // model.
    question->setPlainText(q(vm_->rootQuestion()));
    question->setTabChangesFocus(true);
    auto fitLines = [question] {
        // The lines the text (or, while empty, the placeholder) wraps to, one to three.
        const QFontMetrics metrics(question->font());
        // Before the first layout the viewport has no useful width yet, so at least 400 is
        // assumed, less 8 for the space beside the text.
        const int width = std::max(question->viewport()->width(), 400) - 8;
        const QString shown =
            question->toPlainText().isEmpty() ? question->placeholderText() : question->toPlainText();
        const int wrapped =
            metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, shown).height() /
            std::max(1, metrics.lineSpacing());
        const int lines = std::clamp(wrapped, 1, 3);
        const int line = metrics.lineSpacing();
        // Two lines at a spacing of 18 with a document margin of 4 give 36 + 8 + 6 = 50. Text
        // beyond three lines scrolls inside the field.
        question->setFixedHeight(lines * line + 2 * static_cast<int>(question->document()->documentMargin()) +
                                 6);
    };
    connect(question, &QPlainTextEdit::textChanged, this, [this, question, fitLines] {
        // No page is rebuilt on a change of the question, so typing keeps its cursor.
        vm_->setRootQuestion(question->toPlainText().toStdString());
        fitLines();
    });
    fitLines();
    layout->addWidget(question);

    estimateLine_ = textLabel(design_, {}, TypographyToken::caption, &SVTheme::textSecondary);
    estimateLine_->setObjectName(QStringLiteral("teach-me-estimate"));
    layout->addWidget(estimateLine_);

    const bool archived = vm_->selectedBookIsArchived();
    if (archived) {
        layout->addWidget(
            symbolLabel(design_, QStringLiteral("archivebox.fill"),
                        QStringLiteral("This book is archived — its content is safe in cloud storage. "
                                       "Unarchiving re-uploads it (large books take a few minutes), then "
                                       "teaching starts automatically."),
                        TypographyToken::caption, &SVTheme::errorRed, QStringLiteral("teach-me-archived")));
        if (models_.library->unarchivingBookId()) {
            auto* box = new QVBoxLayout;
            box->setSpacing(4);
            auto* bar = new QProgressBar(page);
            bar->setObjectName(QStringLiteral("teach-me-unarchiving"));
            // An empty range makes the bar a busy indicator, as there is no figure for the
            // progress.
            bar->setRange(0, 0);
            styleBar(bar, design_);
            box->addWidget(bar);
            box->addWidget(textLabel(design_,
                                     QStringLiteral("Unarchiving — re-uploading the book to the cloud…"),
                                     TypographyToken::caption, &SVTheme::textSecondary));
            layout->addLayout(box);
        }
    }
    auto* start = new PlatformButton(
        design_, archived ? QStringLiteral("Unarchive & start teaching") : QStringLiteral("Start teaching"),
        {}, page);
    start->setObjectName(QStringLiteral("teach-me-start-teaching"));
    start->setLook(PlatformButton::Look::prominent);
    start->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Disabled while a book is being unarchived, so a second start cannot overlap it. The id's
    // change signal rebuilds the page and enables the button again.
    start->setEnabled(!models_.library->unarchivingBookId());
    connect(start, &QAbstractButton::clicked, this, [this] {
        // Asked again at the click rather than taken from `archived`, which only tells how things
        // stood when the page was built.
        if (vm_->selectedBookIsArchived())
            models_.library->unarchiveThenTeach();
        else
            models_.run->startTeaching();
    });
    layout->addWidget(start);
    layout->addStretch(1);
    // Marks the chosen depth and writes the estimate, so it must follow the creation of the
    // buttons and the line.
    refreshDepth();
    return page;
}

void TeachMeSheet::refreshDepth() {
    // The depth can be set before a configure page has been built.
    if (!estimateLine_) return;
    const auto d = vm_->perRunDepth();
    for (std::size_t i = 0; i < depthButtons_.size(); ++i) {
        if (!depthButtons_[i]) continue;
        // Index i stands for depth i + 1. A depth outside 1 to 12 leaves all buttons unmarked.
        const bool chosen = static_cast<long long>(i + 1) == d;
        depthButtons_[i]->setLook(chosen ? PlatformButton::Look::prominent : PlatformButton::Look::bordered);
        // The choice is shown by the look and the "selected" property, so the button's own checked
        // state is kept off.
        depthButtons_[i]->setChecked(false);
        depthButtons_[i]->setProperty("selected", chosen);
    }
    const long long e = estimate(d);
    // Both places marked %2 take the same number, one request per concept: depth 2 reads "≈ ~21
    // concepts ≈ 21 requests".
    estimateLine_->setText(QStringLiteral("Depth %1 ≈ ~%2 concepts ≈ %2 requests.").arg(d).arg(e));
}

// ---- building

QWidget* TeachMeSheet::buildingPage() {
    auto* page = new QWidget;
    auto* layout = column(page, 12, 16);
    auto* header = new QHBoxLayout;
    buildHeader_ = textLabel(design_, {}, TypographyToken::title3, &SVTheme::textPrimary);
    buildHeader_->setObjectName(QStringLiteral("teach-me-build-header"));
    header->addWidget(buildHeader_, 1);
    auto* stop = new PlatformButton(design_, QStringLiteral("Stop"), {}, page);
    stop->setObjectName(QStringLiteral("teach-me-stop"));
    connect(stop, &QAbstractButton::clicked, this, [this] { models_.run->stopBuild(); });
    header->addWidget(stop);
    layout->addLayout(header);
    buildBar_ = new QProgressBar(page);
    buildBar_->setObjectName(QStringLiteral("teach-me-build-progress"));
    styleBar(buildBar_, design_);
    layout->addWidget(buildBar_);
    titles_ = new QListWidget(page);
    titles_->setObjectName(QStringLiteral("teach-me-created-titles"));
    titles_->setFrameShape(QFrame::NoFrame);
    titles_->setFont(design_.font(TypographyToken::caption));
    // Lets the view measure one item instead of each, which matters with thousands of titles.
    titles_->setUniformItemSizes(true);
    titles_->setFocusPolicy(Qt::NoFocus);
    titles_->setSelectionMode(QAbstractItemView::NoSelection);
    titles_->setMinimumHeight(140);
    // These colours are copied from the theme now and change only with a rebuilt page.
    QPalette palette = titles_->palette();
    palette.setColor(QPalette::Base, design_.theme().sidebarBackground);
    palette.setColor(QPalette::Text, design_.theme().textSecondary);
    titles_->setPalette(palette);
    layout->addWidget(titles_, 1);
    layout->addWidget(
        symbolLabel(design_, QStringLiteral("lightbulb"),
                    QStringLiteral("Concepts are generated by your own AI — if nothing appears, add an "
                                   "OpenAI key in Settings → AI Provider (no built-in AI is available on "
                                   "this computer)."),
                    TypographyToken::caption, &SVTheme::warningYellow, QStringLiteral("teach-me-hint")));
    exploring_ = textLabel(design_, {}, TypographyToken::caption, &SVTheme::textTertiary);
    exploring_->setObjectName(QStringLiteral("teach-me-exploring"));
    // Limits the current question to two lines, so a long one does not push the list up and down
    // as questions change.
    exploring_->setMaximumHeight(2 * QFontMetrics(design_.font(TypographyToken::caption)).lineSpacing() + 2);
    layout->addWidget(exploring_);
    refreshBuilding();
    return page;
}

void TeachMeSheet::refreshBuilding() {
    // The run's signals can arrive while another page is showing, when the list and bar are not
    // there to update.
    if (!titles_ || !vm_->phase().is(Kind::building)) return;
    const auto& created = models_.run->createdTitles();
    const auto c = static_cast<long long>(created.size());
    const auto s = models_.run->skippedBranches();
    QString header = QStringLiteral("Building your tree — %1 concepts so far").arg(c);
    if (s >= 1) header += QStringLiteral(" · %1 skipped").arg(s);
    buildHeader_->setText(header);
    // The final number is unknown while the tree grows, so the range runs ahead of the count and
    // the bar is not full during a build: 0 of 8, 4 of 8, then 10 of 14.
    buildBar_->setRange(0, static_cast<int>(std::max(c + 4, 8LL)));
    buildBar_->setValue(static_cast<int>(c));
    // The list grows by the new titles only, so thousands of them stay cheap.
    if (titles_->count() > c) titles_->clear();
    // The single four-pointed star where the bundled set has it, else its nearest neighbour.
    static const QString starName = SFSymbol::isValid(std::string_view("sparkle"))
                                        ? QStringLiteral("sparkle")
                                        : QStringLiteral("sparkles");
    const int starSize = QFontMetrics(titles_->font()).height() - 2;
    const QIcon star = SymbolIcon::icon(starName, design_.theme().textSecondary, starSize);
    // Begins at the titles already listed. A rebuilt page has an empty list and so gets them all
    // again.
    for (int i = titles_->count(); i < c; ++i) {
        auto* item = new QListWidgetItem(star, q(created[static_cast<std::size_t>(i)]));
        titles_->addItem(item);
    }
    exploring_->setText(QStringLiteral("Exploring: ") + q(models_.run->currentQuestion()));
}

// ---- done and failed

QWidget* TeachMeSheet::donePage() {
    const auto concepts = vm_->phase().concepts;
    // Needs both signs: a run that made nothing without being marked ungrounded is still reported
    // as taught, with 0 concepts.
    const bool ungrounded = concepts == 0 && models_.run->rootUngrounded();
    QBoxLayout* actions = nullptr;
    QWidget* page = phaseBody(
        ungrounded ? QStringLiteral("questionmark.circle.fill") : QStringLiteral("checkmark.circle.fill"),
        ungrounded
            ? QStringLiteral("The book doesn't cover this question — try a different starting question or a "
                             "different book.")
            : QStringLiteral("Taught — %1 concepts created.").arg(concepts),
        QStringLiteral(
            "Want more? Expand any concept or run Teach Me again deeper — every level is a few more "
            "requests."),
        actions);
    // The title's symbol is the only one in the page at this point, so the search by type finds
    // it; its name tells the two outcomes apart.
    page->findChild<SymbolView*>()->setObjectName(ungrounded ? QStringLiteral("teach-me-done-ungrounded")
                                                             : QStringLiteral("teach-me-done-taught"));
    auto* open = new PlatformButton(design_, QStringLiteral("Open board"), {}, page);
    open->setObjectName(QStringLiteral("teach-me-open-board"));
    open->setLook(PlatformButton::Look::prominent);
    connect(open, &QAbstractButton::clicked, this, [this] {
        // Everything needed is copied to locals first, because close() may destroy the sheet.
        // After it neither `this` nor the models may be touched.
        const auto board = models_.run->taughtBoardId();
        const auto root = models_.run->createdRootId();
        auto openBoard = deps_.openBoard;
        auto close = close_;
        if (close) close();
        // The board opens after the sheet has closed, and only if the run recorded one.
        if (board && openBoard) openBoard(*board, root);
    });
    auto* done = new PlatformButton(design_, QStringLiteral("Done"), {}, page);
    done->setObjectName(QStringLiteral("teach-me-done"));
    connect(done, &QAbstractButton::clicked, this, [this] {
        // Reset comes before closing, as the view model may be gone with the sheet afterwards.
        vm_->reset();
        if (close_) close_();
    });
    actions->addWidget(open);
    actions->addWidget(done);
    actions->addStretch(1);
    return page;
}

// Shows the message carried by the failed phase, whether it came from the key check or from a
// model.
QWidget* TeachMeSheet::failedPage() {
    QBoxLayout* actions = nullptr;
    QWidget* page = phaseBody(QStringLiteral("exclamationmark.triangle.fill"),
                              QStringLiteral("Something went wrong"), q(vm_->phase().message), actions);
    auto* again = new PlatformButton(design_, QStringLiteral("Try again"), {}, page);
    again->setObjectName(QStringLiteral("teach-me-try-again"));
    // Only the view model is reset; the page follows through its phase signal.
    connect(again, &QAbstractButton::clicked, this, [this] { vm_->reset(); });
    auto* close = new PlatformButton(design_, QStringLiteral("Close"), {}, page);
    close->setObjectName(QStringLiteral("teach-me-failed-close"));
    close->setLook(PlatformButton::Look::prominent);
    // Closes without a reset, unlike Done, so the phase stays failed.
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (close_) close_();
    });
    actions->addStretch(1);
    actions->addWidget(again);
    actions->addWidget(close);
    actions->addStretch(1);
    return page;
}

}  // namespace kelvra
