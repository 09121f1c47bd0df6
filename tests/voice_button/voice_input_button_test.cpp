/*
 * Drives a voice input button through a real VoiceInputManager and checks what it shows,
 * announces, forwards and does when pressed. The fixture shares one manager among the fields it
 * builds; a test toggles the manager or clicks a button, lets settle(pool) finish the queued
 * start, then reads the button. A gate holds a start so that the starting state can be looked at,
 * and a flag makes a start fail. Transcripts travel from say, on a second thread, through the
 * callback that the last successful start stored, to the closure given to each button. The
 * parameterized suite at the end takes pictures at two text scales.
 */
#include <gtest/gtest.h>

#include <QAccessible>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "domain/speech/voice_recognition.h"
#include "presentation/design/accessibility_settings.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/voice/voice_input_manager.h"
#include "presentation/views/voice/voice_input_button.h"
#include "support/gate.h"
#include "support/manual_timers.h"
#include "support/png_grab.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

using Auth = VoiceAuthorization;

// A recognizer whose starts succeed, fail or wait on a gate, and whose last session's transcript
// the test speaks.
class ScriptedRecognition final : public VoiceRecognition {
public:
    // These settings are written without the mutex while start reads them on the pool, so change
    // them before a toggle or after settle(pool).
    bool supported = true;
    bool failStart = false;
    std::string reason;  // why dictation cannot be had, when it cannot
    // Null lets a start run straight through; otherwise start waits here until the test opens the
    // gate. Since start waits through this very member, reset it only once settle(pool) has seen
    // the start finish.
    std::shared_ptr<Gate> gate;

    bool isSupported() const override { return supported; }
    std::string unavailableReason() const override { return reason; }
    Auth authorizationStatus() const override { return Auth::authorized; }
    Auth requestAuthorization() override { return Auth::authorized; }
    VoiceHandle start(std::function<void(std::string)> onPartial) override {
        // The wait comes before mutex_ is taken, so a held start does not block say.
        if (gate) gate->passIgnoringStop();
        // Thrown before partial_ is replaced, so a failed start leaves the earlier session's
        // callback in place.
        if (failStart) throw VoiceError(VoiceError::Kind::notAvailable);
        std::lock_guard lock(mutex_);
        // The latest successful start wins: say then speaks to that session. The handle gets a
        // function that does nothing, so ending a session does not clear the callback.
        partial_ = std::move(onPartial);
        return VoiceHandle{[] {}};
    }
    // Hands a transcript over from a thread of its own, as the recognizer does.
    void say(const std::string& text) {
        // Copied under the lock but called outside it, so a callback that led back into start
        // would not deadlock. Some start must have succeeded before: calling an empty
        // std::function throws, and on the new thread that would end the process.
        std::function<void(std::string)> call;
        {
            std::lock_guard lock(mutex_);
            call = partial_;
        }
        // The join makes sure the callback has returned before the next line delivers the events
        // it posted to this thread. When say returns, the test can read the fields at once.
        std::thread([call, text] { call(text); }).join();
        QCoreApplication::sendPostedEvents();
    }

private:
    std::mutex mutex_;
    std::function<void(std::string)> partial_;
};

// A text field with its microphone, as the chat input and the composer place them.
struct Field {
    // Owns the edit and the button, which are created as its Qt children; the two raw pointers are
    // good for as long as the row lives.
    std::unique_ptr<QWidget> row;
    QLineEdit* edit = nullptr;
    VoiceInputButton* button = nullptr;
    // What the button's closure received, in order and with empty texts kept, so a test can check
    // the sequence and not just the final text.
    std::vector<QString> forwarded;
};

class VoiceInputButtonTest : public ::testing::Test {
protected:
    // Authorized from the start, so a button is usable unless a test sets another status.
    VoiceInputButtonTest() { manager->setStatus(Auth::authorized); }
    // The order matters. A start still waiting at the gate would keep the pool from settling, so
    // the gate opens first. The buttons hold a reference to the manager and go before it. The last
    // settle lets leftover tasks end while the recognizer, which is a member, still exists.
    ~VoiceInputButtonTest() override {
        if (recognition->gate) recognition->gate->open();
        fields.clear();
        manager.reset();
        settle(pool);
    }

