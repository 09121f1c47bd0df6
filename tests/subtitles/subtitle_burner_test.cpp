#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "data/media/media_error.h"
#include "data/media/media_input.h"
#include "data/subtitles/subtitle_burner.h"
#include "data/subtitles/subtitle_look.h"
#include "shared/files.h"
#include "support/media/media_fixtures.h"
#include "support/media/process_fixtures.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace kelvra {
namespace {

constexpr double kFrame = 1.0 / 30;

// The media the tests read, made once per process when first needed.
struct Fixtures {
    fs::path dir;
    fs::path white = dir / "white.mp4";   // 2 s 320×240 white at 25 per second, sound at 440 and 880 Hz
    fs::path wide = dir / "wide.mp4";     // 1.5 s 1280×720 test picture
    fs::path short4s = dir / "four.mp4";  // 4 s 320×240 test picture
    fs::path audioOnly = dir / "audio-only.mp4";
    fs::path zeroBytes = dir / "empty.mp4";

    explicit Fixtures(fs::path folder) : dir(std::move(folder)) {
        fs::create_directories(dir);
        test::writeMediaFixture(white, {.videoSeconds = 2,
                                        .colour = "white",
                                        .videoBitRate = 200'000,
                                        .audioSeconds = 2,
                                        .audioStreams = 2});
        test::writeMediaFixture(
            wide,
            {.videoSeconds = 1.5, .width = 1280, .height = 720, .frameRate = 30, .videoBitRate = 2'000'000});
        test::writeMediaFixture(short4s, {.videoSeconds = 4, .frameRate = 30});
        test::writeMediaFixture(audioOnly, {.audioSeconds = 2});
        files::writeAtomically(zeroBytes, "");
    }
};

auto* const gFixtures = test::addProcessFixtures<Fixtures>("subtitle-fixtures");
const Fixtures& fixtures() {
    return gFixtures->get();
}

using test::bytesOf;
using test::mediaVideoFolderEntries;

// The grey level of a pixel (all three channels near it).
int grey(const test::RgbPicture& p, int x, int y) {
    const auto c = p.at(x, y);
    return (c[0] + c[1] + c[2]) / 3;
}

// What a white pixel becomes under a bar of `opacity`.
double underBar(double opacity) {
    return 255 * (1 - SubtitleLook::kBarAlpha * opacity);
}

// Every picture of a file starts on the 1/30 s grid, one after the other from zero.
void expectConstantThirtyPerSecond(const fs::path& file, int pictures) {
    const std::vector<double> times = test::pictureTimes(file);
    ASSERT_EQ(static_cast<int>(times.size()), pictures);
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_NEAR(times[i], i * kFrame, 1e-3) << "picture " << i;
    media::MediaInput input(file);
    const AVStream* video = input.stream(input.firstVideoStream());
    EXPECT_EQ(video->codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(video->avg_frame_rate.num, 30 * video->avg_frame_rate.den);
}

TEST(SubtitleBurner, DrawsTimedBarsAndKeepsEverySound) {
    test::ScopedXdgHome home;
    const auto& f = fixtures();
    const std::string before = bytesOf(f.white);

    const fs::path out = SubtitleBurner::burn("Light bends in water. It slows down!", f.white);

    // A new private file with a fresh name; the input as it was.
    EXPECT_EQ(out.parent_path(), home.dataHome() / "com.ostravell.kelvra" / "media" / "video");
    const std::regex name("sub-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.mp4");
    EXPECT_TRUE(std::regex_match(out.filename().string(), name)) << out;
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(mediaVideoFolderEntries().size(), 1u);
    EXPECT_EQ(bytesOf(f.white), before);

    // 25 pictures a second in, a constant 30 out, as long as the input within a picture.
    expectConstantThirtyPerSecond(out, 60);
    media::MediaInput result(out);
    media::MediaInput source(f.white);
    EXPECT_NEAR(result.durationSeconds(), source.durationSeconds(), kFrame);
    // Both sounds, packet for packet.
    ASSERT_EQ(result.streamCount(), 3);
    EXPECT_EQ(test::packetHashes(out, 1), test::packetHashes(f.white, 1));
    EXPECT_EQ(test::packetHashes(out, 2), test::packetHashes(f.white, 2));

    const SubtitleLook look = subtitleLook(320, 240);  // bar 14.4–305.6 across, 172–220 down
    const int barX = 30, barY = 180;                   // inside the bar, left of any text
    struct Probe {
        const char* name;
        double t;
        double expected;  // grey level at the probe inside the bar
    };
    const Probe probes[] = {
        {"before the first bar", 0.0, underBar(0)},
        // The picture showing at 0.05 s started at 1/30 s: the bar 2/9 faded in.
        {"first bar fading in", 0.05, underBar((1.0 / 30) / 0.15)},
        {"first bar shown", 0.5, underBar(1)},
        // Both bars at 1.1 s: the first fading out, the second fading in over it.
        {"the two bars crossing", 1.1, 255 * (1 - 0.55 * (1 - 0.1 / 0.15)) * (1 - 0.55 * (0.1 / 0.15))},
        {"second bar shown", 1.9, underBar(1)},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        const test::RgbPicture picture = test::pictureAt(out, p.t);
        ASSERT_EQ(picture.width, 320);
        EXPECT_NEAR(grey(picture, barX, barY), p.expected, 6);
        // Outside the bar, the white is untouched.
        for (auto [x, y] : {std::pair{5, 5}, {160, 100}, {5, 200}, {160, 230}, {314, 236}})
            EXPECT_NEAR(grey(picture, x, y), 255, 4) << x << "," << y;
        // Light letters over the dark bar while a bar shows.
        if (p.expected < 200) {
            int lightest = 0;
            for (int y = int(look.text.y); y < int(look.text.bottom()); ++y)
                for (int x = 100; x < 220; ++x) lightest = std::max(lightest, grey(picture, x, y));
            EXPECT_GT(lightest, 200);
        }
    }
}

TEST(SubtitleBurner, FrameOfAWidePictureShowsTheWholeBar) {
    test::ScopedXdgHome home;
    const auto& f = fixtures();
    const fs::path out = SubtitleBurner::burn(
        "Mitochondria turn food into energy for the cell. They have their own DNA.", f.wide);
    const test::RgbPicture burned = test::pictureAt(out, 1.0);
    const test::RgbPicture plain = test::pictureAt(f.wide, 1.0);
    ASSERT_EQ(burned.width, 1280);
    ASSERT_EQ(burned.height, 720);

    // The second sentence's bar (from 0.75 s) is fully shown: 81.6–1198.4 across, 582.4–676.8
    // down. Below it and beside it the picture is the source's; inside it, darker.
    auto meanDifference = [&](int x0, int y0, int x1, int y1) {
        double sum = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) sum += grey(burned, x, y) - grey(plain, x, y);
        return sum / ((x1 - x0) * (y1 - y0));
    };
    EXPECT_NEAR(meanDifference(0, 680, 1280, 720), 0, 3);  // below the bar
    EXPECT_NEAR(meanDifference(0, 0, 1280, 578), 0, 3);    // above it
    EXPECT_NEAR(meanDifference(0, 590, 78, 670), 0, 3);    // beside it
    EXPECT_LT(meanDifference(90, 588, 300, 600), -40);     // the bar's top strip, left of the text

    QImage image(burned.rgb.data(), burned.width, burned.height, burned.width * 3, QImage::Format_RGB888);
    const fs::path png = files::tempDirectory() / "subtitle-frame-1280x720.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
    EXPECT_GT(fs::file_size(png), 0u);
    if (const char* dir = std::getenv("KELVRA_PNG_DIR"); dir && *dir) {
        fs::create_directories(dir);
        fs::copy_file(png, fs::path(dir) / png.filename(), fs::copy_options::overwrite_existing);
    }
}

struct BadInput {
    const char* name;
    std::function<fs::path(const Fixtures&, const fs::path& scratch)> video;
    std::optional<SubtitleBurnerError::Kind> burnerError;
    std::string text;  // the error's whole text, or the start of a passed-on media::MediaError's
};

TEST(SubtitleBurner, RefusesVideosItCannotUseAndLeavesNoFile) {
    auto edited = [](void (*edit)(std::string&)) {
        return [edit](const Fixtures& f, const fs::path& scratch) {
            return test::editedCopy(f.white, scratch / "edited.mp4", edit);
        };
    };
    using K = SubtitleBurnerError::Kind;
    const BadInput rows[] = {
        {"no picture, only sound", [](const Fixtures& f, const fs::path&) { return f.audioOnly; },
         K::noVideoTrack, "SubtitleBurner: source video has no video track."},
        {"0 bytes", [](const Fixtures& f, const fs::path&) { return f.zeroBytes; }, std::nullopt,
         "cannot open the media file: "},
        {"missing file", [](const Fixtures& f, const fs::path&) { return f.dir / "missing.mp4"; },
         std::nullopt, "cannot open the media file: "},
        {"header claims 60000 x 60000 pictures", edited(test::claimHugePictures), K::exportFailed,
         "SubtitleBurner: export failed \u2014 the video's pictures are larger than 4096 \u00d7 4096 "
         "pixels."},
        {"claims two hours", edited(test::claimTwoHours), K::exportFailed,
         "SubtitleBurner: export failed \u2014 the video is longer than an hour."},
    };
    const auto& f = fixtures();
    for (const BadInput& r : rows) {
        SCOPED_TRACE(r.name);
        test::ScopedXdgHome home;
        test::TempDir scratch;
        const fs::path video = r.video(f, scratch.path());
        const std::string before = fs::exists(video) ? bytesOf(video) : "";
        try {
            const fs::path out = SubtitleBurner::burn("A sentence.", video);
            ADD_FAILURE() << "wrote " << out;
        } catch (const SubtitleBurnerError& e) {
            ASSERT_TRUE(r.burnerError.has_value()) << e.what();
            EXPECT_EQ(e.kind(), *r.burnerError);
            EXPECT_EQ(std::string(e.what()), r.text);
        } catch (const media::MediaError& e) {
            EXPECT_FALSE(r.burnerError.has_value()) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind(r.text, 0), 0u) << e.what();
        }
        EXPECT_TRUE(mediaVideoFolderEntries().empty());
        if (fs::exists(video)) {
            EXPECT_EQ(bytesOf(video), before);
        }
    }
}

