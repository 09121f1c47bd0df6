/*
 * Drives AudioPlayerView with fakes for everything it waits on: a playback factory whose players
 * load, move, end and fail on command, a remote copy the test can hold back, and timers that move
 * only when advanced. The fixture hands these to the strip through MediaPlayerServices. Showing
 * the strip starts a load; a local address goes straight to a player, while an http or https one
 * is first copied on the task pool and the copied file is then given to a player. Tests read the
 * result from the strip's text, slider and button and from the calls recorded by the fake player.
 * The strip learns of a moved position on its tick, so tests move the player first and advance the
 * timers after.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

#include "presentation/design/design_environment.h"
#include "presentation/views/media/audio_player_view.h"
#include "support/fake_media_playback.h"
#include "support/gate.h"
#include "support/manual_timers.h"
#include "support/png_grab.h"
#include "support/task_waits.h"

using namespace kelvra;
using namespace kelvra::test;
using namespace std::chrono_literals;

namespace {

// Minutes are not split into hours and seconds are cut, not rounded: 3725.9 is 62 whole minutes
// (3720 s) with 5.9 s left, which gives "62:05". Values that cannot be a length, such as a
// negative, NaN or infinite one, must read "0:00".
TEST(AudioPlayerFormat, WholeMinutesAndSecondsWithoutAnHourField) {
    struct Row {
        const char* name;
        double seconds;
        const char* text;
    };
    const Row rows[] = {
        {"under a second", 0.4, "0:00"},
        {"just over a minute", 65, "1:05"},
        {"over an hour", 3725.9, "62:05"},
        {"truncated, not rounded", 59.999, "0:59"},
        {"zero", 0, "0:00"},
        {"negative", -12, "0:00"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {"endless", std::numeric_limits<double>::infinity(), "0:00"},
        {"ten minutes", 600, "10:00"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AudioPlayerView::format(row.seconds).toStdString(), row.text) << row.name;
}

// A remote copy the test holds and answers.
struct RemoteCopies {
    // Guards only `asked`, which the copy writes on a pool thread while the test thread may be
    // counting. The other fields are read by the copy without the lock, so tests change them
    // before the copy starts or after the pool has settled.
    std::mutex mutex;
    std::vector<std::string> asked;
    std::optional<std::filesystem::path> answer;
    bool fail = false;
    // Held by pointer so that a test running several held copies in turn can put a fresh, closed
    // gate in place of an opened one.
    std::unique_ptr<Gate> gate = std::make_unique<Gate>();
    bool hold = false;

    // The returned function keeps a pointer to this object, so the object has to outlive every
    // copy still running on the pool. The address is recorded before the gate, which lets a held
    // copy count as asked for, and the lock is released before the wait so that askedCount() does
    // not block meanwhile.
    auto function() {
        return [this](const std::string& address, std::stop_token) -> std::optional<std::filesystem::path> {
            {
                std::lock_guard lock(mutex);
                asked.push_back(address);
            }
            // The stop request is ignored on purpose: the copy still delivers its answer after the
            // strip has lost interest, which is the case ACopyThatArrivesLateIsDropped depends on.
            if (hold) gate->passIgnoringStop();
            // Checked before the answer, so `fail` wins even when an answer is set.
            if (fail) throw std::runtime_error("copy failed");
            return answer;
        };
    }
    std::size_t askedCount() {
        std::lock_guard lock(mutex);
        return asked.size();
    }
};

// Owns the strip and everything the strip is built on. The strip is declared last and therefore
// destroyed first, while the design, pool, playbacks and copies it uses still exist.
class AudioPlayerViewTest : public ::testing::Test {
protected:
    // With `show` false the strip is built but nothing is loaded yet, so a test can look at that
    // state or put the strip in another parent first. Calling it again replaces the strip: the new
    // one is constructed before the old one is destroyed.
    AudioPlayerView& makeStrip(const QString& url, bool show = true) {
        MediaPlayerServices services;
        services.makePlayback = playbacks.function();
        services.copyRemoteNarration = copies.function();
        services.timers = timers;
        services.pool = &pool;
        strip = std::make_unique<AudioPlayerView>(design, services, url);
        strip->resize(360, 44);
        if (show) strip->show();
        return *strip;
    }
    // A strip with a loaded narration of `seconds`.
    AudioPlayerView& readyStrip(double seconds) {
        // A local address gets its player during show(), with no event loop run in between, so the
        // load can be finished right here. The check is an EXPECT because ASSERT macros need a
        // function returning void, hence the separate null test.
        makeStrip(QStringLiteral("file:///narration/tides.mp3"));
        EXPECT_NE(playbacks.last(), nullptr);
        if (playbacks.last()) playbacks.last()->finishLoading(seconds);
        return *strip;
    }
    // The newest player, not a fixed one: after a reload it names the new player. At least one
    // playback must have been made, since the pointer is not checked.
    FakeMediaPlayback& player() { return *playbacks.last(); }
    void click() { QTest::mouseClick(strip->playButton(), Qt::LeftButton); }
    std::string timeText() const { return strip->timeLabel()->text().toStdString(); }
    // Strip shows the empty state: play symbol, no slider, "0:00", and a click does nothing.
    void expectEmptyAndInert(const char* name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(timeText(), "0:00");
        EXPECT_FALSE(strip->slider()->isVisible());
        EXPECT_EQ(strip->playButton()->symbolName(), QStringLiteral("play.circle.fill"));
        click();
        EXPECT_FALSE(strip->isPlaying());
        EXPECT_EQ(strip->playButton()->symbolName(), QStringLiteral("play.circle.fill"));
        EXPECT_TRUE(timers->runningIntervals().empty());
        // Goes over all playbacks rather than the newest, so a click that reached an earlier
        // player would show up too.
        for (const auto& p : playbacks.made)
            if (p) {
                EXPECT_EQ(std::count(p->calls.begin(), p->calls.end(), "play"), 0);
            }
    }

    // The order matters. A copy still held at the gate would keep its pool task from ending, so
    // the gate opens first; then the strip goes, and last the pool is left to finish before the
    // members the tasks use are destroyed.
    void TearDown() override {
        copies.gate->open();
        strip.reset();
        settle(pool);
    }

    DesignEnvironment design;
    TaskPool pool;
    FakePlaybackFactory playbacks;
    RemoteCopies copies;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    std::unique_ptr<AudioPlayerView> strip;
};

TEST_F(AudioPlayerViewTest, ALocalNarrationLoadsWhenShownAndShowsItsLength) {
    makeStrip(QStringLiteral("file:///narration/tides.mp3"), false);
    EXPECT_TRUE(playbacks.made.empty()) << "nothing loads before the strip shows";
    strip->show();
    ASSERT_EQ(playbacks.made.size(), 1u);
    EXPECT_EQ(player().kind(), MediaPlayback::Kind::sound);
    EXPECT_EQ(player().calls, std::vector<std::string>{"source file:///narration/tides.mp3"});
    EXPECT_EQ(timeText(), "0:00");
    EXPECT_FALSE(strip->slider()->isVisible());

    // The slider counts in milliseconds and the text in whole seconds, so 65.5 s gives a maximum
    // of 65500 but the text "1:05".
    player().finishLoading(65.5);
    EXPECT_EQ(timeText(), "1:05");
    EXPECT_TRUE(strip->slider()->isVisible());
    EXPECT_EQ(strip->slider()->maximum(), 65500);
    EXPECT_EQ(copies.askedCount(), 0u);
    EXPECT_TRUE(timers->runningIntervals().empty()) << "no tick before playing";
}

TEST_F(AudioPlayerViewTest, ARemoteNarrationShowsTheEllipsisWhileCopiedThenItsLength) {
    copies.hold = true;
    copies.answer = "/cache/narration.mp3";
    makeStrip(QStringLiteral("https://media.example/n.mp3"));
    // Returns once the pool thread is inside the copy, so the checks below see the fetching state
    // for certain and not by luck of timing.
    copies.gate->awaitEntered();
    EXPECT_EQ(timeText(), "\u2026");
    EXPECT_TRUE(strip->isLoading());
    click();  // nothing to play yet
    EXPECT_FALSE(strip->isPlaying());
    EXPECT_TRUE(playbacks.made.empty());

    copies.gate->open();
    // The copy ends on a pool thread while the player is made on the test's thread, so the event
    // loop has to run for the result to arrive; qWaitFor does that while it polls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !playbacks.made.empty(); }, 5000));
    EXPECT_EQ(player().calls, std::vector<std::string>{"source file:///cache/narration.mp3"});
    EXPECT_EQ(timeText(), "\u2026") << "still fetching until the copy has loaded";
    player().finishLoading(125);
    EXPECT_EQ(timeText(), "2:05");
    EXPECT_FALSE(strip->isLoading());
    EXPECT_EQ(copies.asked, std::vector<std::string>{"https://media.example/n.mp3"});
}

// A narration that cannot be copied, decoded or read from its address says so in place of its
// length, and Play tries it again: once the file can be had, that Play plays it.
TEST_F(AudioPlayerViewTest, NarrationThatCannotBeHadSaysSoAndPlayTriesAgain) {
    // `copiesAsked` counts the requests of the first try alone; the retry is expected to double
    // it. `decodeFails` marks the rows that get as far as a player, whose load the test then fails
    // by hand.
    struct Row {
        const char* name;
        QString url;
        std::function<void(RemoteCopies&)> arrange;
        bool decodeFails;
        std::size_t copiesAsked;
        bool canComeBack;  // another try can find the narration
    };
    // 10 * 1024 letters after the 22 characters in front make 10262 in all. Such an address must
    // still be passed to the copy, not refused for its length.
    const QString longAddress =
        QStringLiteral("https://media.example/") + QString(10 * 1024, QLatin1Char('a'));
    // The last two rows fail without asking for a copy or making a player, because the strip reads
    // neither an ftp address nor a relative path. That is also why they cannot come back.
    const Row rows[] = {
        {"the copy comes back empty", QStringLiteral("https://media.example/gone.mp3"), [](RemoteCopies&) {},
         false, 1, true},
        {"the copy throws", QStringLiteral("http://media.example/n.mp3"),
         [](RemoteCopies& c) { c.fail = true; }, false, 1, true},
        {"the copy cannot be decoded", QStringLiteral("https://media.example/n.mp3"),
         [](RemoteCopies& c) { c.answer = "/cache/n.mp3"; }, true, 1, true},
        {"a local file cannot be decoded", QStringLiteral("file:///narration/text.mp3"), [](RemoteCopies&) {},
         true, 0, true},
        {"an address of 10 KB", longAddress, [](RemoteCopies&) {}, false, 1, true},
        {"an ftp address", QStringLiteral("ftp://media.example/n.mp3"), [](RemoteCopies&) {}, false, 0,
         false},
        {"a relative path", QStringLiteral("narration/n.mp3"), [](RemoteCopies&) {}, false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one set of fakes, so what the previous row arranged, asked for and made
        // is cleared before this row's strip is shown.
        copies.fail = false;
        copies.answer.reset();
        copies.asked.clear();
        playbacks.made.clear();
        row.arrange(copies);
        makeStrip(row.url);
        settle(pool);
        if (row.decodeFails) {
            ASSERT_NE(playbacks.last(), nullptr);
            playbacks.last()->failLoading();
        } else {
            EXPECT_TRUE(playbacks.made.empty());
        }
        EXPECT_EQ(copies.askedCount(), row.copiesAsked);
        EXPECT_FALSE(strip->isLoading());
        EXPECT_TRUE(strip->isFailed());
        EXPECT_EQ(timeText(), "Playback failed");
        EXPECT_EQ(strip->playButton()->accessibleDescription(),
                  QStringLiteral("The narration could not be played. Play to try again."));
        EXPECT_FALSE(strip->slider()->isVisible());
        EXPECT_EQ(strip->playButton()->symbolName(), QStringLiteral("play.circle.fill"));

        // The narration is back: Play fetches or loads it again and plays it once loaded.
        copies.fail = false;
        // Used only by the rows with a remote address. The local row loads its own file again and
        // asks for no copy, so its expected count stays at 2 * 0.
        copies.answer = "/cache/back.mp3";
        // Rows that failed in the player already have one playback here and the others none, so
        // the retry is measured as one more than this: 1 to 2, or 0 to 1.
        const std::size_t made = playbacks.made.size();
        click();
        settle(pool);
        if (!row.canComeBack) {
            EXPECT_TRUE(strip->isFailed()) << "an address that cannot be read stays failed";
            EXPECT_EQ(playbacks.made.size(), made);
            EXPECT_FALSE(strip->isPlaying());
            continue;
        }
        EXPECT_EQ(copies.askedCount(), 2 * row.copiesAsked) << "no new copy was asked for";
        ASSERT_EQ(playbacks.made.size(), made + 1) << "Play did not try again";
        // The click came before there was anything to play. The strip has to remember it and start
        // by itself when the load finishes, with exactly one "play".
        playbacks.last()->finishLoading(42);
        EXPECT_FALSE(strip->isFailed());
        EXPECT_TRUE(strip->isPlaying());
        EXPECT_EQ(std::count(player().calls.begin(), player().calls.end(), "play"), 1);
        EXPECT_EQ(timeText(), "0:42");
        EXPECT_TRUE(strip->playButton()->accessibleDescription().isEmpty());
    }
}

// Without an address there is no narration: the strip is empty and Play does nothing.
TEST_F(AudioPlayerViewTest, WithoutAnAddressTheStripIsEmptyAndInert) {
    makeStrip(QString());
    // Lets the pool finish first, so that a copy started by mistake would already be counted
    // below.
    settle(pool);
    EXPECT_TRUE(playbacks.made.empty());
    EXPECT_EQ(copies.askedCount(), 0u);
    EXPECT_FALSE(strip->isFailed());
    expectEmptyAndInert("no address");
    EXPECT_TRUE(playbacks.made.empty());
}

TEST_F(AudioPlayerViewTest, PausingKeepsThePositionAndPlayResumesThere) {
    readyStrip(60);
    click();
    EXPECT_TRUE(strip->isPlaying());
    EXPECT_EQ(strip->playButton()->symbolName(), QStringLiteral("pause.circle.fill"));
    EXPECT_EQ(timers->runningIntervals(), std::vector<std::chrono::milliseconds>{100ms});

    // Moving the fake player does not touch the strip by itself; the next 100 ms tick reads the
    // position, and 12.3 s becomes 12300 on the slider.
    player().moveTo(12.3);
    timers->advance(100ms);
    EXPECT_DOUBLE_EQ(strip->progress(), 12.3);
    EXPECT_EQ(strip->slider()->value(), 12300);
    EXPECT_EQ(timeText(), "1:00") << "the text shows the length, not the position";

    click();
    EXPECT_FALSE(strip->isPlaying());
    EXPECT_TRUE(timers->runningIntervals().empty()) << "no tick while paused";
    EXPECT_EQ(strip->playButton()->symbolName(), QStringLiteral("play.circle.fill"));

    click();
    EXPECT_TRUE(strip->isPlaying());
    // No "seek" between "pause" and the second "play": the player keeps its own position and the
    // strip does not set it again.
    EXPECT_EQ(player().calls,
              (std::vector<std::string>{"source file:///narration/tides.mp3", "play", "pause", "play"}));
    EXPECT_DOUBLE_EQ(player().position(), 12.3);
    EXPECT_EQ(strip->slider()->value(), 12300);
}

TEST_F(AudioPlayerViewTest, TheEndBringsBackThePlaySymbolAndTheStart) {
    readyStrip(30);
    click();
    player().moveTo(29.9);
    timers->advance(100ms);
    player().reachEnd();
    timers->advance(100ms);
    EXPECT_FALSE(strip->isPlaying());
    EXPECT_EQ(strip->playButton()->symbolName(), QStringLiteral("play.circle.fill"));
    EXPECT_EQ(strip->slider()->value(), 0);
    EXPECT_DOUBLE_EQ(player().position(), 0);
    EXPECT_TRUE(timers->runningIntervals().empty());

    // Cleared so the comparison covers the next click alone. The rewind was done at the end, so
    // this play needs no seek.
    player().calls.clear();
    click();
    EXPECT_EQ(player().calls, std::vector<std::string>{"play"});
    EXPECT_DOUBLE_EQ(player().position(), 0) << "the next play starts from the beginning";
}

TEST_F(AudioPlayerViewTest, ReleasingTheSliderSeeksAndTheDragIsNotOverwrittenByTicks) {
    readyStrip(90);
    click();
    player().moveTo(5);
    timers->advance(100ms);
    player().calls.clear();

    // Marks the start of a drag as the mouse would. While the slider is down its value belongs to
    // the user, and ticks must leave it alone.
    strip->slider()->setSliderDown(true);
    strip->slider()->setValue(30000);
    player().moveTo(5.1);
    timers->advance(100ms);
    EXPECT_EQ(strip->slider()->value(), 30000) << "a tick moved the slider under the drag";
    EXPECT_TRUE(player().calls.empty()) << "no seek before the release";

    strip->slider()->setSliderDown(false);
    // Slider milliseconds become seconds for the player, 30000 to 30.0. std::to_string writes six
    // decimals, so the expected call is "seek 30.000000".
    EXPECT_EQ(player().calls, std::vector<std::string>{"seek " + std::to_string(30.0)});
    // A tick after the release follows the player again; the slider staying at 30000 shows that
    // the seek took effect and that it did not fall back to 5100.
    timers->advance(100ms);
    EXPECT_EQ(strip->slider()->value(), 30000);
    EXPECT_TRUE(strip->isPlaying());
}

TEST_F(AudioPlayerViewTest, KeysOnTheSliderSeekAtOnce) {
    readyStrip(90);
    strip->slider()->setFocus();
    QTest::keyClick(strip->slider(), Qt::Key_Right);
    // One key step is 5 s, from 0 to 5.0. The slider is never down here, so there is no release to
    // wait for and the seek must come from the value change itself.
    EXPECT_EQ(player().calls.back(), "seek " + std::to_string(5.0));
}

// The back end gives up on the narration after Play: the strip stops, says so in place of the
// length (no silent jump back to the start, as at the end), and Play loads it afresh and plays.
TEST_F(AudioPlayerViewTest, ANarrationThatFailsAfterPlayShowsItAndPlayTriesAgain) {
    readyStrip(60);
    click();
    player().moveTo(12);
    timers->advance(100ms);
    player().failPlaying();
    // The extra tick gives the strip a chance to treat the stopped player as one that reached its
    // end, which the seek count below would reveal.
    timers->advance(100ms);
    EXPECT_TRUE(strip->isFailed());
    EXPECT_FALSE(strip->isPlaying());
    EXPECT_EQ(strip->playButton()->symbolName(), QStringLiteral("play.circle.fill"));
    EXPECT_TRUE(timers->runningIntervals().empty());
    EXPECT_EQ(timeText(), "Playback failed");
    EXPECT_EQ(strip->playButton()->accessibleDescription(),
              QStringLiteral("The narration could not be played. Play to try again."));
    EXPECT_FALSE(strip->slider()->isVisible());
    EXPECT_EQ(std::count(player().calls.begin(), player().calls.end(), "seek " + std::to_string(0.0)), 0)
        << "the failure was taken for the end";

    // Play again: a fresh narration (a second failure keeps the way open), played once loaded.
    click();
    ASSERT_EQ(playbacks.made.size(), 2u);
    EXPECT_FALSE(strip->isFailed());
    player().failLoading();
    EXPECT_TRUE(strip->isFailed()) << "a failed reload left the strip inert";
    EXPECT_EQ(timeText(), "Playback failed");
    click();
    ASSERT_EQ(playbacks.made.size(), 3u);
    player().finishLoading(60);
    EXPECT_FALSE(strip->isFailed());
    EXPECT_TRUE(strip->isPlaying());
    // player() is the third playback by now, so the list starts afresh: its source, then the one
    // "play" remembered from the click before it had loaded.
    EXPECT_EQ(player().calls, (std::vector<std::string>{"source file:///narration/tides.mp3", "play"}));
    EXPECT_EQ(timeText(), "1:00");
    EXPECT_TRUE(strip->playButton()->accessibleDescription().isEmpty());
    EXPECT_EQ(timers->runningIntervals(), std::vector<std::chrono::milliseconds>{100ms});
}

TEST_F(AudioPlayerViewTest, ACopyThatArrivesLateIsDropped) {
    struct Row {
        const char* name;
        std::function<void(AudioPlayerView&)> interrupt;
        // Hiding leaves nothing to play, so 0. The new address is a local file that gets its own
        // player at once, so 1, and that one must not have the copied file as its source.
        std::size_t playbacksMade;  // for the second address only
    };
    const Row rows[] = {
        {"hidden while copying", [](AudioPlayerView& s) { s.hide(); }, 0},
        {"given another address while copying",
         [](AudioPlayerView& s) { s.setUrl(QStringLiteral("file:///narration/other.mp3")); }, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        copies.gate = std::make_unique<Gate>();
        copies.hold = true;
        copies.answer = "/cache/first.mp3";
        playbacks.made.clear();
        makeStrip(QStringLiteral("https://media.example/first.mp3"));
        copies.gate->awaitEntered();
        row.interrupt(*strip);
        copies.gate->open();
        settle(pool);
        // Delivers any result still queued for this thread. Without it the checks could pass
        // merely because the late copy had not arrived yet.
        QCoreApplication::processEvents();
        ASSERT_EQ(playbacks.made.size(), row.playbacksMade);
        for (const auto& p : playbacks.made)
            EXPECT_NE(p->source(), QUrl(QStringLiteral("file:///cache/first.mp3")))
                << "the late copy was loaded";
        // In the second row the local file has not finished loading, yet this is false:
        // isLoading() is about fetching a remote narration, not about a local file being opened.
        EXPECT_FALSE(strip->isLoading());
        strip.reset();
    }
}

TEST_F(AudioPlayerViewTest, HidingStopsAndShowingAgainStartsFresh) {
    readyStrip(60);
    click();
    player().moveTo(20);
    timers->advance(100ms);
    FakeMediaPlayback* first = &player();
    strip->hide();
    EXPECT_EQ(first->calls.back(), "stop");
    EXPECT_TRUE(timers->runningIntervals().empty());

    strip->show();
    ASSERT_EQ(playbacks.made.size(), 2u);
    // A fresh, paused narration: the strip says so rather than showing the last position.
    EXPECT_FALSE(strip->isPlaying());
    EXPECT_EQ(strip->playButton()->symbolName(), QStringLiteral("play.circle.fill"));
    player().finishLoading(60);
    EXPECT_EQ(strip->slider()->value(), 0);
    // Had the playing state survived the hiding, this click would pause instead of play.
    click();
    EXPECT_TRUE(strip->isPlaying()) << "one click plays the fresh narration";
}

TEST_F(AudioPlayerViewTest, StatesInBothAppearances) {
    // Builds the strip unshown inside a frame, brings it into one state with `arrange` and grabs
    // the picture. `arrange` runs after the frame is shown, because only then does the strip have
    // a player or a running copy to act on.
    auto grabState = [&](const char* name, const QString& url, const std::function<void()>& arrange) {
        QWidget frame;
        makeStrip(url, false);
        strip->setParent(&frame);
        strip->move(10, 10);
        frame.resize(380, 64);
        frame.show();  // shows the strip, which prepares it
        arrange();
        grabInBothAppearances(design, &frame, QString::fromLatin1(name));
        // The frame is the strip's Qt parent and would delete it on leaving this scope, while the
        // fixture's unique_ptr owns it too. Resetting here deletes it once and takes it out of the
        // frame.
        strip.reset();
    };
    grabState("audio-strip-empty", QString(), [] {});
    copies.hold = true;
    grabState("audio-strip-fetching", QStringLiteral("https://media.example/n.mp3"), [&] {
        copies.gate->awaitEntered();
        EXPECT_EQ(timeText(), "\u2026");
    });
    // The copy of the fetching state is still held although its strip is gone. It has to finish
    // before `hold` changes, since the pool thread reads that flag without a lock.
    copies.gate->open();
    settle(pool);
    copies.hold = false;
    grabState("audio-strip-ready", QStringLiteral("file:///n.mp3"),
              [&] { playbacks.last()->finishLoading(125); });
    grabState("audio-strip-failed", QStringLiteral("file:///n.mp3"), [&] {
        playbacks.last()->finishLoading(125);
        strip->toggle();
        playbacks.last()->failPlaying();
        EXPECT_TRUE(strip->isFailed());
        QApplication::processEvents();  // the new text's layout
    });
    grabState("audio-strip-playing", QStringLiteral("file:///n.mp3"), [&] {
        playbacks.last()->finishLoading(125);
        strip->toggle();
        playbacks.last()->moveTo(40);
        timers->advance(100ms);
        // A widget has keyboard focus only in the active window, so the window is activated and
        // waited for before the button takes focus for the picture. A failed ASSERT leaves just
        // this lambda; the grab still runs.
        strip->window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(strip->window()));
        strip->playButton()->setFocus();
        EXPECT_TRUE(strip->playButton()->hasFocus());
    });
}

}  // namespace