    // Builds a shown row with the edit stretching and the button at its own width. The reference
    // stays good while more fields are added, since the vector holds pointers, and ends with
    // fields.clear().
    Field& addField() {
        auto field = std::make_unique<Field>();
        field->row = std::make_unique<QWidget>();
        applyThemePalette(design, field->row.get(), &SVTheme::solvarineBackground);
        auto* layout = new QHBoxLayout(field->row.get());
        layout->setContentsMargins(8, 8, 8, 8);
        field->edit = new QLineEdit(field->row.get());
        layout->addWidget(field->edit, 1);
        // The closure below keeps this address. Moving the unique_ptr into the vector does not
        // move the Field itself, so the address stays right.
        Field* f = field.get();
        field->button = new VoiceInputButton(
            design, *manager,
            [f](const QString& text) {
                f->forwarded.push_back(text);
                f->edit->setText(text);
            },
            field->row.get());
        layout->addWidget(field->button, 0, Qt::AlignVCenter);
        field->row->resize(320, 48);
        field->row->show();
        // Lets the show and the layout take effect, so that widths and positions can be read as
        // soon as the field is returned.
        QApplication::processEvents();
        fields.push_back(std::move(field));
        return *fields.back();
    }
    // The toggle queues the start on the pool and settle waits for it. No closed gate may be in
    // place, or the start could not finish. A failed ASSERT leaves this helper but not the calling
    // test.
    void startRecording() {
        manager->toggle();
        settle(pool);
        ASSERT_TRUE(manager->isRecording());
    }
    // Does not settle, as the start is now waiting at the gate. A caller opens the gate before it
    // next calls settle(pool).
    void holdStarting() {
        recognition->gate = std::make_shared<Gate>();
        manager->toggle();
        ASSERT_TRUE(manager->isStarting());
    }
    // Leaves failStart set, so a test that wants a later start to succeed sets it back itself.
    void failAStart() {
        recognition->failStart = true;
        manager->toggle();
        settle(pool);
        ASSERT_TRUE(manager->lastError().has_value());
    }

    DesignEnvironment design;
    // The manager receives the addresses of the pool and the timers, so both are declared before
    // it and are destroyed after it.
    TaskPool pool;
    ManualTimers timers;
    std::shared_ptr<ScriptedRecognition> recognition = std::make_shared<ScriptedRecognition>();
    std::unique_ptr<VoiceInputManager> manager =
        std::make_unique<VoiceInputManager>(VoiceInputManager::Dependencies{recognition, &timers, &pool});
    std::vector<std::unique_ptr<Field>> fields;
};

// Where dictation cannot be had, the button stays where the user looks for it, disabled, and
// says why in its tooltip and to accessibility; a press does nothing.
TEST_F(VoiceInputButtonTest, DisabledWithItsReasonWhileDictationIsUnsupportedOrRefused) {
    const QString hint = QStringLiteral("Speak a topic or question instead of typing");
    const QString general = QString::fromLatin1(VoiceInputManager::kUnavailableText);
    struct Case {
        const char* name;
        bool supported;
        Auth status;
        std::string reason;  // the recognizer's
        QString shown;       // tooltip and accessible description; empty: usable
    };
    // The recognizer's reason wins when there is one; the general text stands in when it is empty.
    // The fifth row shows that being authorized is not enough without support.
    const Case cases[] = {
        {"authorized", true, Auth::authorized, "", ""},
        {"never asked", true, Auth::notDetermined, "", ""},
        {"no microphone", true, Auth::denied, "Voice input needs a microphone, and none was found.",
         QStringLiteral("Voice input needs a microphone, and none was found.")},
        {"another language", false, Auth::denied, "Voice input understands English only.",
         QStringLiteral("Voice input understands English only.")},
        {"no recognizer, no reason given", false, Auth::authorized, "", general},
        {"refused, no reason given", true, Auth::denied, "", general},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recognition->supported = c.supported;
        recognition->reason = c.reason;
        // Set after the recognizer's answers and before the button is built, so the button does
        // not see a mix of two rows.
        manager->setStatus(c.status);
        Field& field = addField();
        EXPECT_TRUE(field.button->isVisible());
        // The row is 320 wide with margins of 8 on both sides, so edit and circle share at most
        // 304. The + 1 turns "less than" into "at most".
        EXPECT_LT(field.edit->width(), field.row->width() - 16 - VoiceInputButton::kCircle + 1)
            << "the button keeps its place";
        const bool usable = c.shown.isEmpty();
        EXPECT_EQ(field.button->isEnabled(), usable);
        EXPECT_EQ(field.button->toolTip(), usable ? QStringLiteral("Speak instead of typing") : c.shown);
        EXPECT_EQ(field.button->accessibleDescription(), usable ? hint : c.shown);
        if (!usable) {
            // Aimed at the middle of the circle, where an enabled button does react, so a press
            // without effect is due to the button being disabled. The settle after it gives a
            // wrongly queued start the time to show.
            QTest::mouseClick(field.button, Qt::LeftButton, {},
                              QPoint(VoiceInputButton::kCircle / 2, field.button->height() / 2));
            settle(pool);
            EXPECT_FALSE(manager->isStarting() || manager->isRecording()) << "a press did something";
        }
        fields.clear();
    }
    // A refusal that comes while the button shows disables it and says why.
    recognition->supported = true;
    // The reason is already there while the status is authorized, and the button must still be
    // usable. The change to denied below reaches a button that already exists, with no rebuild.
    recognition->reason = "Voice input needs a microphone, and none was found.";
    manager->setStatus(Auth::authorized);
    Field& field = addField();
    ASSERT_TRUE(field.button->isEnabled());
    manager->setStatus(Auth::denied);
    EXPECT_FALSE(field.button->isEnabled());
    EXPECT_EQ(field.button->toolTip(), QStringLiteral("Voice input needs a microphone, and none was found."));
}

