#include "presentation/views/community/discussion_avatar.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/flow_layout.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// The about text kept for the card: its first paragraphs, bounded, so a huge text costs nothing
// beyond the three lines shown.
constexpr int kAboutLines = 3;
constexpr qsizetype kAboutCharacters = 2000;

QString aboutExcerpt(const std::string& about) {
    QString text =
        QString::fromStdString(about.substr(0, std::min<std::size_t>(about.size(), kAboutCharacters * 4)));
    qsizetype at = -1;
    for (int line = 0; line < kAboutLines; ++line) {
        at = text.indexOf(QLatin1Char('\n'), at + 1);
        if (at < 0) break;
    }
    if (at >= 0) text.truncate(at);
    if (text.size() > kAboutCharacters) text.truncate(kAboutCharacters);
    return text;
}

// `text` as far as it fits in `lines` lines of `width` in `font`; the last line shown ends in
// "…" when more follows.
QString cutToLines(const QString& text, const QFont& font, int width, int lines) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int count = 0;
    int lastStart = 0;
    bool more = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (count == lines) {
            more = true;
            break;
        }
        line.setLineWidth(width);
        lastStart = line.textStart();
        ++count;
    }
    layout.endLayout();
    if (!more) return text;
    const QFontMetrics metrics(font);
    QString last = text.mid(lastStart);
    last.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.left(lastStart) + metrics.elidedText(last + QStringLiteral("…"), Qt::ElideRight, width);
}

// Drops the measurements `layout` and the layouts inside it keep.
void invalidateNested(QLayout* layout) {
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i)
        if (QLayout* inner = layout->itemAt(i)->layout()) invalidateNested(inner);
}

// The system's yellow, darkened where it would not read on the card.
QColor ratingColor(const DesignEnvironment& design) {
    const QColor yellow = design.darkAppearance() ? QColor(0xFF, 0xD6, 0x0A) : QColor(0xFF, 0xCC, 0x00);
    return legibleOn(yellow, design.theme().sidebarBackground);
}

}  // namespace

// ---- the badge

AvatarBadge::AvatarBadge(const DesignEnvironment& design, const QString& initials, int size, QWidget* parent,
                         std::optional<double> fontPixels)
    : QWidget(parent), design_(design), initials_(initials), fontPixels_(fontPixels.value_or(size * 0.4)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleRole(this, QAccessible::NoRole);
    followDesignEnvironment(design_, this, [this] { update(); });
}

void AvatarBadge::setInitials(const QString& initials) {
    if (initials == initials_) return;
    initials_ = initials;
    update();
}

void AvatarBadge::setQuestionMarkWhenEmpty(bool on) {
    if (on == questionWhenEmpty_) return;
    questionWhenEmpty_ = on;
    update();
}

QString AvatarBadge::shownText() const {
    return initials_.isEmpty() && questionWhenEmpty_ ? QStringLiteral("?") : initials_;
}

void AvatarBadge::paint(QPainter& painter, const QRectF& rect, const QString& text,
                        const DesignEnvironment& design, double fontPixels) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect);
    painter.setClipPath(circle);
    QLinearGradient fill(rect.topLeft(), rect.bottomRight());
    fill.setColorAt(0, design.theme().accentBlue);
    fill.setColorAt(1, design.theme().accentBlueHover);
    painter.fillPath(circle, fill);
    QFont font = Typography::system(fontPixels, QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Text that does not fit is clipped by the circle: the badge never grows.
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

void AvatarBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), shownText(), design_, fontPixels_);
}

// ---- the avatar

DiscussionAvatar::DiscussionAvatar(const CommunityViewContext& context, const QString& initials, int size,
                                   std::optional<std::string> userId, std::optional<std::string> displayName,
                                   QWidget* parent)
    : QAbstractButton(parent),
      context_(context),
      initials_(initials),
      size_(size),
      userId_(userId.value_or(std::string())),
      displayName_(displayName.value_or(std::string())),
      interactive_(!userId_.empty()) {
    setFixedSize(size, size);
    followDesignEnvironment(context_.design, this, [this] { update(); });
    if (!interactive_) {
        // A plain badge: nothing to hover, click or hear.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        setAccessibleRole(this, QAccessible::NoRole);
        return;
    }
    setObjectName(QString::fromLatin1(kObjectName));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(displayName_.empty() ? QStringLiteral("Author") : QString::fromStdString(displayName_));
    setAccessibleDescription(QStringLiteral("Show profile summary"));
    setToolTip(plainToolTip(accessibleName()));
    connect(this, &QAbstractButton::clicked, this, &DiscussionAvatar::toggle);
}

