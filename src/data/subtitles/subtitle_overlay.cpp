/*
 * Blends subtitle bars into the Y, Cb and Cr planes of a picture. The constructor fixes one
 * rectangle, aligned to whole chroma blocks, that the bars share. For each picture, draw() picks
 * the segments showing at that time, gets their planes from bar(), which renders on first need,
 * and mixes them in from the lowest layer to the highest. The rendered planes stay in bars_ by
 * segment index while they show, and first_ moves forward past finished segments, so a segment
 * once passed is not looked at again.
 */
#include "data/subtitles/subtitle_overlay.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "data/subtitles/subtitle_bar.h"

namespace kelvra {

namespace {

// A bar under layers that let less than this share of it through changes no pixel value: it
// is not drawn (thousands of sentences a second would otherwise pile up hundreds of bars).
constexpr double kMinVisibleShare = 1.0 / 512;

// Rounds before clamping, so a sum a little out of range lands on the nearest end (255.5 becomes
// 256, then 255) instead of wrapping in the cast.
std::uint8_t clampToByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

// The colour planes are already multiplied by coverage, so blending has only to scale them by the
// bar's opacity.
struct SubtitleOverlay::Bar {
    int width = 0, height = 0;               // of the luma grid; the chroma grid is half of each
    std::vector<float> alpha, luma;          // per pixel: coverage, coverage × Y
    std::vector<float> chromaAlpha, cb, cr;  // per 2 × 2 block: mean coverage, mean coverage × Cb, × Cr
};

SubtitleOverlay::SubtitleOverlay(std::vector<SubtitleSegment> segments, const SubtitleLook& look,
                                 const Picture& picture)
    : segments_(std::move(segments)), look_(look), picture_(picture) {
    // Edges move outwards to even numbers, so a bar covers whole chroma blocks: a span from 101.5
    // to 205.5 becomes 100 to 206.
    auto evenDown = [](double v) { return static_cast<int>(std::floor(v / 2)) * 2; };
    auto evenUp = [](double v) { return static_cast<int>(std::ceil(v / 2)) * 2; };
    // The limits of -2 and size + 2 keep an edge far outside the picture away from the conversion
    // to int; the outer max and min then cut the area to the picture.
    x0_ = std::max(0, evenDown(std::max(look.bar.x, -2.0)));
    y0_ = std::max(0, evenDown(std::max(look.bar.y, -2.0)));
    x1_ = std::min(picture.width, evenUp(std::min(look.bar.right(), double(picture.width) + 2)));
    y1_ = std::min(picture.height, evenUp(std::min(look.bar.bottom(), double(picture.height) + 2)));
    // An empty area becomes all zeros. Any other area has x1_ above 0, which is why draw() can
    // test x1_ alone.
    if (x1_ <= x0_ || y1_ <= y0_) x0_ = y0_ = x1_ = y1_ = 0;
}

SubtitleOverlay::~SubtitleOverlay() = default;

const SubtitleOverlay::Bar& SubtitleOverlay::bar(std::size_t index) {
    if (auto found = bars_.find(index); found != bars_.end()) return found->second;

    const std::string& text = segments_[index].text;
    const QImage image =
        renderSubtitleBar(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), look_,
                          QRect(x0_, y0_, x1_ - x0_, y1_ - y0_));
    Bar b;
    b.width = x1_ - x0_;
    b.height = y1_ - y0_;
    // The three weights add up to 1, so white has a luma of 255 under either matrix.
    const double kr = picture_.bt709 ? 0.2126 : 0.299;
    const double kb = picture_.bt709 ? 0.0722 : 0.114;
    const double kg = 1 - kr - kb;
    // In limited range black maps to 16 and white to 16 + 219 = 235, while chroma spans 112 to
    // each side of 128.
    const double yOffset = picture_.fullRange ? 0 : 16;
    const double yScale = picture_.fullRange ? 1 : 219.0 / 255;
    const double cScale = picture_.fullRange ? 1 : 224.0 / 255;
    const int cw = b.width / 2, ch = b.height / 2;
    b.alpha.resize(std::size_t(b.width) * b.height);
    b.luma.resize(b.alpha.size());
    b.chromaAlpha.resize(std::size_t(cw) * ch);
    b.cb.resize(b.chromaAlpha.size());
    b.cr.resize(b.chromaAlpha.size());
    // Block by block: four luma samples and the means of their coverage and chroma.
    for (int cy = 0; cy < ch; ++cy) {
        const QRgb* rows[2] = {reinterpret_cast<const QRgb*>(image.constScanLine(2 * cy)),
                               reinterpret_cast<const QRgb*>(image.constScanLine(2 * cy + 1))};
        for (int cx = 0; cx < cw; ++cx) {
            double alphaSum = 0, cbSum = 0, crSum = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    // Premultiplied: every channel already carries the coverage.
                    const QRgb p = rows[dy][2 * cx + dx];
                    const double a = qAlpha(p) / 255.0;
                    const double r = qRed(p), g = qGreen(p), bl = qBlue(p);
                    const double l = kr * r + kg * g + kb * bl;
                    const std::size_t i = std::size_t(2 * cy + dy) * b.width + 2 * cx + dx;
                    b.alpha[i] = float(a);
                    // The offset is weighted by coverage because l already is. A white pixel with
                    // alpha 128 gives 0.502 × 16 + 0.859 × 128 ≈ 118, which is 0.502 × 235.
                    b.luma[i] = float(a * yOffset + yScale * l);
                    alphaSum += a;
                    // The divisor scales the strongest difference to half the range: pure blue at
                    // full range gives 128 + 127.5 = 255.5, which clampToByte later brings to 255.
                    cbSum += a * 128 + cScale * (bl - l) / (2 * (1 - kb));
                    crSum += a * 128 + cScale * (r - l) / (2 * (1 - kr));
                }
            }
            const std::size_t c = std::size_t(cy) * cw + cx;
            // Uncovered pixels add 0 to all three sums, so a block with two opaque pixels of four
            // gets coverage 0.5 and half-weighted chroma to match.
            b.chromaAlpha[c] = float(alphaSum / 4);
            b.cb[c] = float(cbSum / 4);
            b.cr[c] = float(crSum / 4);
        }
    }
    return bars_.emplace(index, std::move(b)).first->second;
}