TEST_F(VoiceInputButtonTest, IconTooltipLabelAndAccessibleNameFollowTheDictationState) {
    Field& field = addField();
    VoiceInputButton& b = *field.button;
    struct Expected {
        const char* icon;
        const char* tooltip;
        const char* label;  // empty: no label
        const char* accessible;
    };
    // Compares the whole visible state in one go. An empty expected label means a hidden one,
    // whose text is then not compared. The accessible description is the same in all the states
    // checked here.
    const auto check = [&](const char* state, const Expected& e) {
        SCOPED_TRACE(state);
        EXPECT_EQ(b.iconName(), e.icon);
        EXPECT_EQ(b.toolTip(), e.tooltip);
        EXPECT_EQ(b.listeningLabel()->isVisible(), *e.label != '\0');
        if (*e.label) {
            EXPECT_EQ(b.listeningLabel()->text(), e.label);
        }
        EXPECT_EQ(b.accessibleName(), e.accessible);
        EXPECT_EQ(b.accessibleDescription(), "Speak a topic or question instead of typing");
        EXPECT_TRUE(b.isEnabled()) << "never disabled";
    };
    check("idle", {"mic", "Speak instead of typing", "", "Start voice input"});
    // The start stays at the gate, which keeps the starting state still for as long as the check
    // needs.
    holdStarting();
    check("starting", {"waveform", "Starting voice input…", "Starting", "Stop voice input"});
    recognition->gate->open();
    settle(pool);
    check("recording", {"mic.fill", "Stop recording", "Listening", "Stop voice input"});
    const int activeWidth = b.width();
    EXPECT_GT(activeWidth, VoiceInputButton::kCircle) << "the label and bars take room beside the circle";
    manager->toggle();
    check("stopped", {"mic", "Speak instead of typing", "", "Start voice input"});
    // The state changes at once on toggle, as the check above shows, but the narrower width
    // arrives through the layout's events.
    QApplication::processEvents();
    EXPECT_EQ(b.width(), VoiceInputButton::kCircle) << "the label's room is given back";

    // The held start has passed by now, so the gate can go, and the failing start below runs
    // without waiting.
    recognition->gate.reset();
    failAStart();
    check("failed start", {"mic", VoiceInputManager::kStartFailureText, "", "Start voice input"});
    // The failure's text outranks every other tooltip until a start clears it.
    recognition->failStart = false;
    recognition->gate = std::make_shared<Gate>();
    manager->toggle();
    EXPECT_EQ(b.iconName(), "waveform");
    // Does not fix when the manager clears the error: the tooltip has to agree with lastError in
    // either case. The start is left at the gate for the fixture's destructor to release.
    EXPECT_EQ(b.toolTip(), manager->lastError() ? QString(VoiceInputManager::kStartFailureText)
                                                : QStringLiteral("Starting voice input…"));
}

TEST_F(VoiceInputButtonTest, APressOnTheCircleTogglesDictation) {
    Field& field = addField();
    VoiceInputButton& b = *field.button;
    // The button may be taller than its circle, so the vertical middle comes from the height and
    // not from kCircle.
    const QPoint centre(VoiceInputButton::kCircle / 2, b.height() / 2);
    QTest::mouseClick(&b, Qt::LeftButton, {}, centre);
    settle(pool);
    EXPECT_TRUE(manager->isRecording());
    QTest::mouseClick(&b, Qt::LeftButton, {}, centre);
    EXPECT_FALSE(manager->isRecording());
    // The corner of the square around the circle is not the button.
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(1, (b.height() - VoiceInputButton::kCircle) / 2 + 1));
    settle(pool);
    EXPECT_FALSE(manager->isRecording());
    // The keyboard reaches it too.
    b.setFocus();
    QTest::keyClick(&b, Qt::Key_Space);
    settle(pool);
    EXPECT_TRUE(manager->isRecording());
}

