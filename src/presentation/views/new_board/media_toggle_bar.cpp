/*
 * Draws checkable media chips and lines them up in a row after a caption. The on/off state lives
 * in each button's checked flag: a click or a setter changes it, the chip's toggled signal fires,
 * and the bar passes that on as its own signal. A chip's size and its painting are worked out
 * separately from the same constants and font, so a change to one has to be matched in the other.
 */
#include "presentation/views/new_board/media_toggle_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

namespace {

constexpr int kSymbolSize = 12;
constexpr int kGap = 4;
constexpr int kPaddingX = 10;
constexpr int kPaddingY = 5;
constexpr qreal kToggleRadius = 14;

QFont chipFont(const DesignEnvironment& design) {
    QFont font = design.font(TypographyToken::caption);
    font.setWeight(QFont::Medium);
    return font;
}

}  // namespace

MediaToggleChip::MediaToggleChip(const DesignEnvironment& design, const QString& systemName,
                                 const QString& label, QColor lightAccent, QColor darkAccent, QWidget* parent)
    : QAbstractButton(parent),
      design_(design),
      systemName_(systemName),
      lightAccent_(lightAccent),
      darkAccent_(darkAccent) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    // The name follows the label: "Video" gives "media-toggle-video", so rewording a label also
    // changes the name the chip is found by.
    setObjectName(QStringLiteral("media-toggle-") + label.toLower());
    followDesignEnvironment(design_, this, [this] {
        setFont(chipFont(design_));
        // A new font changes the label's width, so the layout has to ask for sizeHint() again;
        // update() alone would repaint at the old size.
        updateGeometry();
        update();
    });
}

QSize MediaToggleChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // A label 30 wide gives 10 + 12 + 4 + 30 + 10 = 66, which leaves paintEvent() exactly 30 for
    // the text.
    return QSize(kPaddingX + kSymbolSize + kGap + metrics.horizontalAdvance(text()) + kPaddingX,
                 std::max(metrics.height(), kSymbolSize) + 2 * kPaddingY);
}

void MediaToggleChip::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    const QColor accent = design_.darkAppearance() ? darkAccent_ : lightAccent_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // Capped at half the height: a chip 25 high gets 12.5 and fully round ends, while one above 28
    // keeps 14.
    const qreal radius = std::min(kToggleRadius, r.height() / 2);
    QColor fill = accent;
    fill.setAlphaF(isChecked() ? 0.15 : 0.0);
    paintFramedRoundedRect(p, r, radius, fill, isChecked() ? accent : t.borderDefault);
    // The label stays readable on the page: the accent is darkened or lightened only as far as
    // it needs to be.
    const QColor content = isChecked() ? legibleOn(accent, t.solvarineBackground) : t.textSecondary;
    const QPixmap symbol = SymbolIcon::pixmap(systemName_, kSymbolSize, content, devicePixelRatioF());
    p.drawPixmap(QPointF(kPaddingX, (height() - kSymbolSize) / 2.0), symbol);
    p.setPen(content);
    p.setFont(font());
    p.drawText(
        QRect(kPaddingX + kSymbolSize + kGap, 0, width() - kPaddingX * 2 - kSymbolSize - kGap, height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(t.accentBlue, 2));
        p.setBrush(Qt::NoBrush);
        // The 2-wide pen is centred on its path, so the inset of 1 keeps the ring inside the
        // widget.
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

MediaToggleBar::MediaToggleBar(const DesignEnvironment& design, bool includesVideo, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* label = new ThemedLabel(design, QStringLiteral("Create also:"), TypographyToken::caption,
                                  &SVTheme::textSecondary, this, QFont::Medium);
    row->addWidget(label, 0, Qt::AlignVCenter);
    // Without video the chip is never made and video_ stays null, which setIncludeVideo() allows
    // for.
    if (includesVideo) {
        video_ = new MediaToggleChip(design, QStringLiteral("video.fill"), QStringLiteral("Video"),
                                     QColor(175, 82, 222), QColor(191, 90, 242), this);
        connect(video_, &QAbstractButton::toggled, this, &MediaToggleBar::includeVideoToggled);
        row->addWidget(video_, 0, Qt::AlignVCenter);
    }
    audio_ = new MediaToggleChip(design, QStringLiteral("waveform"), QStringLiteral("Audio"),
                                 QColor(255, 149, 0), QColor(255, 159, 10), this);
    connect(audio_, &QAbstractButton::toggled, this, &MediaToggleBar::includeAudioToggled);
    row->addWidget(audio_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void MediaToggleBar::setIncludeVideo(bool on) {
    // A real change emits includeVideoToggled just as a click does; an equal value emits nothing,
    // so writing the flag back from that signal does not loop.
    if (video_ && video_->isChecked() != on) video_->setChecked(on);
}

void MediaToggleBar::setIncludeAudio(bool on) {
    if (audio_->isChecked() != on) audio_->setChecked(on);
}

}  // namespace kelvra