void SubtitleOverlay::draw(AVFrame* frame, double seconds) {
    if (x1_ == 0) return;
    // A segment counts as finished only once the fade after its end is over. The loop below stops
    // at the first unfinished one, so a long segment holds back shorter finished ones behind it.
    auto finished = [&](std::size_t i) {
        const SubtitleSegment& s = segments_[i];
        return seconds >= s.startSeconds() + s.durationSeconds() + SubtitleLook::kFadeSeconds;
    };
    while (first_ < segments_.size() && finished(first_)) bars_.erase(first_++);

    // From the top down: the bars that still show through the ones above them.
    std::vector<std::pair<std::size_t, double>> shown;
    double through = 1;
    // Stops at the first segment that starts later than `seconds`, so the segments must be sorted
    // by start time.
    std::size_t end = first_;
    while (end < segments_.size() && segments_[end].startSeconds() <= seconds) ++end;
    for (std::size_t i = end; i-- > first_ && through >= kMinVisibleShare;) {
        const double opacity = SubtitleBurner::opacityAt(segments_[i], seconds);
        if (opacity <= 0) continue;
        shown.emplace_back(i, opacity);
        // Tracks what share of the picture still passes the bars picked so far. If each let a
        // quarter through, four would leave 1/256 and a fifth 1/1024, so the search would end
        // after five.
        through *= 1 - SubtitleLook::kBarAlpha * opacity;
    }
    // Bars not shown now are dropped; one that shows again later is drawn again.
    for (auto it = bars_.begin(); it != bars_.end();) {
        const bool keep =
            std::any_of(shown.begin(), shown.end(), [&](const auto& s) { return s.first == it->first; });
        it = keep ? std::next(it) : bars_.erase(it);
    }

    // `shown` runs from the top down, so it is walked backwards to lay the upper bars over the
    // lower ones.
    for (auto s = shown.rbegin(); s != shown.rend(); ++s) {
        const Bar& b = bar(s->first);
        const float o = float(s->second);
        for (int y = 0; y < b.height; ++y) {
            // The row offset is computed in ptrdiff_t, which also holds for the negative line
            // sizes FFmpeg allows.
            std::uint8_t* row = frame->data[0] + std::ptrdiff_t(y0_ + y) * frame->linesize[0] + x0_;
            const std::size_t base = std::size_t(y) * b.width;
            for (int x = 0; x < b.width; ++x) {
                const float a = b.alpha[base + x] * o;
                if (a <= 0) continue;
                // With opacity 0.5 and full coverage, a pixel of 100 under a luma of 235 becomes
                // 50 + 117.5, rounded to 168.
                row[x] = clampToByte(row[x] * (1 - a) + b.luma[base + x] * o);
            }
        }
        const int cw = b.width / 2, ch = b.height / 2;
        for (int y = 0; y < ch; ++y) {
            std::uint8_t* cbRow = frame->data[1] + std::ptrdiff_t(y0_ / 2 + y) * frame->linesize[1] + x0_ / 2;
            std::uint8_t* crRow = frame->data[2] + std::ptrdiff_t(y0_ / 2 + y) * frame->linesize[2] + x0_ / 2;
            const std::size_t base = std::size_t(y) * cw;
            for (int x = 0; x < cw; ++x) {
                const float a = b.chromaAlpha[base + x] * o;
                if (a <= 0) continue;
                cbRow[x] = clampToByte(cbRow[x] * (1 - a) + b.cb[base + x] * o);
                crRow[x] = clampToByte(crRow[x] * (1 - a) + b.cr[base + x] * o);
            }
        }
    }
}

}  // namespace kelvra
