#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTextToSpeech>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/services/speech/qt_speech_synthesizer.h"
#include "presentation/viewmodels/voice/speech_reader.h"
#include "support/recording_log.h"

namespace kelvra::test {
namespace {

// An engine the test ends by hand: finish() ends the utterance under way as spoken, or, when
// `fails` says so for its text, as failed with `reason`.
class FakeSynthesizer final : public SpeechSynthesizing {
public:
    void setOnFinish(FinishHandler f) override { onFinish = std::move(f); }
    void speak(const std::string& text) override {
        calls.push_back("speak " + text);
        speaking = text;
    }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void stop() override { calls.push_back("stop"); }
    void finish() {
        const bool failed = fails && fails(speaking);
        onFinish(failed ? std::optional<std::string>(reason) : std::nullopt);
    }
    // The texts spoken, in order.
    std::vector<std::string> spoken() const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind("speak ", 0) == 0) out.push_back(call.substr(6));
        return out;
    }
    FinishHandler onFinish;
    std::vector<std::string> calls;
    std::string speaking;
    std::function<bool(const std::string&)> fails;
    std::string reason = "Audio streaming error.";
};

class SpeechReaderTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSynthesizer> synthesizer = std::make_shared<FakeSynthesizer>();
    SpeechReader reader{synthesizer};
};

TEST_F(SpeechReaderTest, TextThatStripsToNothingIsNotSpoken) {
    for (const char* text : {"", "   \n", "```\ncode only\n```"}) {
        reader.speak(text);
        EXPECT_TRUE(synthesizer->calls.empty()) << text;
        EXPECT_EQ(reader.state(), SpeechState::idle);
    }
}

TEST_F(SpeechReaderTest, SpeakCutsWhatIsSpokenThenSpeaksTheStrippedText) {
    reader.speak("# Cells\n**All** life");
    EXPECT_EQ(synthesizer->calls, (std::vector<std::string>{"stop", "speak Cells\nAll life"}));
    EXPECT_EQ(reader.state(), SpeechState::speaking);
    reader.pause();
    reader.speak("Next");
    EXPECT_EQ(synthesizer->calls.back(), "speak Next");
    EXPECT_EQ(synthesizer->calls[synthesizer->calls.size() - 2], "stop");
    EXPECT_EQ(reader.state(), SpeechState::speaking);
}

