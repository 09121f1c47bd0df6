#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "data/media/ffmpeg_owners.h"
#include "data/subtitles/subtitle_burner.h"
#include "data/subtitles/subtitle_look.h"
#include "data/subtitles/subtitle_overlay.h"

namespace kelvra {
namespace {

TEST(SubtitleOverlay, ThousandsOfSentencesKeepOnlyTheBarsThatShowThrough) {
    // 5,000 sentences over 4 s: about 190 bars fading out at any time, one above the other.
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "Sentence " + std::to_string(i) + ". ";
    SubtitleOverlay overlay(SubtitleBurner::splitIntoSegments(text, 4), subtitleLook(640, 480),
                            {.width = 640, .height = 480});
    media::FramePtr frame = media::makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 640;
    frame->height = 480;
    ASSERT_GE(av_frame_get_buffer(frame.get(), 0), 0);

    for (int n = 0; n < 120; ++n) {
        SCOPED_TRACE("picture " + std::to_string(n));
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? 480 : 240;
            for (int y = 0; y < rows; ++y)
                std::fill_n(frame->data[plane] + y * frame->linesize[plane], plane == 0 ? 640 : 320,
                            plane == 0 ? 235 : 128);
        }
        overlay.draw(frame.get(), n / 30.0);
        ASSERT_LE(overlay.keptBars(), 12u);
        // The pile is all but black: the bars below the top few would change nothing.
        if (n > 0) {
            EXPECT_LT(frame->data[0][400 * frame->linesize[0] + 45], 24);
        }
        EXPECT_EQ(frame->data[0][300 * frame->linesize[0] + 45], 235);  // above the bars
    }
}

}  // namespace
}  // namespace kelvra