// While dictation starts or runs, the whole button stops it: its "Starting" or "Listening" word
// and the bars beside the circle take the press as the circle does.
TEST_F(VoiceInputButtonTest, APressOnTheListeningLineStopsDictation) {
    Field& field = addField();
    VoiceInputButton& b = *field.button;
    // The places are functions because the label has no useful position until it shows; they are
    // called after the button has widened.
    const struct {
        const char* place;
        std::function<QPoint()> at;
    } places[] = {
        {"the word", [&] { return b.listeningLabel()->geometry().center(); }},
        {"the line's end", [&] { return QPoint(b.width() - 2, b.height() / 2); }},
    };
    for (const auto& place : places) {
        for (const bool starting : {false, true}) {
            SCOPED_TRACE(std::string(place.place) + (starting ? ", starting" : ", recording"));
            if (starting) {
                holdStarting();
            } else {
                startRecording();
            }
            QApplication::processEvents();  // the button takes the line's width
            ASSERT_TRUE(b.listeningLabel()->isVisible());
            const QPoint at = place.at();
            ASSERT_GT(at.x(), VoiceInputButton::kCircle) << "beside the circle";
            QTest::mouseClick(&b, Qt::LeftButton, {}, at);
            // Checked while a held start is still at the gate: the press must end the starting
            // state at once, not when the start returns.
            EXPECT_FALSE(manager->isRecording() || manager->isStarting());
            // (A start under way still ends in a session: stopped here for the next case.)
            if (recognition->gate) recognition->gate->open();
            settle(pool);
            recognition->gate.reset();
            manager->stop();
        }
    }
}

// Heard as one button: "Listening" is its state, not a part of its own that a click would miss.
TEST_F(VoiceInputButtonTest, AssistiveTechnologyHearsOneButtonWithItsState) {
    Field& field = addField();
    VoiceInputButton& b = *field.button;
    // Asked for once and read in all the rows below, so it has to report the present state and not
    // the one it was made in. Qt owns the interface; the test does not delete it.
    QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(&b);
    ASSERT_TRUE(heard);
    // The rows build on one another and must stay in this order: the recording row opens the gate
    // that the starting row closed.
    const struct {
        const char* state;
        std::function<void()> reach;
        const char* name;
        const char* value;
    } rows[] = {
        {"idle", [] {}, "Start voice input", ""},
        {"starting", [&] { holdStarting(); }, "Stop voice input", "Starting"},
        {"recording",
         [&] {
             recognition->gate->open();
             settle(pool);
         },
         "Stop voice input", "Listening"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state);
        row.reach();
        EXPECT_EQ(heard->role(), QAccessible::Button);
        EXPECT_EQ(heard->childCount(), 0) << "no element of its own for the label or the bars";
        EXPECT_EQ(heard->text(QAccessible::Name), row.name);
        EXPECT_EQ(heard->text(QAccessible::Value), row.value);
        EXPECT_EQ(heard->text(QAccessible::Description), "Speak a topic or question instead of typing");
    }
    // Its one action is the press.
    ASSERT_TRUE(heard->actionInterface());
    // The last row left dictation recording, so this press stops it.
    heard->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(manager->isRecording());
    EXPECT_EQ(heard->text(QAccessible::Name), "Start voice input");
}

TEST_F(VoiceInputButtonTest, EveryButtonForwardsEachTranscriptChangeButNotTheTextAtItsFirstShow) {
    // A session before the buttons exist leaves its text in the model.
    startRecording();
    // No button exists yet, so this text reaches no field. It is there to show that buttons made
    // later do not forward it.
    recognition->say("an earlier session");
    manager->toggle();

    Field& chat = addField();
    Field& topic = addField();
    chat.edit->setText(QStringLiteral("typed by hand"));
    EXPECT_TRUE(chat.forwarded.empty());
    EXPECT_TRUE(topic.forwarded.empty());

    // A new session empties the transcript: both fields are emptied at once, then filled.
    startRecording();
    recognition->say("cells");
    recognition->say("cells divide");
    for (Field* f : {&chat, &topic}) {
        // Each forwarded text is the whole transcript so far, not the part added. The closure
        // replaces the edit's content, so what was typed by hand is gone too.
        EXPECT_EQ(f->forwarded, (std::vector<QString>{"", "cells", "cells divide"}));
        EXPECT_EQ(f->edit->text(), "cells divide");
    }
    // Either button stops it; the fields keep the last text.
    topic.button->click();
    EXPECT_FALSE(manager->isRecording());
    EXPECT_EQ(chat.edit->text(), "cells divide");
}