// Each operation acts only in its state; in any other it calls nothing.
TEST_F(SpeechReaderTest, PauseResumeAndStopOnlyInTheirStates) {
    struct Row {
        const char* name;
        SpeechState from;
        void (SpeechReader::*operation)();
        SpeechState to;
        std::vector<std::string> calls;
    };
    const Row rows[] = {
        {"pause while idle", SpeechState::idle, &SpeechReader::pause, SpeechState::idle, {}},
        {"pause while speaking", SpeechState::speaking, &SpeechReader::pause, SpeechState::paused, {"pause"}},
        {"pause while paused", SpeechState::paused, &SpeechReader::pause, SpeechState::paused, {}},
        {"resume while idle", SpeechState::idle, &SpeechReader::resume, SpeechState::idle, {}},
        {"resume while speaking", SpeechState::speaking, &SpeechReader::resume, SpeechState::speaking, {}},
        {"resume while paused",
         SpeechState::paused,
         &SpeechReader::resume,
         SpeechState::speaking,
         {"resume"}},
        {"stop while idle", SpeechState::idle, &SpeechReader::stop, SpeechState::idle, {}},
        {"stop while speaking", SpeechState::speaking, &SpeechReader::stop, SpeechState::idle, {"stop"}},
        {"stop while paused", SpeechState::paused, &SpeechReader::stop, SpeechState::idle, {"stop"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto fake = std::make_shared<FakeSynthesizer>();
        SpeechReader subject(fake);
        if (r.from != SpeechState::idle) subject.speak("text");
        if (r.from == SpeechState::paused) subject.pause();
        fake->calls.clear();
        (subject.*r.operation)();
        EXPECT_EQ(subject.state(), r.to);
        EXPECT_EQ(fake->calls, r.calls);
    }
}

TEST_F(SpeechReaderTest, AFinishedOrCancelledUtteranceLeavesTheReaderIdle) {
    int changes = 0;
    QObject::connect(&reader, &SpeechReader::stateChanged, [&] { ++changes; });
    reader.speak("text");
    synthesizer->finish();
    EXPECT_EQ(reader.state(), SpeechState::idle);
    reader.speak("text");
    reader.pause();
    synthesizer->finish();
    EXPECT_EQ(reader.state(), SpeechState::idle);
    EXPECT_EQ(changes, 5);
    synthesizer->finish();
    EXPECT_EQ(changes, 5) << "idle stays idle without a notice";
    EXPECT_EQ(reader.failure(), std::nullopt);
}

// The end an engine reports after a cut belongs to the cut utterance, also when a newer one began
// before the report came: the newer one is not ended by it.
TEST(UtteranceTracker, TheEndOfACutUtteranceNeverEndsANewerOne) {
    UtteranceTracker t;
    EXPECT_FALSE(t.engineEnded()) << "nothing under way";
    t.spoke();
    EXPECT_TRUE(t.engineEnded()) << "an utterance that ends by itself finishes";
    EXPECT_FALSE(t.engineEnded()) << "once";

    t.spoke();    // A
    t.stopped();  // A cut ...
    t.spoke();    // ... and B begun before the engine reported A's end
    EXPECT_FALSE(t.engineEnded()) << "A's end";
    EXPECT_TRUE(t.active()) << "B still speaks";
    EXPECT_TRUE(t.engineEnded()) << "B's own end";

    t.stopped();  // a stop with nothing under way leaves no end to swallow
    t.spoke();
    EXPECT_TRUE(t.engineEnded());
}

// Where the engine fails on the text, the reader speaks it again in smaller pieces; where even
// those fail, the reading ends failed, says why and is logged. Never a silent return to idle.
TEST_F(SpeechReaderTest, AFailingEngineIsGivenSmallerPiecesAndWhatStillFailsIsShownAndLogged) {
    const std::string text = "Cells are small, and many. They divide.";
    struct Row {
        const char* name;
        std::function<bool(const std::string&)> fails;
        std::vector<std::string> spoken;
        bool failsInTheEnd;
    };
    const Row rows[] = {
        {"the engine speaks the text", [](const std::string&) { return false; }, {text}, false},
        {"the engine fails on several sentences",
         [](const std::string& t) { return t.find(". ") != std::string::npos; },
         {text, "Cells are small, and many.", "They divide."},
         false},
        {"the engine fails on commas",
         [](const std::string& t) { return t.find(", ") != std::string::npos; },
         {text, "Cells are small, and many.", "Cells are small,", "and many.", "They divide."},
         false},
        {"the engine fails on everything",
         [](const std::string&) { return true; },
         {text, "Cells are small, and many.", "Cells are small,"},
         true},
        {"the engine fails on a sentence it cannot have smaller",
         [](const std::string& t) { return t.find("divide") != std::string::npos; },
         {text, "Cells are small, and many.", "They divide."},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto fake = std::make_shared<FakeSynthesizer>();
        fake->fails = row.fails;
        auto log = std::make_shared<RecordingLog>();
        SpeechReader subject(fake, log);
        int failureChanges = 0;
        QObject::connect(&subject, &SpeechReader::failureChanged, [&] { ++failureChanges; });
        subject.speak("**" + text + "**");
        for (std::size_t i = 0; i < 20 && subject.state() != SpeechState::idle; ++i) {
            EXPECT_EQ(subject.state(), SpeechState::speaking) << "between pieces";
            fake->finish();
        }
        EXPECT_EQ(subject.state(), SpeechState::idle);
        EXPECT_EQ(fake->spoken(), row.spoken);
        EXPECT_EQ(fake->calls.front(), "stop");
        EXPECT_EQ(std::count(fake->calls.begin(), fake->calls.end(), "stop"), 1) << "a piece cut another";
        if (!row.failsInTheEnd) {
            EXPECT_EQ(subject.failure(), std::nullopt);
            EXPECT_EQ(failureChanges, 0);
            EXPECT_TRUE(log->entries().empty());
            continue;
        }
        ASSERT_TRUE(subject.failure().has_value());
        EXPECT_EQ(*subject.failure(),
                  "Read-aloud stopped: the speech engine failed (Audio streaming error).");
        EXPECT_EQ(failureChanges, 1);
        const auto entries = log->entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].level, LogLevel::error);
        ASSERT_TRUE(entries[0].details.has_value());
        EXPECT_NE(entries[0].details->find("Audio streaming error."), std::string::npos)
            << *entries[0].details;
        EXPECT_EQ(entries[0].details->find("Cells"), std::string::npos) << "the concept's text was logged";
    }
}

TEST_F(SpeechReaderTest, TheFailureLastsUntilTheNextReadingAStopOrADismissal) {
    synthesizer->fails = [](const std::string&) { return true; };
    const std::function<void()> clears[] = {
        [&] { reader.speak("Another text"); },
        [&] { reader.stop(); },
        [&] { reader.dismissFailure(); },
    };
    for (const auto& clear : clears) {
        synthesizer->fails = [](const std::string&) { return true; };
        reader.speak("Cells divide.");
        synthesizer->finish();
        ASSERT_TRUE(reader.failure().has_value());
        synthesizer->fails = nullptr;
        synthesizer->calls.clear();
        clear();
        EXPECT_EQ(reader.failure(), std::nullopt);
        reader.stop();
    }
    EXPECT_EQ(synthesizer->calls, (std::vector<std::string>{})) << "stop while idle calls nothing";
}

// A piece that ends while the reader is paused leaves the next one for Resume.
TEST_F(SpeechReaderTest, APauseBetweenPiecesHoldsTheNextUntilResume) {
    synthesizer->fails = [](const std::string& t) { return t.find(". ") != std::string::npos; };
    reader.speak("One. Two.");
    synthesizer->finish();  // the text fails: "One." is spoken
    reader.pause();
    synthesizer->finish();  // "One." ends as the pause comes
    EXPECT_EQ(reader.state(), SpeechState::paused);
    EXPECT_EQ(synthesizer->spoken(), (std::vector<std::string>{"One. Two.", "One."}));
    synthesizer->calls.clear();
    reader.resume();
    EXPECT_EQ(reader.state(), SpeechState::speaking);
    EXPECT_EQ(synthesizer->calls, (std::vector<std::string>{"speak Two."}));
    synthesizer->finish();
    EXPECT_EQ(reader.state(), SpeechState::idle);
}

// The real adapter over an engine that does not exist: the reading fails with the engine's
// reason instead of ending as if it had been heard.
TEST(SystemSpeechSynthesizer, AMissingEngineFailsAndSaysWhy) {
    auto synthesizer = std::make_shared<SystemSpeechSynthesizer>(QStringLiteral("no-such-engine"));
    SpeechReader reader(synthesizer);
    reader.speak("Read this");
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.state() == SpeechState::idle; }, 5000));
    ASSERT_TRUE(reader.failure().has_value());
    EXPECT_NE(reader.failure()->find("the speech engine failed ("), std::string::npos) << *reader.failure();
}

