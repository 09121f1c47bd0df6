/*
 * Drives the compose view with real key presses and mouse clicks and checks both the widgets and
 * the view model behind them. Replies are queued on the fixture's service before the action that
 * sends a request, and the tests then wait for a request count or for creationFinished, because
 * the answer arrives asynchronously. Widgets are looked up by object name, so those names are part
 * of what is tested. The final test walks the view through its states and takes pictures of each.
 */
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "new_board_fixture.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/error_banner.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_button.h"
#include "presentation/views/components/skill_autocomplete.h"
#include "presentation/views/new_board/media_toggle_bar.h"
#include "presentation/views/new_board/new_board_compose_view.h"
#include "support/png_grab.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// The view refers to the design environment and the model. Being the last member of the derived
// class, it is destroyed before design and before anything the base fixture owns.
class NewBoardComposeViewTest : public NewBoardFixture {
protected:
    // Builds a model only if there is none, so a second call puts a new view on the same model and
    // keeps its state. A test that needs a fresh model calls makeModel itself first.
    NewBoardComposeView& makeView(std::optional<Uuid> graphId = std::nullopt,
                                  NewBoardComposeView::VoiceButtonFactory voice = {}) {
        if (!model)
            makeModel([this](NewBoardDependencies& deps) {
                // Reads skillCount when called rather than copying it now, so a test can change
                // the number later and have it counted again.
                deps.installedSkillCount = [this] { return skillCount; };
            });
        view = std::make_unique<NewBoardComposeView>(design, *model, graphId, std::move(voice));
        view->resize(640, 480);
        view->show();
        // Keyboard focus needs an active window, and the tests check focus and send keys.
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        settle(pool);
        QCoreApplication::processEvents();
        return *view;
    }
    // A missing widget is recorded as a failure under its name, but the test runs on and null is
    // returned.
    template <class T = QWidget>
    T* find(const char* name) {
        T* found = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    TopicField* topic() { return find<TopicField>("new-board-input"); }
    QAbstractButton* send() { return find<QAbstractButton>("new-board-send"); }
    QAbstractButton* stopButton() { return find<QAbstractButton>("new-board-stop"); }
    QAbstractButton* skillsToggle() { return find<QAbstractButton>("new-board-skills-toggle"); }
    void typeTopic(const QString& text) {
        topic()->setFocus();
        // Selecting everything makes the typed text replace the old topic instead of adding to it.
        // The keys go in one by one, as a user's would.
        topic()->selectAll();
        QTest::keyClicks(topic(), text);
    }

    DesignEnvironment design;
    std::int64_t skillCount = 0;
    std::unique_ptr<NewBoardComposeView> view;
};

TEST_F(NewBoardComposeViewTest, TheSendSquareAndReturnFollowWhatCanBeSent) {
    makeView();
    EXPECT_TRUE(topic()->hasFocus());  // the field takes the focus when the view shows
    EXPECT_TRUE(send()->isVisible());
    EXPECT_FALSE(send()->isEnabled());
    EXPECT_FALSE(stopButton()->isVisible());

    typeTopic("   ");
    QTest::keyClick(topic(), Qt::Key_Return);  // blank: nothing happens
    EXPECT_FALSE(send()->isEnabled());
    EXPECT_FALSE(model->isGenerating());

    // The reply breaks off inside the JSON, which keeps the generation running while the buttons
    // are checked.
    service.enqueueStream(heldStream("{\"explanation\":"));
    typeTopic("Tides");
    EXPECT_EQ(model->topic(), "Tides");
    EXPECT_TRUE(send()->isEnabled());
    QTest::keyClick(topic(), Qt::Key_Return);
    EXPECT_TRUE(model->isGenerating());
    EXPECT_FALSE(send()->isVisible());
    EXPECT_TRUE(stopButton()->isVisible());
    EXPECT_EQ(stopButton()->accessibleName(), QStringLiteral("Stop"));
    // Generating: the field stays editable, Return does nothing.
    EXPECT_FALSE(topic()->isReadOnly());
    QTest::keyClick(topic(), Qt::Key_Return);
    // The request reaches the service some time after Return, so its arrival is waited for before
    // stopping.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount() == 1; }, 5000));

    QTest::mouseClick(stopButton(), Qt::LeftButton);
    EXPECT_FALSE(model->isGenerating());
    EXPECT_TRUE(send()->isVisible());
    EXPECT_TRUE(send()->isEnabled());
    EXPECT_EQ(send()->accessibleName(), QStringLiteral("Create board"));
    settle(pool);
    // Still one after everything has settled: the second Return, pressed while generating, sent
    // nothing.
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(NewBoardComposeViewTest, TheSubmitPassesTheViewsBoardIdentifier) {
    // The first round gives the view an identifier and the second gives none. Both share one
    // model, so created is emptied to let each round expect exactly one entry.
    for (const std::optional<Uuid> id : {std::optional<Uuid>(Uuid::random()), std::optional<Uuid>()}) {
        created.clear();
        makeView(id);
        service.enqueueStream(streamedText(conceptReply("Text", numberedChildren(2))));
        typeTopic("Tides");
        // The spy has to exist before the click, or an early signal would be missed.
        QSignalSpy finished(model.get(), &NewBoardViewModel::creationFinished);
        QTest::mouseClick(send(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
        ASSERT_EQ(created.size(), 1u);
        // Without a given identifier there is no known value to compare, so only the number of
        // boards is checked.
        if (id) {
            EXPECT_EQ(created[0], *id);
        }
        EXPECT_EQ(topic()->toPlainText(), QString());  // the model emptied it
    }
}

TEST_F(NewBoardComposeViewTest, TheSkillsToggleShowsWithInstalledSkillsAndNamesItsState) {
    makeView();
    EXPECT_FALSE(skillsToggle()->isVisible());  // nothing installed
    EXPECT_FALSE(find<QWidget>("new-board-skill-chooser")->isVisible());

    skillCount = 4;
    view->hide();
    view->show();  // coming on screen counts the skills again
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->skillsInstalled(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(skillsToggle()->isVisible());
    EXPECT_EQ(skillsToggle()->text(), QStringLiteral("Skills"));
    EXPECT_EQ(skillsToggle()->accessibleName(), QStringLiteral("Show skills"));

    // Set on the model directly, the three skills must show in the label at once. Closed, the
    // toggle displays the count; open, it displays an arrow instead.
    model->setSkills({Skill{"a", "", std::nullopt, ""}, Skill{"b", "", std::nullopt, ""},
                      Skill{"c", "", std::nullopt, ""}});
    EXPECT_EQ(skillsToggle()->text(), QStringLiteral("Skills (3)"));
    QTest::mouseClick(skillsToggle(), Qt::LeftButton);
    EXPECT_EQ(skillsToggle()->text(), QStringLiteral("Skills \u25B4"));
    EXPECT_EQ(skillsToggle()->accessibleName(), QStringLiteral("Hide skills"));
    auto* chooser = find<SkillAutocomplete>("new-board-skill-chooser");
    EXPECT_TRUE(chooser->isVisible());
    // Stops the test here if there are fewer than three buttons, since the next step indexes the
    // second.
    ASSERT_EQ(chooser->chipRemoveButtons().size(), 3u);
    chooser->chipRemoveButtons()[1]->click();  // the chooser edits the model's skills
    ASSERT_EQ(model->skills().size(), 2u);
    // Removing index 1 takes out "b" and leaves "a" and "c", so "c" moves up to index 1.
    EXPECT_EQ(model->skills()[1].name, "c");

    // Skills gone from the folder hide the toggle and the open chooser alike.
    skillCount = 0;
    model->refreshSkillsInstalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->skillsInstalled(); }, 5000));
    EXPECT_FALSE(skillsToggle()->isVisible());
    EXPECT_FALSE(chooser->isVisible());
}

TEST_F(NewBoardComposeViewTest, TheErrorStaysWhileTypingAndDictationReplacesTheTopic) {
    std::function<void(const QString&)> transcribe;
    makeView(std::nullopt, [&](QWidget* parent, std::function<void(const QString&)> onTranscription) {
        // Keeps the view's callback so that the test can play the part of the dictation. The
        // factory has to run while the view is being built, as the check after makeView expects.
        transcribe = std::move(onTranscription);
        auto* button = new QPushButton(QStringLiteral("Mic"), parent);
        button->setObjectName(QStringLiteral("voice-input-button"));
        return button;
    });
    ASSERT_TRUE(transcribe);
    find<QWidget>("voice-input-button");

    // A single sub-concept is too few for a board, so a well-formed reply still ends in an error.
    service.enqueueStream(streamedText(conceptReply("Text", {{"Only"}})));
    typeTopic("Volcanoes");
    QSignalSpy finished(model.get(), &NewBoardViewModel::creationFinished);
    QTest::keyClick(topic(), Qt::Key_Return);
    // creationFinished is emitted for a failed creation too, so it marks the end in both cases.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
    auto* banner = find<ErrorBanner>("error-banner");
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->message(),
              QStringLiteral("The AI didn't generate enough sub-concepts. Please try again."));
    EXPECT_TRUE(find<QWidget>("new-board-error")->isVisible());

    // Typed without selecting first, so this edits the existing topic; the error must survive
    // that.
    QTest::keyClicks(topic(), " and lava");
    EXPECT_TRUE(find<QWidget>("new-board-error")->isVisible());

    // Each transcription carries the whole text so far. The second must replace the first;
    // appending would give "PlatePlate tectonics".
    transcribe(QStringLiteral("Plate"));
    transcribe(QStringLiteral("Plate tectonics"));
    EXPECT_EQ(model->topic(), "Plate tectonics");
    EXPECT_EQ(topic()->toPlainText(), QStringLiteral("Plate tectonics"));
}

TEST_F(NewBoardComposeViewTest, TheFieldGrowsToFourLinesAndTheChipsFlipTheModel) {
    makeView();
    const int oneLine = topic()->height();
    topic()->setPlainText(QStringLiteral("one\ntwo"));
    // Lets pending layout work run before the height is read.
    QCoreApplication::processEvents();
    EXPECT_GT(topic()->height(), oneLine);
    topic()->setPlainText(QStringLiteral("1\n2\n3\n4"));
    QCoreApplication::processEvents();
    const int fourLines = topic()->height();
    // Seven lines must be no taller than four, which shows that growth stops there.
    topic()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    QCoreApplication::processEvents();
    EXPECT_EQ(topic()->height(), fourLines);

    auto* video = find<QAbstractButton>("media-toggle-video");
    auto* audio = find<QAbstractButton>("media-toggle-audio");
    QTest::mouseClick(video, Qt::LeftButton);
    EXPECT_TRUE(model->includeVideo());
    // Two clicks turn audio on and off again, so the model ends at false. The setter afterwards
    // tests the opposite direction, from model to chip.
    QTest::mouseClick(audio, Qt::LeftButton);
    QTest::mouseClick(audio, Qt::LeftButton);
    EXPECT_FALSE(model->includeAudio());
    model->setIncludeAudio(true);
    EXPECT_TRUE(audio->isChecked());
}

TEST_F(NewBoardComposeViewTest, Pictures) {
    skillCount = 2;
    makeView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->skillsInstalled(); }, 5000));
    QCoreApplication::processEvents();
    grabInBothAppearances(design, view.get(), "new-board-empty");

    typeTopic("Distributed systems");
    model->setIncludeVideo(true);
    model->setSkills({Skill{"concise-tone", "", std::nullopt, ""}});
    QCoreApplication::processEvents();
    grabInBothAppearances(design, view.get(), "new-board-typing");
    // Enlarged for one picture only, then set back to 1.0 so the later ones use the normal text
    // size.
    design.accessibility().setTextScale(1.5);
    QCoreApplication::processEvents();
    grabInBothAppearances(design, view.get(), "new-board-typing-large-text");
    design.accessibility().setTextScale(1.0);
    QCoreApplication::processEvents();

    service.enqueueStream(heldStream("{\"explanation\":"));
    QTest::keyClick(topic(), Qt::Key_Return);
    // The held answer must be taken before the stop: one left queued would answer the next request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount() == 1; }, 10000));
    QCoreApplication::processEvents();
    grabInBothAppearances(design, view.get(), "new-board-generating");
    model->stop();
    settle(pool);

    service.enqueueStream(failure(429));
    // A single attempt lets the one queued failure end the creation, with no retry asking for
    // another reply.
    runner.retryStrategy.maxAttempts = 1;
    // Called explicitly because makeView would otherwise reuse the existing model, along with the
    // topic and skills set above.
    makeModel();
    makeView();
    typeTopic("Distributed systems");
    QSignalSpy finished(model.get(), &NewBoardViewModel::creationFinished);
    QTest::keyClick(topic(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    grabInBothAppearances(design, view.get(), "new-board-error");
}

}  // namespace
