#pragma once

// The texts and small rules the consultant inbox window shows for a request: its price, its
// stars, its date, the chips' colours and the address of its public page. Server values are
// taken as they come and made safe to show here: ratings are clamped to 0…5 before they become
// stars, prices are whole cents formatted without the process locale, dates are RFC 3339 text.

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

#include "presentation/viewmodels/reviews/reviewer_inbox_list_model.h"
#include "shared/date_time.h"

namespace kelvra {

struct SVTheme;

namespace inbox_texts {

// An RFC 3339 date-time with or without fractional seconds, zone "Z" or an offset; else none.
std::optional<TimePoint> date(const std::string& text);
// The date alone in the local zone, in the locale's short form; empty for no readable date.
QString shortDate(const std::optional<std::string>& text);
// "$7.99" for no price, "$12.50" for 1250 cents; always a full stop and two decimals.
QString price(std::optional<std::int64_t> cents);
// A rating as the 0…5 whole stars it can be shown as.
int clampedRating(std::int64_t rating);
// "★" for every star of the clamped rating (the list's rows).
QString filledStars(std::int64_t rating);
// Five stars: the clamped rating's "★" then "☆" for the rest (the review card).
QString fiveStars(std::int64_t rating);
// A domain chip's text: its hyphens as blanks.
QString domainChip(const std::string& domain);
// The colour a chip tone stands for in the theme.
QColor toneColor(ReviewerInboxListModel::ChipTone tone, const SVTheme& theme);
// `fill` at `opacity` laid over the opaque `background`.
QColor over(const QColor& fill, qreal opacity, const QColor& background);
// `color` moved just far enough to be readable on both backgrounds.
QColor legibleOnBoth(const QColor& color, const QColor& first, const QColor& second);
// The platform's yellow of the stars.
QColor starYellow();
// The public page of a request: "<website>/reviews/<id>", only when the id is one plain path
// segment; none otherwise, and nothing opens.
std::optional<std::string> reviewPageAddress(const std::string& websiteBase, const std::string& requestId);
// The host of the website, as the page names it ("Open on <host>").
QString websiteHost(const std::string& websiteBase);

}  // namespace inbox_texts
}  // namespace kelvra