// The scripted engine's folder joins the plugin folders before the first test: Qt TextToSpeech
// reads the list of engines once per process.
class ScriptedEnginePlugins : public ::testing::Environment {
public:
    void SetUp() override { QCoreApplication::addLibraryPath(QStringLiteral(KELVRA_TEST_TTS_PLUGINS)); }
};
[[maybe_unused]] const auto* const kScriptedEngine =
    ::testing::AddGlobalTestEnvironment(new ScriptedEnginePlugins);

// The adapter over an engine that speaks as flite does (scripted_engine/): texts over 24
// characters fail with "Audio streaming error." and the engine goes back to ready at once.
class ScriptedEngineTest : public ::testing::Test {
protected:
    std::shared_ptr<SystemSpeechSynthesizer> synthesizer =
        std::make_shared<SystemSpeechSynthesizer>(QStringLiteral("kelvra-scripted"));
    SpeechReader reader{synthesizer};
    QTextToSpeech* engine() const { return synthesizer->findChild<QTextToSpeech*>(); }
};

// The ready state the engine goes back to after a failure is no end of the piece spoken next.
TEST_F(ScriptedEngineTest, AFailedTextIsSpokenSentenceBySentenceToItsEnd) {
    ASSERT_EQ(engine()->engine(), QStringLiteral("kelvra-scripted"));
    std::vector<std::string> events;
    QObject::connect(engine(), &QTextToSpeech::stateChanged, [&](QTextToSpeech::State state) {
        events.push_back(state == QTextToSpeech::Speaking ? "speaking"
                         : state == QTextToSpeech::Error  ? "error"
                         : state == QTextToSpeech::Ready  ? "ready"
                                                          : "paused");
    });
    // Queued: noted after the engine's change that brought it (the adapter hears that change first).
    QObject::connect(
        &reader, &SpeechReader::stateChanged, &reader,
        [&] {
            if (reader.state() == SpeechState::idle) events.push_back("reader idle");
        },
        Qt::QueuedConnection);
    reader.speak("Cells divide and grow. They rest.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader.state() == SpeechState::idle; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(events, (std::vector<std::string>{"speaking", "error", "ready",  // the whole text fails
                                                "speaking", "ready",           // "Cells divide and grow."
                                                "speaking", "ready",           // "They rest."
                                                "reader idle"}));
    EXPECT_EQ(reader.failure(), std::nullopt);
}

// Without an audio device the engine stays in its error state and only reports, twice for each
// utterance: each reading fails with the first reason, the second reading as the first, and the
// second report of a failed text is not taken for the failure of its smaller pieces.
TEST_F(ScriptedEngineTest, AnEngineWithoutAudioFailsEveryReadingWithItsReason) {
    qputenv("KELVRA_TEST_TTS", "no-device");
    for (const char* text : {"Cells divide.", "Cells divide, and grow.", "Cells divide."}) {
        SCOPED_TRACE(text);
        reader.speak(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader.state() == SpeechState::idle; }, 5000));
        ASSERT_TRUE(reader.failure().has_value());
        EXPECT_EQ(*reader.failure(),
                  "Read-aloud stopped: the speech engine failed (No audio device specified).");
    }
}

}  // namespace
}  // namespace kelvra::test
