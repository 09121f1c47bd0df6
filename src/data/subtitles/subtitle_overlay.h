#pragma once

#include <cstddef>
#include <map>
#include <vector>

#include "data/subtitles/subtitle_burner.h"
#include "data/subtitles/subtitle_look.h"

struct AVFrame;

namespace kelvra {

// The segments' bars blended into 8-bit 4:2:0 pictures. Each bar is drawn once with QPainter when
// it first shows, turned into Y, Cb and Cr planes with their coverage, and blended at each
// picture's time with the bar's opacity; later segments lie above earlier ones.
class SubtitleOverlay {
public:
    struct Picture {
        int width = 0;           // even
        int height = 0;          // even
        bool fullRange = false;  // Y in 0–255 rather than 16–235
        bool bt709 = false;      // BT.709 colour matrix rather than BT.601
    };

    SubtitleOverlay(std::vector<SubtitleSegment> segments, const SubtitleLook& look, const Picture& picture);
    ~SubtitleOverlay();
    SubtitleOverlay(const SubtitleOverlay&) = delete;
    SubtitleOverlay& operator=(const SubtitleOverlay&) = delete;

    // Blends the bars visible at `seconds` into `frame` (writable, the picture's size). Times
    // must not go backwards from one call to the next.
    void draw(AVFrame* frame, double seconds);

    // How many bars are drawn and kept for the pictures to come (for tests of its bounds).
    std::size_t keptBars() const { return bars_.size(); }

private:
    struct Bar;
    const Bar& bar(std::size_t index);

    std::vector<SubtitleSegment> segments_;
    SubtitleLook look_;
    Picture picture_;
    // The bars' area, whole 2 × 2 blocks: x0, y0 even; empty when no bar reaches the picture.
    int x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0;
    std::size_t first_ = 0;  // the earliest segment whose bar may still show
    std::map<std::size_t, Bar> bars_;
};

}  // namespace kelvra
