#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include "data/subtitles/subtitle_look.h"

namespace kelvra {

// The subtitles' bold sans font ("Helvetica" bold, which the system maps to a metric twin such as
// Liberation Sans) at `pixelSize` pixels on a device of `dpi` dots per inch.
QFont subtitleFont(double pixelSize, int dpi);

// One subtitle's bar drawn over `area` (in picture pixels): an image of `area`'s size,
// premultiplied ARGB, transparent outside the bar. The text is centred in the look's text
// rectangle, wrapped at word boundaries, as many lines as the rectangle holds (at least one),
// the last shown line cut with "…" when text remains.
QImage renderSubtitleBar(const QString& text, const SubtitleLook& look, const QRect& area);

}  // namespace kelvra
