/*
 * Turns a request's raw server values into what the inbox paints: dates, prices, stars, chip
 * labels, colours and the page address. The functions keep no state and can be called in any
 * order. A date or address that cannot be used comes back as an empty text or none, so callers
 * test the result.
 */
#include "presentation/views/reviews/reviewer_inbox_texts.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <algorithm>

#include "presentation/design/sv_theme.h"
#include "presentation/viewmodels/reviews/reviewer_settings_view_model.h"
#include "shared/address_parts.h"

namespace kelvra::inbox_texts {

std::optional<TimePoint> date(const std::string& text) {
    return parseRfc3339(text);
}

QString shortDate(const std::optional<std::string>& text) {
    if (!text) return {};
    const auto when = date(*text);
    if (!when) return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when->time_since_epoch()).count();
    // The day is the one in the viewer's zone, not the one written in the text: 23:30Z is already
    // the next day at +01:00.
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    return QLocale().toString(day, QLocale::ShortFormat);
}

QString price(std::optional<std::int64_t> cents) {
    if (!cents) return QStringLiteral("$7.99");
    // Whole-number arithmetic: exact for every value, the most negative one included.
    const bool negative = *cents < 0;
    // Negating in the unsigned type avoids the signed overflow that the lowest value would cause.
    // For -1205 it gives 1205, split into 12 and 5, and the padding to two digits makes "$-12.05".
    const std::uint64_t magnitude =
        negative ? std::uint64_t(0) - static_cast<std::uint64_t>(*cents) : static_cast<std::uint64_t>(*cents);
    const std::uint64_t whole = magnitude / 100;
    const std::uint64_t fraction = magnitude % 100;
    return QStringLiteral("$%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(whole)
        .arg(fraction, 2, 10, QLatin1Char('0'));
}

int clampedRating(std::int64_t rating) {
    // Clamped before it is narrowed: 4294967299 cast to a 32-bit int first would end as 3 stars
    // instead of 5.
    return static_cast<int>(std::clamp<std::int64_t>(rating, 0, 5));
}

QString filledStars(std::int64_t rating) {
    return QString(clampedRating(rating), QChar(0x2605));
}

QString fiveStars(std::int64_t rating) {
    const int n = clampedRating(rating);
    return QString(n, QChar(0x2605)) + QString(5 - n, QChar(0x2606));
}

QString domainChip(const std::string& domain) {
    return QString::fromStdString(domain).replace(QLatin1Char('-'), QLatin1Char(' '));
}

QColor toneColor(ReviewerInboxListModel::ChipTone tone, const SVTheme& theme) {
    switch (tone) {
        case ReviewerInboxListModel::ChipTone::orange:
            return QColor(0xFF, 0x95, 0x00);
        case ReviewerInboxListModel::ChipTone::blue:
            return theme.accentBlue;
        case ReviewerInboxListModel::ChipTone::gray:
            return theme.textSecondary;
        case ReviewerInboxListModel::ChipTone::green:
            return theme.successGreen;
        case ReviewerInboxListModel::ChipTone::red:
            return theme.errorRed;
    }
    // Reached only by a value outside the enumerators.
    return theme.textSecondary;
}

QColor over(const QColor& fill, qreal opacity, const QColor& background) {
    // Each channel is a weighted mean: 1.0 at opacity 0.25 over 0.2 gives 0.25 + 0.15 = 0.4. The
    // alpha of both colours is ignored and the result is opaque.
    const auto mix = [opacity](float a, float b) {
        return static_cast<float>(a * opacity + b * (1 - opacity));
    };
    return QColor::fromRgbF(mix(fill.redF(), background.redF()), mix(fill.greenF(), background.greenF()),
                            mix(fill.blueF(), background.blueF()));
}

QColor legibleOnBoth(const QColor& color, const QColor& first, const QColor& second) {
    // Adjusting for the second background can cost contrast on the first, so the first is applied
    // once more.
    return legibleOn(legibleOn(legibleOn(color, first), second), first);
}

QColor starYellow() {
    return QColor(0xFF, 0xCC, 0x00);
}

std::optional<std::string> reviewPageAddress(const std::string& websiteBase, const std::string& requestId) {
    if (!ReviewerSettingsViewModel::isPlainSegment(requestId)) return std::nullopt;
    const std::string address = joinedAddress(websiteBase, "reviews/" + requestId);
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    // A base without a scheme parses as a bare path, whose host is empty, and so gives none.
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    return address;
}

QString websiteHost(const std::string& websiteBase) {
    return QUrl(QString::fromStdString(websiteBase)).host();
}

}  // namespace kelvra::inbox_texts