DiscussionAvatar::~DiscussionAvatar() {
    if (popover_) popover_->deleteLater();
}

QString DiscussionAvatar::shownText() const {
    return initials_.isEmpty() ? QStringLiteral("?") : initials_;
}

bool DiscussionAvatar::isPresented() const {
    return popover_ && popover_->isVisible();
}

void DiscussionAvatar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    AvatarBadge::paint(p, QRectF(rect()), shownText(), context_.design, size_ * 0.4);
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(context_.design.theme().accentBlue, kFocusRingWidth));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

bool DiscussionAvatar::event(QEvent* event) {
    // The name would lie over the card's first line, which says it already.
    if (event->type() == QEvent::ToolTip && isPresented()) {
        event->ignore();
        return true;
    }
    return QAbstractButton::event(event);
}

void DiscussionAvatar::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    if (interactive_ && !closedUnderPointer_) present();
}

void DiscussionAvatar::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    closedUnderPointer_ = false;
    closeUnlessPointerAt(QCursor::pos());
}

void DiscussionAvatar::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && isPresented()) {
        popover_->close();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void DiscussionAvatar::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    // A card opened from the keyboard goes with the focus, unless the pointer holds it.
    closeUnlessPointerAt(QCursor::pos());
}

void DiscussionAvatar::hideEvent(QHideEvent* event) {
    QAbstractButton::hideEvent(event);
    // The card lives in a window of its own: it goes with the avatar's window, page or row.
    if (isPresented()) popover_->close();
}

void DiscussionAvatar::closeUnlessPointerAt(const QPoint& globalPos) {
    if (!isPresented()) return;
    if (rect().contains(mapFromGlobal(globalPos)) || popover_->frameGeometry().contains(globalPos)) return;
    popover_->close();
}

bool DiscussionAvatar::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Hide:
            if (watched == watchedCard_.data()) {
                if (underMouse() || rect().contains(mapFromGlobal(QCursor::pos())))
                    closedUnderPointer_ = true;
                qApp->removeEventFilter(this);
            }
            break;
        case QEvent::Resize:
            // A card that grew (its summary came) is placed again, so that it keeps clear of the
            // avatar.
            if (watched == watchedCard_.data() && isPresented()) placeCard();
            break;
        case QEvent::MouseMove:
            // Every move of the pointer over the application's windows while the card is up.
            if (watched->isWidgetType())
                closeUnlessPointerAt(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            break;
        case QEvent::Leave:
            // The pointer left one of the windows (or a widget): it may be outside them all.
            closeUnlessPointerAt(QCursor::pos());
            break;
        default:
            break;
    }
    return QAbstractButton::eventFilter(watched, event);
}

void DiscussionAvatar::placeCard() {
    constexpr int kGap = 4;
    const QSize card = popover_->size();
    const QRect own(mapToGlobal(QPoint(0, 0)), size());
    QPoint at(own.left() + width() / 2 - card.width() / 2, own.bottom() + 1 + kGap);
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        const int areaEnd = area.top() + area.height();
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.left() + area.width() - card.width())));
        // Below the avatar when the card fits there, else above it; when it fits on neither side,
        // on the side with more room, kept on the screen.
        const int roomBelow = areaEnd - (own.bottom() + 1 + kGap);
        const int roomAbove = own.top() - kGap - area.top();
        if (card.height() > roomBelow && (card.height() <= roomAbove || roomAbove > roomBelow))
            at.setY(own.top() - kGap - card.height());
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), areaEnd - card.height())));
    }
    if (at != popover_->pos()) popover_->move(at);
}

void DiscussionAvatar::toggle() {
    if (isPresented()) {
        popover_->close();
        return;
    }
    present();
}