TEST_F(VoiceInputButtonTest, TheCircleBreathesAndTheBarsMoveOnlyWhileActiveAndMotionIsAllowed) {
    struct Case {
        const char* name;
        bool reduceMotion;
    };
    for (const Case c : {Case{"motion", false}, Case{"reduce motion", true}}) {
        SCOPED_TRACE(c.name);
        design.accessibility().setReduceMotion(c.reduceMotion);
        Field& field = addField();
        VoiceInputButton& b = *field.button;
        EXPECT_FALSE(b.isPulsing());
        EXPECT_DOUBLE_EQ(b.pulseScale(), 1.0);
        startRecording();
        EXPECT_EQ(b.isPulsing(), !c.reduceMotion);
        EXPECT_EQ(b.barsMoving(), !c.reduceMotion);
        EXPECT_TRUE(b.listeningLabel()->isVisible()) << "the label shows either way";
        for (int bar = 0; bar < VoiceInputButton::kBars; ++bar) {
            const qreal scale = b.barScale(bar);
            if (c.reduceMotion) {
                EXPECT_DOUBLE_EQ(scale, 1.0) << bar;
            } else {
                // The phase of the movement is not fixed here, so the range is checked and not one
                // value; 1e-9 allows for rounding.
                EXPECT_TRUE(scale >= 0.6 - 1e-9 && scale <= 1.6 + 1e-9) << bar << ": " << scale;
            }
        }
        const qreal pulse = b.pulseScale();
        // Holds in both cases: with reduced motion the scale of 1.0 is the lower end of the range.
        EXPECT_TRUE(pulse >= 1.0 && pulse <= VoiceInputButton::kPulseScale + 1e-9) << pulse;
        manager->toggle();
        EXPECT_FALSE(b.isPulsing());
        EXPECT_FALSE(b.barsMoving());
        EXPECT_DOUBLE_EQ(b.pulseScale(), 1.0);
        fields.clear();
    }
    // Turning reduce motion on while dictating stops the motion.
    design.accessibility().setReduceMotion(false);
    Field& field = addField();
    startRecording();
    ASSERT_TRUE(field.button->isPulsing());
    // Changed in the middle of a session, so the button must react to the setting itself and not
    // wait for the next start.
    design.accessibility().setReduceMotion(true);
    EXPECT_FALSE(field.button->isPulsing());
    EXPECT_DOUBLE_EQ(field.button->barScale(2), 1.0);
}

// The parameter is the text scale, set before the field is built.
class VoiceInputButtonLookTest : public VoiceInputButtonTest, public ::testing::WithParamInterface<double> {};

TEST_P(VoiceInputButtonLookTest, IdleStartingRecordingAndUnavailable) {
    design.accessibility().setTextScale(GetParam());
    // Still pictures: no motion half-way through a breath.
    design.accessibility().setReduceMotion(true);
    // Keeps the pictures of the two runs apart: 1.0 adds nothing, 1.5 adds "-scale150". A further
    // scale above 1 would get the same suffix and so the same picture names.
    const QString scale = GetParam() > 1 ? QStringLiteral("-scale150") : QString();
    Field& field = addField();
    field.edit->setPlaceholderText(QStringLiteral("Ask about this concept…"));
    field.button->setFocus();
    QApplication::processEvents();
    grabInBothAppearances(design, field.row.get(), QStringLiteral("voice-button-idle") + scale, true);
    field.button->clearFocus();
    holdStarting();
    QApplication::processEvents();
    grabInBothAppearances(design, field.row.get(), QStringLiteral("voice-button-starting") + scale);
    recognition->gate->open();
    settle(pool);
    // Puts text in the edit through the button's closure, so this picture shows a transcript where
    // the earlier ones show the placeholder.
    recognition->say("cells divide");
    QApplication::processEvents();
    grabInBothAppearances(design, field.row.get(), QStringLiteral("voice-button-recording") + scale);
    manager->stop();
    QApplication::processEvents();
    // Taken after the stop and without focus, as is the one below, so the status is all that
    // differs between the two images.
    const QImage usable = field.button->grab().toImage();
    manager->setStatus(Auth::denied);
    QApplication::processEvents();
    const QImage unavailable = field.button->grab().toImage();
    EXPECT_NE(unavailable, usable) << "an unavailable button looks like a usable one";
    grabInBothAppearances(design, field.row.get(), QStringLiteral("voice-button-unavailable") + scale, true);
}

INSTANTIATE_TEST_SUITE_P(TextScales, VoiceInputButtonLookTest, ::testing::Values(1.0, 1.5));

}  // namespace
}  // namespace kelvra::test