TEST(SubtitleBurner, AnyTextGivesAValidVideo) {
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "Sentence " + std::to_string(i) + ". ";
    const std::string huge = std::string(100 * 1024, 'x') + ".";
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"5,000 sentences over 4 s", many},
        {"a 100 KB sentence", huge},
        {"right-to-left",
         "\u05d0\u05d5\u05e8 \u05e0\u05e9\u05d1\u05e8 \u05d1\u05de\u05d9\u05dd. "
         "\u0627\u0644\u0636\u0648\u0621 \u064a\u0646\u0643\u0633\u0631."},
        {"emoji", "Cells \U0001F9EC divide \U0001F468\u200D\U0001F469\u200D\U0001F467! Done \u2705"},
        {"NUL characters", std::string("Null\0in the\0middle. And\0", 25)},
        {"bytes that are not UTF-8", "Broken \xff\xfe text. \xc3"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        test::ScopedXdgHome home;
        const fs::path out = SubtitleBurner::burn(r.text, fixtures().short4s);
        expectConstantThirtyPerSecond(out, 120);
    }
}

TEST(SubtitleBurner, PicturesOfUnusualFormsComeOutWhole) {
    struct Row {
        const char* name;
        test::MediaFixture fixture;
        int width, height;  // of the result
    };
    const Row rows[] = {
        // 4:2:0 H.264 wants whole 2 × 2 blocks: the odd last column and row are left out.
        {"odd size in RGB",
         {.videoSeconds = 1,
          .width = 321,
          .height = 241,
          .videoEncoder = "libx264rgb",
          .pixelFormat = "bgr0"},
         320,
         240},
        // The bar is larger than the picture: what falls outside is cut off.
        {"tiny picture", {.videoSeconds = 1, .width = 32, .height = 32}, 32, 32},
        {"MPEG-4 Visual at 24 per second",
         {.videoSeconds = 1, .frameRate = 24, .videoEncoder = "mpeg4"},
         320,
         240},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        test::ScopedXdgHome home;
        test::TempDir scratch;
        const fs::path in = scratch / "in.mp4";
        test::writeMediaFixture(in, r.fixture);
        const fs::path out = SubtitleBurner::burn("Odd. Small.", in);
        expectConstantThirtyPerSecond(out, 30);
        const test::RgbPicture picture = test::pictureAt(out, 0.5);
        EXPECT_EQ(picture.width, r.width);
        EXPECT_EQ(picture.height, r.height);
    }
}

TEST(SubtitleBurner, CallsRunSideBySide) {
    test::ScopedXdgHome home;
    const auto& f = fixtures();
    fs::path a, b;
    std::string otherError;
    std::thread other([&] {
        try {
            a = SubtitleBurner::burn("From a worker. Still drawn.", f.short4s);
        } catch (const std::exception& e) {
            otherError = e.what();
        }
    });
    b = SubtitleBurner::burn("From the main thread.", f.short4s);
    other.join();
    ASSERT_EQ(otherError, "");
    EXPECT_NE(a, b);
    EXPECT_EQ(mediaVideoFolderEntries().size(), 2u);
    // The worker's bar was drawn: the bar's corner region is darker than the source's.
    const test::RgbPicture burned = test::pictureAt(a, 1.0);
    const test::RgbPicture plain = test::pictureAt(f.short4s, 1.0);
    EXPECT_LT(grey(burned, 30, 180), grey(plain, 30, 180) - 20);
}

}  // namespace
}  // namespace kelvra