void DiscussionAvatar::present() {
    if (isPresented()) return;
    if (popover_) popover_->deleteLater();
    // A new card each time: it starts in its loading look and asks for the summary anew.
    popover_ = new ProfileSummaryPopover(context_, userId_, displayName_);
    // A hover card, not a pop-up: a pop-up would take the keyboard from the window below it.
    popover_->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    popover_->setAttribute(Qt::WA_ShowWithoutActivating);
    popover_->setAttribute(Qt::WA_X11DoNotAcceptFocus);
    popover_->setFocusPolicy(Qt::NoFocus);
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    popover_->fitSize();
    placeCard();
    if (QToolTip::isVisible() && QToolTip::text() == toolTip()) QToolTip::hideText();
    watchedCard_ = popover_.data();
    popover_->installEventFilter(this);
    // The pointer is followed over every window while the card is up (until it hides).
    qApp->installEventFilter(this);
    popover_->show();
    popover_->load();
}

// ---- the card

ProfileSummaryPopover::ProfileSummaryPopover(const CommunityViewContext& context, std::string userId,
                                             std::string fallbackName, QWidget* parent)
    : QWidget(parent),
      context_(context),
      userId_(std::move(userId)),
      fallbackName_(QString::fromStdString(fallbackName)),
      fetch_(context.pool) {
    setObjectName(QStringLiteral("profile-summary-popover"));
    setMaximumWidth(kMaxWidth);
    setAutoFillBackground(true);
    applyThemePalette(context_.design, this, &SVTheme::sidebarBackground);
    const auto& design = context_.design;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    badge_ = new AvatarBadge(design, {}, 36, this, 14);
    header->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(4);
    name_ = new ThemedLabel(design, {}, TypographyToken::body, &SVTheme::textPrimary, this, QFont::DemiBold);
    name_->setObjectName(QStringLiteral("profile-summary-name"));
    // A long name wraps, within the card's width, rather than widen the card off the screen.
    name_->setWordWrap(true);
    nameRow->addWidget(name_, 1);
    lecturer_ = new SymbolView(design, QStringLiteral("graduationcap.fill"), 10, &SVTheme::accentBlue, this);
    lecturer_->setObjectName(QStringLiteral("profile-summary-lecturer"));
    nameRow->addWidget(lecturer_, 0, Qt::AlignVCenter);
    texts->addLayout(nameRow);
    stats_ = new QWidget(this);
    stats_->setObjectName(QStringLiteral("profile-summary-stats"));
    // The counts and the rating wrap onto a second line rather than widen the card.
    auto* statsRow = new FlowLayout(4, 2, stats_);
    statsRow->setContentsMargins(0, 0, 0, 0);
    counts_ = new ThemedLabel(design, {}, TypographyToken::micro, &SVTheme::textTertiary, stats_);
    counts_->setObjectName(QStringLiteral("profile-summary-counts"));
    statsRow->addWidget(counts_);
    rating_ = new QLabel(stats_);
    rating_->setTextFormat(Qt::PlainText);
    rating_->setObjectName(QStringLiteral("profile-summary-rating"));
    svFont(design, rating_, TypographyToken::micro);
    statsRow->addWidget(rating_);
    texts->addWidget(stats_);
    header->addLayout(texts, 1);
    column->addLayout(header);

    about_ = new ThemedLabel(design, {}, TypographyToken::caption, &SVTheme::textSecondary, this);
    about_->setObjectName(QStringLiteral("profile-summary-about"));
    about_->setWordWrap(true);
    column->addWidget(about_);

    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("profile-summary-loading"));
    auto* loadingRow = new QHBoxLayout(loading_);
    loadingRow->setContentsMargins(0, 0, 0, 0);
    loadingRow->setSpacing(6);
    loadingRow->addWidget(new ActivitySpinner(design, 12, loading_));
    loadingRow->addWidget(new ThemedLabel(design, QStringLiteral("Loading…"),
                                          TypographyToken::captionTertiary, &SVTheme::textTertiary,
                                          loading_));
    loadingRow->addStretch(1);
    column->addWidget(loading_);

    setAccessibleName(fallbackName_);
    followDesignEnvironment(design, this, [this] { refresh(); });
}

QString ProfileSummaryPopover::initials(const QString& name) {
    QString out;
    int words = 0;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (words == 2) break;
        out += QString::fromStdString(text::graphemePrefix(word.toStdString(), 1));
        ++words;
    }
    if (out.isEmpty()) return QStringLiteral("?");
    return QString::fromStdString(text::uppercased(out.toStdString()));
}

