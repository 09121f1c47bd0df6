#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "data/services/speech/qt_speech_synthesizer.h"
#include "presentation/viewmodels/voice/speech_reader.h"

namespace kelvra::test {
namespace {

class FakeSynthesizer final : public SpeechSynthesizing {
public:
    void setOnFinish(std::function<void()> f) override { onFinish = std::move(f); }
    void speak(const std::string& text) override { calls.push_back("speak " + text); }
    void pause() override { calls.push_back("pause"); }
    void resume() override { calls.push_back("resume"); }
    void stop() override { calls.push_back("stop"); }
    std::function<void()> onFinish;
    std::vector<std::string> calls;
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
    synthesizer->onFinish();
    EXPECT_EQ(reader.state(), SpeechState::idle);
    reader.speak("text");
    reader.pause();
    synthesizer->onFinish();
    EXPECT_EQ(reader.state(), SpeechState::idle);
    EXPECT_EQ(changes, 5);
    synthesizer->onFinish();
    EXPECT_EQ(changes, 5) << "idle stays idle without a notice";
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

TEST(SystemSpeechSynthesizer, AMissingEngineEndsInIdle) {
    auto synthesizer = std::make_shared<SystemSpeechSynthesizer>(QStringLiteral("no-such-engine"));
    SpeechReader reader(synthesizer);
    reader.speak("Read this");
    EXPECT_TRUE(QTest::qWaitFor([&] { return reader.state() == SpeechState::idle; }, 5000));
}

}  // namespace
}  // namespace kelvra::test
