/*
 * Tests how permission states combine, then drives the voice input manager with a fake recognizer,
 * hand-moved timers and a task pool. A toggle queues a request or a start on the pool, and
 * settling the pool runs it and applies the outcome. Transcripts come from another thread and
 * reach the manager once posted events are sent. Tests that hold a start on a gate must open it
 * before they settle the pool, or the settling could not finish.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "domain/speech/voice_recognition.h"
#include "presentation/viewmodels/voice/voice_input_manager.h"
#include "support/gate.h"
#include "support/manual_timers.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;
using State = PermissionState;
using Auth = VoiceAuthorization;

TEST(VoiceAuthorization, APermissionRefusalOutranksAnUnansweredQuestion) {
    struct Row {
        State speech, microphone;
        Auth combined;
    };
    // Lists all sixteen pairs of the four states. Denied or restricted on either side gives
    // denied; otherwise an undetermined side gives notDetermined; authorized needs both. So
    // notDetermined with restricted is denied, because asking could not help.
    const Row rows[] = {
        {State::authorized, State::authorized, Auth::authorized},
        {State::authorized, State::notDetermined, Auth::notDetermined},
        {State::authorized, State::denied, Auth::denied},
        {State::authorized, State::restricted, Auth::denied},
        {State::notDetermined, State::authorized, Auth::notDetermined},
        {State::notDetermined, State::notDetermined, Auth::notDetermined},
        {State::notDetermined, State::denied, Auth::denied},
        {State::notDetermined, State::restricted, Auth::denied},
        {State::denied, State::authorized, Auth::denied},
        {State::denied, State::notDetermined, Auth::denied},
        {State::denied, State::denied, Auth::denied},
        {State::denied, State::restricted, Auth::denied},
        {State::restricted, State::authorized, Auth::denied},
        {State::restricted, State::notDetermined, Auth::denied},
        {State::restricted, State::denied, Auth::denied},
        {State::restricted, State::restricted, Auth::denied},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(combineAuthorization(r.speech, r.microphone), r.combined)
            << static_cast<int>(r.speech) << " × " << static_cast<int>(r.microphone);
    }
}

// A recognizer whose starts the test decides: held on a gate, failing, or handing back a session
// whose stops it counts. The last start's partial callback is kept for the test to call.
class FakeRecognition final : public VoiceRecognition {
public:
    bool supported = true;
    // What authorizationStatus reports. A request returns answer instead and leaves this value as
    // it was.
    Auth current = Auth::authorized;
    Auth answer = Auth::authorized;
    // Stays set after a throw, so later starts fail as well until the test changes it.
    std::exception_ptr failure;  // thrown by start when set
    std::shared_ptr<Gate> gate;  // start waits on it when set
    // Atomic because starts and requests run on pool threads while the test reads the counts from
    // its own.
    std::atomic<int> starts{0}, requests{0}, stops{0};

    bool isSupported() const override { return supported; }
    Auth authorizationStatus() const override { return current; }
    Auth requestAuthorization() override {
        ++requests;
        return answer;
    }
    // Counts the start before waiting on the gate, so a held start is already visible in starts.
    // The gate comes before the failure, which lets a test delay a failing start too. The handle
    // captures this, so the fake must outlive the sessions it hands out.
    VoiceHandle start(std::function<void(std::string)> onPartial) override {
        ++starts;
        if (gate) gate->passIgnoringStop();
        if (failure) std::rethrow_exception(failure);
        {
            std::lock_guard lock(mutex);
            partial = std::move(onPartial);
        }
        return VoiceHandle{[this] { ++stops; }};
    }
    // Delivers a transcript from a thread of its own, as the recognizer does.
    void say(const std::string& text) {
        // Copies the callback under the lock and calls it after releasing it, so the callback
        // cannot deadlock on this mutex. The join means the call has returned before say does. A
        // start must have succeeded first, since calling an empty std::function throws, and on
        // this thread that would end the program.
        std::function<void(std::string)> call;
        {
            std::lock_guard lock(mutex);
            call = partial;
        }
        std::thread([call, text] { call(text); }).join();
    }

    // Guards partial, which start writes on a pool thread and say reads on the test's thread.
    std::mutex mutex;
    std::function<void(std::string)> partial;
};

class VoiceInputManagerTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }
    // The manager goes first, then the pool is drained, so work still queued finishes while the
    // timers and the fake exist.
    void TearDown() override {
        manager.reset();
        settle(pool);
    }
    // Builds a manager around the current recognition. A test that swaps in another fake must call
    // this again, because the existing manager keeps the one it was given.
    void make() {
        manager =
            std::make_unique<VoiceInputManager>(VoiceInputManager::Dependencies{recognition, &timers, &pool});
        manager->setStatus(Auth::authorized);
    }
    // Runs the start on the pool and applies its outcome.
    void finishStarts() { settle(pool); }
    // The ASSERT leaves this helper and not the calling test, which carries on after a failure
    // here.
    void startAndWait() {
        manager->toggle();
        finishStarts();
        ASSERT_TRUE(manager->isRecording());
    }

    // The manager holds plain pointers to pool and timers. They are declared before it, so they
    // are destroyed after it.
    TaskPool pool;
    ManualTimers timers;
    std::shared_ptr<FakeRecognition> recognition = std::make_shared<FakeRecognition>();
    std::unique_ptr<VoiceInputManager> manager;
};

TEST_F(VoiceInputManagerTest, AnUnansweredPermissionIsAskedFirstAndARefusalStartsNothing) {
    struct Case {
        const char* name;
        Auth answer;
        bool records;
    };
    for (const Case c : {Case{"granted", Auth::authorized, true}, Case{"refused", Auth::denied, false}}) {
        SCOPED_TRACE(c.name);
        // A new fake for each case starts the counters from zero.
        recognition = std::make_shared<FakeRecognition>();
        recognition->answer = c.answer;
        make();
        manager->setStatus(Auth::notDetermined);
        manager->toggle();
        finishStarts();  // the request, then the start it leads to
        finishStarts();
        EXPECT_EQ(recognition->requests, 1);
        EXPECT_EQ(manager->status(), c.answer);
        EXPECT_EQ(manager->isRecording(), c.records);
        EXPECT_EQ(recognition->starts, c.records ? 1 : 0);
        EXPECT_FALSE(manager->lastError()) << "a refusal shows no message";
    }
    // Already authorized: no question.
    manager->setStatus(Auth::authorized);
    // The fake would now refuse, so a question asked by mistake would both raise the count and
    // prevent the recording. The count of 1 is left from the refused case above.
    recognition->answer = Auth::denied;
    manager->toggle();
    finishStarts();
    EXPECT_EQ(recognition->requests, 1);
    EXPECT_TRUE(manager->isRecording());
}

TEST_F(VoiceInputManagerTest, EachPartialReplacesTheTranscriptAndStopKeepsIt) {
    startAndWait();
    recognition->say("the old session");
    // The transcript is handed over as a posted event, so it shows only after the events are sent
    // on the test's thread.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(manager->transcribedText(), "the old session");
    manager->toggle();
    EXPECT_EQ(recognition->stops, 1);

    startAndWait();
    EXPECT_EQ(manager->transcribedText(), "") << "a new session starts from empty text";
    // Connected after the start, so the clearing of the old text is not recorded.
    std::vector<std::string> shown;
    QObject::connect(manager.get(), &VoiceInputManager::transcribedTextChanged,
                     [&] { shown.push_back(manager->transcribedText()); });
    recognition->say("hello");
    recognition->say("hello world");
    // Both partials are waiting by now and must arrive one by one in order, not merged into the
    // latest.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown, (std::vector<std::string>{"hello", "hello world"})) << "each replaces the whole text";
    manager->stop();
    EXPECT_EQ(recognition->stops, 2);
    EXPECT_FALSE(manager->isRecording());
    EXPECT_EQ(manager->transcribedText(), "hello world");
    manager->stop();
    EXPECT_EQ(recognition->stops, 2) << "stop while idle changes nothing";
}

TEST_F(VoiceInputManagerTest, ASessionEndsAfterSixtySeconds) {
    startAndWait();
    // The two steps meet the limit exactly: 59,999 ms still records, and 1 ms more makes the
    // 60,000 ms at which the session ends.
    timers.advance(59999ms);
    EXPECT_TRUE(manager->isRecording());
    timers.advance(1ms);
    EXPECT_FALSE(manager->isRecording());
    EXPECT_EQ(recognition->stops, 1);
    EXPECT_TRUE(timers.runningIntervals().empty());
}

TEST_F(VoiceInputManagerTest, EveryFailedStartShowsTheOneMessageAndLeavesTheManagerIdle) {
    // Three kinds of VoiceError and one unrelated exception, so the manager has to catch more than
    // its own error type.
    const std::vector<std::pair<const char*, std::exception_ptr>> failures = {
        {"not supported", std::make_exception_ptr(VoiceError(VoiceError::Kind::notSupported))},
        {"not authorized", std::make_exception_ptr(VoiceError(VoiceError::Kind::notAuthorized))},
        {"not available", std::make_exception_ptr(VoiceError(VoiceError::Kind::notAvailable))},
        {"anything else", std::make_exception_ptr(std::runtime_error("device gone"))},
    };
    for (const auto& [name, failure] : failures) {
        SCOPED_TRACE(name);
        recognition->failure = failure;
        manager->toggle();
        // Set by the toggle itself, before the outcome is applied. From the second case on, the
        // check below also proves that the previous message was cleared.
        EXPECT_TRUE(manager->isStarting());
        EXPECT_FALSE(manager->lastError()) << "a start clears the last message";
        finishStarts();
        EXPECT_EQ(manager->lastError(), std::string(VoiceInputManager::kStartFailureText));
        EXPECT_FALSE(manager->isStarting());
        EXPECT_FALSE(manager->isRecording());
        // Even a "not authorized" failure leaves the stored permission alone, so the next case can
        // start again.
        EXPECT_EQ(manager->status(), Auth::authorized);
        EXPECT_TRUE(timers.runningIntervals().empty());
    }
}

TEST_F(VoiceInputManagerTest, AStartRefusedByItsConditionsIsSilent) {
    struct Case {
        const char* name;
        bool supported;
        Auth status;
    };
    for (const Case c : {Case{"unsupported", false, Auth::authorized}, Case{"denied", true, Auth::denied}}) {
        SCOPED_TRACE(c.name);
        recognition->supported = c.supported;
        manager->setStatus(c.status);
        // Counts changes of the starting flag, so even a brief switch on and off would be noticed.
        QSignalSpy starting(manager.get(), &VoiceInputManager::startingChanged);
        manager->start();
        // Lets a start that was queued by mistake run, so that it would show in the counts below.
        settle(pool);
        EXPECT_EQ(starting.count(), 0);
        EXPECT_EQ(recognition->starts, 0);
        EXPECT_FALSE(manager->lastError());
    }
}

// The start outlasts the time-out: failure is reported only once it returned, and the session it
// produced is stopped at once instead of becoming the running one.
TEST_F(VoiceInputManagerTest, AStartThatOutlastsTheTimeoutFailsAfterItReturnsAndItsSessionStops) {
    recognition->gate = std::make_shared<Gate>();
    manager->toggle();
    // Waits until the pool thread is inside start. Without this the timers could move before the
    // start had begun.
    recognition->gate->awaitEntered();
    timers.advance(5s);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(manager->isStarting()) << "the race waits for the start to return";
    EXPECT_FALSE(manager->lastError());
    timers.advance(2s);
    recognition->gate->open();
    finishStarts();
    EXPECT_EQ(manager->lastError(), std::string(VoiceInputManager::kStartFailureText));
    EXPECT_FALSE(manager->isRecording());
    EXPECT_FALSE(manager->isStarting());
    EXPECT_EQ(recognition->stops, 1) << "no capture outlives the failed start";
}

TEST_F(VoiceInputManagerTest, StopWhileStartingClearsTheFlagsAndNoSecondStartOverlapsTheFirst) {
    recognition->gate = std::make_shared<Gate>();
    manager->toggle();
    recognition->gate->awaitEntered();
    // Toggling while starting acts as a stop. It clears the flags but cannot call back the start
    // held on the gate, which still hands over its session once the gate opens.
    manager->toggle();
    EXPECT_FALSE(manager->isStarting());
    EXPECT_FALSE(manager->isRecording());

    manager->toggle();  // the first start is still under way on the one capture source
    EXPECT_FALSE(manager->isStarting());
    EXPECT_EQ(recognition->starts, 1);

    recognition->gate->open();
    finishStarts();
    EXPECT_TRUE(manager->isRecording()) << "the start under way still ends in recording";
    EXPECT_EQ(recognition->starts, 1);
    manager->toggle();
    EXPECT_EQ(recognition->stops, 1);
}

TEST_F(VoiceInputManagerTest, NoSessionOutlivesTheManager) {
    // Destroyed while recording: the session stops.
    startAndWait();
    manager.reset();
    EXPECT_EQ(recognition->stops, 1);
    recognition->say("late words");  // dropped: nothing is left to show them
    QCoreApplication::sendPostedEvents();

    // Destroyed while a start is under way: the session it hands over is stopped.
    recognition->gate = std::make_shared<Gate>();
    make();
    manager->toggle();
    recognition->gate->awaitEntered();
    // Must return while the start is still blocked. A destructor that waited for the start would
    // hang here, because the gate opens on the next line.
    manager.reset();
    recognition->gate->open();
    settle(pool);
    QCoreApplication::sendPostedEvents();
    // One stop from each half of the test: the recording session, and the session handed over
    // after its manager was gone.
    EXPECT_EQ(recognition->stops, 2);
}

}  // namespace
}  // namespace kelvra::test