QString ProfileSummaryPopover::countsText(const RemoteProfileSummary::Stats& stats) {
    return QStringLiteral("🎓 %1 · 📝 %2 · 💬 %3").arg(stats.lectures).arg(stats.posts).arg(stats.comments);
}

std::optional<QString> ProfileSummaryPopover::ratingText(const RemoteProfileSummary& summary) {
    if (!summary.avgRating || !summary.reviewCount || *summary.reviewCount < 1) return std::nullopt;
    // Ratings are stars out of five: a value that is no number is no rating, and one beyond the
    // scale is held to it (a printed 1e300 would stretch the card across the screen).
    if (!std::isfinite(*summary.avgRating)) return std::nullopt;
    const double stars = std::clamp(*summary.avgRating, 0.0, 5.0);
    return QString::asprintf("★ %.1f (%lld)", stars, static_cast<long long>(*summary.reviewCount));
}

void ProfileSummaryPopover::load() {
    if (loadStarted_) return;
    loadStarted_ = true;
    if (!context_.fetchSummary) return;
    fetch_.start(
        this,
        [fetch = context_.fetchSummary, id = userId_](std::stop_token stop) {
            return fetch(id, std::move(stop));
        },
        [this](TaskResult<std::optional<RemoteProfileSummary>> result) {
            // A failure keeps the loading look: the card has no failed state.
            if (result.ok() && result.value()) showSummary(*result.value());
        });
}

void ProfileSummaryPopover::showSummary(const RemoteProfileSummary& summary) {
    summary_ = summary;
    refresh();
}

void ProfileSummaryPopover::fitSize() {
    // The rows' sizes are measured afresh: the nested layouts and the rows of their own (the
    // counts and the rating) keep what they measured before the texts changed until their
    // layout requests come round, which would leave the card too short and squeeze the name.
    for (QWidget* child : findChildren<QWidget*>())
        if (child->layout()) child->updateGeometry();
    invalidateNested(layout());
    // As wide as the content asks, never beyond the card's width; as tall as that width needs.
    const int width = std::min(kMaxWidth, layout()->sizeHint().width());
    if (!aboutText_.isEmpty()) {
        const QMargins m = layout()->contentsMargins();
        about_->setText(cutToLines(aboutText_, about_->font(), width - m.left() - m.right(), kAboutLines));
    }
    const int height =
        layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->sizeHint().height();
    resize(width, height);
    // A card shown already that grew (the summary came) stays on its screen.
    if (const QScreen* shown = isVisible() ? screen() : nullptr) {
        const QRect area = shown->availableGeometry();
        QPoint at = pos();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.left() + area.width() - width)));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.top() + area.height() - height)));
        if (at != pos()) move(at);
    }
}

void ProfileSummaryPopover::refresh() {
    if (summary_) {
        badge_->setQuestionMarkWhenEmpty(false);
        badge_->setInitials(QString::fromStdString(summary_->initials));
        name_->setText(breakableText(QString::fromStdString(summary_->displayName)));
        name_->setAccessibleName(QString::fromStdString(summary_->displayName));
        lecturer_->setVisible(summary_->isLecturer);
        stats_->setVisible(true);
        counts_->setText(countsText(summary_->stats));
        const auto rating = ratingText(*summary_);
        rating_->setVisible(rating.has_value());
        rating_->setText(rating.value_or(QString()));
        QPalette p = rating_->palette();
        p.setColor(QPalette::WindowText, ratingColor(context_.design));
        rating_->setPalette(p);
        const bool hasAbout = summary_->about && !summary_->about->empty();
        about_->setVisible(hasAbout);
        aboutText_ = hasAbout ? aboutExcerpt(*summary_->about) : QString();
        about_->setText(aboutText_);
        loading_->setVisible(false);
        setAccessibleName(name_->accessibleName());
        // The about text is cut for the width the card takes now (fonts follow the text scale).
        fitSize();
    } else {
        // A loaded summary's initials show as they are, even empty; before, the fallback's.
        badge_->setInitials(initials(fallbackName_));
        name_->setText(breakableText(fallbackName_));
        name_->setAccessibleName(fallbackName_);
        lecturer_->setVisible(false);
        stats_->setVisible(false);
        about_->setVisible(false);
        loading_->setVisible(true);
    }
}

}  // namespace kelvra
