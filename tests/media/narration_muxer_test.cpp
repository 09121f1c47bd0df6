/*
 * Runs NarrationMuxer on small generated media files and checks both what it writes and what it
 * refuses. Fixtures holds the shared inputs, and tests that call mux first open a private XDG
 * home, so the output folder starts empty and its entries can be counted. Results are judged by
 * decoding them: the narrations are an 880 Hz tone with a 1320 Hz end, so the tone heard in a time
 * window shows whether the narration was kept, cut or sped up. The failure tests compare the error
 * and then require that no file is left in the output folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "data/media/media_error.h"
#include "data/media/media_input.h"
#include "data/media/mp4_writer.h"
#include "data/media/narration_muxer.h"
#include "shared/files.h"
#include "support/media/media_fixtures.h"
#include "support/media/process_fixtures.h"
#include "support/media/test_locale.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace kelvra {
namespace {

using test::MediaFixture;

// Must equal the length given to the video fixture below, since the expected durations and tone
// windows are worked out from it.
constexpr double kVideoSeconds = 2.0;
// One picture at 25 per second lasts 0.04 s and one AAC frame of 1024 samples at 48 kHz about
// 0.021 s. Together they let a 2.0 s result measure between about 1.94 and 2.06 s.
constexpr double kFrame = 1.0 / 25;
constexpr double kAacPriming = 1024.0 / 48000;
constexpr double kToneHz = 880;
constexpr double kMarkerHz = 1320;
constexpr double kMarkerSeconds = 0.2;

// The media the tests read, made once per process when first needed.
struct Fixtures {
    // Has to stay the first member: the paths below are initialised from it, and members are
    // initialised in the order they are declared.
    fs::path dir;
    fs::path video = dir / "video.mp4";           // 2.0 s 320×240 H.264 picture with its own 440 Hz sound
    fs::path audioOnly = dir / "audio-only.mp4";  // 2.0 s of 440 Hz, no picture
    fs::path videoOnly = dir / "video-only.mp4";  // 2.0 s picture, no sound
    fs::path zeroBytes = dir / "empty.mp4";
    fs::path text = dir / "notes.mp4";
    fs::path unknownCodec = dir / "unknown-codec.wav";  // an audio stream no decoder knows
    // The name holds tenths of a second, so 2.2 becomes narration-22.m4a, and 2.25 would give the
    // same name. Only the lengths listed in the constructor have a file behind them.
    fs::path narration(double seconds) const {
        return dir / ("narration-" + std::to_string(int(seconds * 10)) + ".m4a");
    }

    explicit Fixtures(fs::path folder) : dir(std::move(folder)) {
        fs::create_directories(dir);
        test::writeMediaFixture(video, {.videoSeconds = 2.0, .audioSeconds = 2.0, .toneHz = 440});
        test::writeMediaFixture(audioOnly, {.audioSeconds = 2.0, .toneHz = 440});
        test::writeMediaFixture(videoOnly, {.videoSeconds = 2.0});
        // One length for each outcome against the 2.0 s video: 1.0 is a ratio of 0.5 and is kept,
        // 2.2 is 1.1 and is cut, 2.6 is 1.3 and is sped up.
        for (double s : {1.0, 2.2, 2.6}) {
            // 880 Hz, ending in 0.2 s of 1320 Hz: whether that end survives tells cut from sped up.
            test::writeMediaFixture(narration(s), {.audioSeconds = s,
                                                   .toneHz = kToneHz,
                                                   .markerHz = kMarkerHz,
                                                   .markerSeconds = kMarkerSeconds,
                                                   .sampleRate = 24000});
        }
        files::writeAtomically(zeroBytes, "");
        files::writeAtomically(text, "These are notes about a video, not a video.\n");
        files::writeAtomically(unknownCodec, unknownCodecWav());
    }

    // Builds a well-formed WAV file whose only oddity is its format tag, so that opening it
    // succeeds and the failure comes from looking for a decoder.
    static std::string unknownCodecWav() {
        // Appends the lowest byte first, as RIFF wants. For example 8036, which is 0x1F64, in 4
        // bytes becomes 64 1F 00 00.
        auto le = [](std::string& s, unsigned v, int bytes) {
            for (int i = 0; i < bytes; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
        };
        const unsigned dataSize = 8000;
        std::string w = "RIFF";
        // A RIFF size leaves out its own 8-byte header: 4 bytes of WAVE, 24 of the fmt chunk and 8
        // of the data header make 36, plus 8000 of data gives 8036.
        le(w, 36 + dataSize, 4);
        w += "WAVEfmt ";
        le(w, 16, 4);
        le(w, 0x7A3B, 2);  // format tag of no known codec
        le(w, 1, 2);       // channels
        le(w, 8000, 4);    // sample rate
        le(w, 8000, 4);    // bytes per second
        le(w, 1, 2);       // block align
        le(w, 8, 2);       // bits per sample
        w += "data";
        // At 8000 bytes per second the data is one second of sound.
        le(w, dataSize, 4);
        w.append(dataSize, '\x55');
        return w;
    }
};

auto* const gFixtures = test::addProcessFixtures<Fixtures>("media-fixtures");
const Fixtures& fixtures() {
    return gFixtures->get();
}

using test::bytesOf;
using test::mediaVideoFolderEntries;

// ---------------------------------------------------------------------------------------------

TEST(NarrationMuxerFit, FollowsTheRatioTable) {
    using A = NarrationFit::Action;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        double video, narration;
        NarrationFit expected;
    };
    // The ratio r is narration divided by video. 23 / 20 gives the same double as the literal
    // 1.15, so that row sits exactly on the boundary and shows it belongs to the cut. For the grid
    // row, 2.0012 × 600 = 1200.72, which goes to 1201, so the cut falls slightly after the video's
    // end. An empty expectation is a default NarrationFit, meaning the narration is left as it is.
    const Row rows[] = {
        {"half as long: kept", 2.0, 1.0, {}},
        {"r = 1.0: kept", 2.0, 2.0, {}},
        {"r just above 1: cut", 2.0, 2.0000001, {.action = A::cut, .cutAt = 2.0}},
        {"r = 1.15 exactly: cut, not sped up", 20.0, 23.0, {.action = A::cut, .cutAt = 20.0}},
        {"cut point on the 1/600 s grid", 2.0012, 2.2, {.action = A::cut, .cutAt = 1201.0 / 600}},
        {"r = 1.3: sped up by 1.3", 2.0, 2.6, {.action = A::speedUp, .speed = 1.3}},
        {"r = 3.0: sped up by 3", 2.0, 6.0, {.action = A::speedUp, .speed = 3.0}},
        {"video of zero length: unchanged", 0.0, 2.0, {}},
        {"narration of zero length: unchanged", 2.0, 0.0, {}},
        {"negative length: unchanged", -2.0, 2.6, {}},
        {"video length not a number: unchanged", nan, 2.6, {}},
        {"narration length not a number: unchanged", 2.0, nan, {}},
        {"endless narration: unchanged", 2.0, inf, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const NarrationFit got = NarrationMuxer::fit(r.video, r.narration);
        EXPECT_EQ(got.action, r.expected.action);
        // Both numbers are compared for every action, so a cut that also changed the speed, or an
        // unchanged fit that carried a NaN, fails here.
        EXPECT_DOUBLE_EQ(got.cutAt, r.expected.cutAt);
        EXPECT_DOUBLE_EQ(got.speed, r.expected.speed);
    }
}

TEST(NarrationMuxerError, Texts) {
    EXPECT_STREQ(NarrationMuxerError::exportFailed("disk full").what(),
                 "NarrationMuxer: export failed \u2014 disk full.");
    // An empty reason is replaced by a word, so the message never ends in a bare dash.
    EXPECT_STREQ(NarrationMuxerError::exportFailed("").what(),
                 "NarrationMuxer: export failed \u2014 unknown.");
    EXPECT_STREQ(NarrationMuxerError::noVideoTrack().what(),
                 "NarrationMuxer: source video has no video track.");
    EXPECT_STREQ(NarrationMuxerError::noNarrationTrack().what(),
                 "NarrationMuxer: narration has no audio track.");
    EXPECT_STREQ(NarrationMuxerError::exportSessionUnavailable().what(),
                 "NarrationMuxer: encoder unavailable.");
}

TEST(NarrationMuxer, WritesNewPrivateFilesNamedByUuidAndLeavesTheInputsAlone) {
    // Has to exist before the first mux, because the output folder lies under its data folder.
    test::ScopedXdgHome home;
    const auto& f = fixtures();
    // Other tests read the same fixture files, so a mux that altered one would also spoil their
    // results.
    const std::string videoBefore = bytesOf(f.video), narrationBefore = bytesOf(f.narration(1.0));

    const fs::path first = NarrationMuxer::mux(f.narration(1.0), f.video);
    const fs::path second = NarrationMuxer::mux(f.narration(1.0), f.video);

    const fs::path folder = home.dataHome() / "com.ostravell.kelvra" / "media" / "video";
    // The fixed 4 and the [89AB] are the version and variant digits of a random (version 4) UUID,
    // written here in capitals.
    const std::regex name("narr-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.mp4");
    for (const fs::path& p : {first, second}) {
        EXPECT_EQ(p.parent_path(), folder);
        EXPECT_TRUE(std::regex_match(p.filename().string(), name)) << p;
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        // The mask drops the file type bits that st_mode also carries and leaves the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The same two inputs give a new file each time, so a later mux cannot overwrite an earlier
    // result.
    EXPECT_NE(first, second);
    // Nothing else is left in the folder: the temporary files were renamed.
    EXPECT_EQ(mediaVideoFolderEntries().size(), 2u);
    struct stat dir {};
    ASSERT_EQ(::stat(folder.c_str(), &dir), 0);
    EXPECT_EQ(dir.st_mode & 0777, 0700u);

    EXPECT_EQ(bytesOf(f.video), videoBefore);
    EXPECT_EQ(bytesOf(f.narration(1.0)), narrationBefore);
}

struct FitCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    double narrationSeconds;
    // Windows (seconds of the output) and the tone expected in each; 0 means silence.
    std::vector<std::tuple<double, double, double>> tones;

    // GoogleTest finds this by argument lookup and prints the name in place of the struct's raw
    // bytes.
    friend void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }
};

class NarrationMuxerFitted : public ::testing::TestWithParam<FitCase> {};

TEST_P(NarrationMuxerFitted, PictureCopiedAndTheNarrationTheOnlySound) {
    test::ScopedXdgHome home;
    const auto& f = fixtures();
    const FitCase& c = GetParam();
    const fs::path out = NarrationMuxer::mux(f.narration(c.narrationSeconds), f.video);

    media::MediaInput result(out);
    EXPECT_NEAR(result.durationSeconds(), kVideoSeconds, kFrame + kAacPriming);
    // Exactly two: the video fixture has a sound track of its own, and carrying it over would make
    // three.
    ASSERT_EQ(result.streamCount(), 2);
    ASSERT_GE(result.firstVideoStream(), 0);
    ASSERT_GE(result.firstAudioStream(), 0);
    // The picture is the video's, packet for packet.
    EXPECT_EQ(test::videoPacketHashes(out), test::videoPacketHashes(f.video));

    const test::DecodedAudio audio = test::decodeAudio(out);
    // The sound never runs past the picture.
    EXPECT_LE(audio.seconds(), kVideoSeconds + kAacPriming);
    for (const auto& [from, to, hz] : c.tones) {
        SCOPED_TRACE(std::to_string(from) + " s to " + std::to_string(to) + " s");
        if (hz == 0) {
            // Also shows that the video's 440 Hz sound was not mixed in, since it would be heard
            // after the narration ends.
            EXPECT_LT(audio.level(from, to), 0.005);
        } else {
            // The level is checked as well because a frequency measured in near silence means
            // nothing.
            EXPECT_GT(audio.level(from, to), 0.03);
            // The 15 Hz margin is far smaller than the 440 Hz between the tones. It also catches a
            // speed-up that raises the pitch: 880 × 1.3 would be 1144 Hz.
            EXPECT_NEAR(audio.frequency(from, to), hz, 15);
        }
    }
}

// The windows keep clear of the tone changes, where two tones would share one measurement. In the
// last case the marker starts at 2.4 / 1.3 = 1.846 s, so its window opens at 1.87 s.
INSTANTIATE_TEST_SUITE_P(
    Lengths, NarrationMuxerFitted,
    ::testing::Values(
        // Half as long: plays whole from the start, its end included, then silence.
        FitCase{"shorter", 1.0, {{0.05, 0.75, kToneHz}, {0.83, 0.97, kMarkerHz}, {1.1, 2.0, 0}}},
        // 10 % longer: cut at the video's end, so the 1320 Hz end is gone and the rest is not sped up.
        FitCase{"slightly_longer", 2.2, {{0.05, 1.0, kToneHz}, {1.0, 1.98, kToneHz}}},
        // 30 % longer: sped up, so the 1320 Hz end (2.4 to 2.6 s) now ends with the video (1.85 to 2.0 s),
        // and the pitch stays.
        FitCase{"much_longer", 2.6, {{0.05, 1.75, kToneHz}, {1.87, 1.97, kMarkerHz}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NarrationMuxer, SpeedsUpCorrectlyUnderADecimalCommaLocale) {
    test::ScopedXdgHome home;
    // Fetched before the locale changes, so that fixtures built by this call are not made under a
    // decimal comma.
    const auto& f = fixtures();
    test::ScopedNumericLocale german("de_DE.UTF-8");
    if (!german.active()) GTEST_SKIP() << "no German locale could be made: " << german.why();
    // Here 1.5 must print as 1,500000, with the comma at index 1. Without this the test could pass
    // under an ordinary locale and prove nothing.
    ASSERT_EQ(std::to_string(1.5).find(','), 1u) << "the locale uses a decimal comma";

    const fs::path out = NarrationMuxer::mux(f.narration(2.6), f.video);
    const test::DecodedAudio audio = test::decodeAudio(out);
    EXPECT_NEAR(audio.seconds(), kVideoSeconds, kFrame + kAacPriming);
    // A speed of 1.3 turned into text would read 1,3 in this locale. Hearing the marker at the
    // very end shows that the full factor was applied.
    EXPECT_NEAR(audio.frequency(1.87, 1.97), kMarkerHz, 15);
}

// One refused pair of inputs. The functions run once per row and may create files in that row's
// scratch folder. Each row fills either muxerError or mediaErrorStart, and that choice decides
// which exception type is expected.
struct ErrorCase {
    const char* name;
    std::function<fs::path(const Fixtures&, const fs::path& scratch)> narration;
    std::function<fs::path(const Fixtures&, const fs::path& scratch)> video;
    // A NarrationMuxerError's text, or the beginning of a passed-on media::MediaError's text.
    std::optional<NarrationMuxerError> muxerError;
    std::string mediaErrorStart;
};

TEST(NarrationMuxer, RefusesBadInputInOrderAndLeavesNoFile) {
    // These three helpers return functions of the shape ErrorCase wants: a fixture path by member
    // pointer, a narration by length, or an edited copy in the scratch folder that leaves the
    // fixture itself untouched.
    auto fixed = [](fs::path Fixtures::*member) {
        return [member](const Fixtures& f, const fs::path&) { return f.*member; };
    };
    auto narration = [](double s) {
        return [s](const Fixtures& f, const fs::path&) { return f.narration(s); };
    };
    auto edited = [](void (*edit)(std::string&), fs::path Fixtures::*member) {
        return [edit, member](const Fixtures& f, const fs::path& scratch) {
            return test::editedCopy(f.*member, scratch / "edited.mp4", edit);
        };
    };
    const std::string cannotOpen = "cannot open the media file: ";
    const ErrorCase rows[] = {
        {"narration without sound",
         fixed(&Fixtures::videoOnly),
         fixed(&Fixtures::video),
         NarrationMuxerError::noNarrationTrack(),
         {}},
        {"video without picture",
         narration(1.0),
         fixed(&Fixtures::audioOnly),
         NarrationMuxerError::noVideoTrack(),
         {}},
        {"both wrong: the video is checked first",
         fixed(&Fixtures::videoOnly),
         fixed(&Fixtures::audioOnly),
         NarrationMuxerError::noVideoTrack(),
         {}},
        {"video of 0 bytes", narration(1.0), fixed(&Fixtures::zeroBytes), {}, cannotOpen},
        {"narration of 0 bytes", fixed(&Fixtures::zeroBytes), fixed(&Fixtures::video), {}, cannotOpen},
        {"text file named .mp4", narration(1.0), fixed(&Fixtures::text), {}, cannotOpen},
        {"playlist that points at another file",
         narration(1.0),
         [](const Fixtures& f, const fs::path& scratch) {
             // The playlist names a real, readable video, so a reader that chose the format by
             // content and followed the entry would succeed. The row demands a refusal instead.
             files::writeAtomically(scratch / "list.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                                                              f.video.string() + "\n#EXT-X-ENDLIST\n");
             return scratch / "list.mp4";
         },
         {},
         cannotOpen},
        {"missing video",
         narration(1.0),
         [](const Fixtures& f, const fs::path&) { return f.dir / "missing.mp4"; },
         {},
         cannotOpen},
        {"narration that is a FIFO nobody writes to",
         [](const Fixtures&, const fs::path& scratch) {
             ::mkfifo((scratch / "fifo.m4a").c_str(), 0600);
             // Opening a FIFO for reading normally blocks until something opens it for writing, so
             // a mux that simply opened this path would hang the test.
             return scratch / "fifo.m4a";
         },
         fixed(&Fixtures::video),
         {},
         cannotOpen},
        {"video that is a device",
         narration(1.0),
         [](const Fixtures&, const fs::path&) { return fs::path("/dev/zero"); },
         {},
         cannotOpen},
        {"narration no decoder knows",
         fixed(&Fixtures::unknownCodec),
         fixed(&Fixtures::video),
         NarrationMuxerError::exportFailed("cannot decode the stream: Decoder not found"),
         {}},
        {"header claims 60000 x 60000 pictures",
         narration(1.0),
         edited(test::claimHugePictures, &Fixtures::video),
         NarrationMuxerError::exportFailed("the video's pictures are larger than 4096 \u00d7 4096 pixels"),
         {}},
        {"video claims two hours",
         narration(1.0),
         edited(test::claimTwoHours, &Fixtures::video),
         NarrationMuxerError::exportFailed("the video is longer than an hour"),
         {}},
    };
    const auto& f = fixtures();
    for (const ErrorCase& r : rows) {
        SCOPED_TRACE(r.name);
        // A new home and scratch folder for each row keep one row's leftovers out of the next
        // row's folder check.
        test::ScopedXdgHome home;
        test::TempDir scratch;
        const fs::path narrationPath = r.narration(f, scratch.path());
        const fs::path videoPath = r.video(f, scratch.path());
        try {
            const fs::path out = NarrationMuxer::mux(narrationPath, videoPath);
            // Unlike FAIL, this does not leave the function, so the folder check and the remaining
            // rows still run.
            ADD_FAILURE() << "wrote " << out;
        } catch (const NarrationMuxerError& e) {
            // An assertion, because the next lines dereference the optional. If it fails, the
            // whole test ends and later rows are not tried.
            ASSERT_TRUE(r.muxerError.has_value()) << e.what();
            EXPECT_EQ(e.kind(), r.muxerError->kind());
            EXPECT_STREQ(e.what(), r.muxerError->what());
        } catch (const media::MediaError& e) {
            EXPECT_FALSE(r.muxerError.has_value()) << e.what();
            // With a start position of 0, rfind can match only at the beginning, so the result is
            // 0 exactly when the text starts with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind(r.mediaErrorStart, 0), 0u) << e.what();
        }
        EXPECT_TRUE(mediaVideoFolderEntries().empty());
    }
}

TEST(NarrationMuxer, NarrationClaimingTwoHoursIsRefused) {
    test::ScopedXdgHome home;
    test::TempDir scratch;
    const fs::path longNarration =
        test::editedCopy(fixtures().narration(1.0), scratch / "long.m4a", test::claimTwoHours);
    try {
        NarrationMuxer::mux(longNarration, fixtures().video);
        // Returns from the test at once, so the folder check at the end is reached only after an
        // exception.
        FAIL() << "no error";
    } catch (const NarrationMuxerError& e) {
        EXPECT_STREQ(e.what(), "NarrationMuxer: export failed \u2014 the narration is longer than an hour.");
    }
    EXPECT_TRUE(mediaVideoFolderEntries().empty());
}

// Where the cut falls decides whether the file can still be read, so both outcomes are accepted.
// What is not accepted is an output without both streams, or a file left behind after an error.
TEST(NarrationMuxer, TruncatedVideoGivesAnErrorOrAWholeFile) {
    test::ScopedXdgHome home;
    test::TempDir scratch;
    const std::string whole = bytesOf(fixtures().video);
    for (double part : {0.05, 0.5, 0.95, 0.999}) {
        SCOPED_TRACE(part);
        const fs::path cut = scratch / "cut.mp4";
        // The product is rounded down to whole bytes: 10000 bytes at 0.999 would keep 9990.
        files::writeAtomically(cut, whole.substr(0, static_cast<std::size_t>(whole.size() * part)));
        try {
            const fs::path out = NarrationMuxer::mux(fixtures().narration(1.0), cut);
            media::MediaInput result(out);
            EXPECT_GE(result.firstVideoStream(), 0);
            EXPECT_GE(result.firstAudioStream(), 0);
            // Removed so that the check below can expect an empty folder after success too. If
            // reopening the output throws, this line is skipped and that check reports the file
            // left behind.
            fs::remove(out);
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()), "");
        }
        EXPECT_TRUE(mediaVideoFolderEntries().empty());
    }
}

// Until it is finished, a file being written has no name in its folder: a program killed
// midway leaves nothing there.
TEST(Mp4Writer, AnUnfinishedFileHasNoNameInItsFolder) {
    test::TempDir dir;
    {
        media::Mp4Writer writer(dir / "narr-x.mp4");
        EXPECT_TRUE(fs::is_empty(dir.path()));
    }
    // The writer was destroyed without being finished, and that must not give the file a name
    // either.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(NarrationMuxer, FolderThatCannotBeMadeEndsInExportFailed) {
    test::ScopedXdgHome home;
    const fs::path folder = NarrationMuxer::mediaVideoFolder();
    // Only the parent is made, so that a plain file can take the place of the folder itself.
    fs::create_directories(folder.parent_path());
    files::writeAtomically(folder, "a file where the folder should be");
    try {
        NarrationMuxer::mux(fixtures().narration(1.0), fixtures().video);
        FAIL() << "no error";
    } catch (const NarrationMuxerError& e) {
        EXPECT_EQ(e.kind(), NarrationMuxerError::Kind::exportFailed);
        // text() is compared as the bare reason, without the prefix and final full stop that
        // what() adds. The reason ends in the system's wording for ENOTDIR.
        EXPECT_EQ(e.text(), "cannot create the output file: Not a directory");
    }
}

TEST(NarrationMuxer, CallsRunSideBySide) {
    test::ScopedXdgHome home;
    const auto& f = fixtures();
    fs::path a, b;
    std::string otherError;
    // An exception that escaped a thread would end the whole process, so its text is carried out
    // in otherError. The main thread reads a and otherError only after join, which keeps the two
    // threads from racing on them.
    std::thread other([&] {
        try {
            a = NarrationMuxer::mux(f.narration(2.6), f.video);
        } catch (const std::exception& e) {
            otherError = e.what();
        }
    });
    b = NarrationMuxer::mux(f.narration(2.2), f.video);
    other.join();
    // Stops here on failure, because a would still be empty and there would be nothing to decode.
    ASSERT_EQ(otherError, "");
    EXPECT_NE(a, b);
    EXPECT_NEAR(test::decodeAudio(a).frequency(1.87, 1.97), kMarkerHz, 15);
    // The two calls need different fits: the 2.6 s narration is sped up and has its marker in this
    // window, while the 2.2 s one is cut and still plays 880 Hz. State shared between the calls
    // could show up as the wrong tone.
    EXPECT_NEAR(test::decodeAudio(b).frequency(1.87, 1.97), kToneHz, 15);
}

}  // namespace
}  // namespace kelvra
