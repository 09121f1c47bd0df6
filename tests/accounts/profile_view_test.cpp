// The profile window's content, offscreen, over the real account manager, profile holder and
// client against the fake backend: what shows signed in and out, the display name, saving the
// local fields, the about-me editor's limit and its save to the backend, log-out and deletion.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "accounts/accounts_fixture.h"
#include "data/backend/account_endpoints.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/viewmodels/accounts/profile_view_model.h"
#include "presentation/views/accounts/profile_view.h"
#include "presentation/views/settings/settings_form.h"
#include "shared/text.h"
#include "support/gate.h"
#include "support/png_grab.h"
#include "support/task_waits.h"
#include "support/view_fakes.h"

namespace kelvra::test {
namespace {

// Repeats the UTF-8 text n times. The result has n user-perceived characters only if the argument
// is exactly one of them; its length in bytes or code points can be far greater.
std::string graphemes(const std::string& one, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += one;
    return out;
}

class ProfileViewTest : public AccountsTest {
protected:
    // The appearance variable is set before the design environment is built, so it is already in
    // place when that object is constructed; this is also why design is a pointer filled here and
    // not a plain member. Ann's account exists on the backend for every test, but nobody is signed
    // in until a test calls login.
    ProfileViewTest() {
        ::setenv("KELVRA_APPEARANCE", "light", 1);
        design = std::make_unique<DesignEnvironment>();
        addAccount("ann@x.io", "Ann", "Lee", "Rocks and rivers.");
    }
    // The window goes first, while the design environment and the confirmations its view refers to
    // are still alive; members are destroyed only after this body. If the window has already
    // closed and deleted itself, the pointer is null and the delete does nothing.
    ~ProfileViewTest() override { delete window.data(); }

    // Builds a new window over the fixture's current state, so a test logs in or sets the text
    // scale before calling it. To open a second time, delete the old window first, since this
    // overwrites the only pointers to it.
    void open() {
        window = new QWidget;
        // A closed window deletes itself and the QPointer turns null, which is how the deletion
        // test sees that it closed.
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        model = new ProfileViewModel(
            ProfileViewModel::Dependencies{.profiles = *profiles,
                                           .accounts = *auth,
                                           .accountAPI = std::make_shared<AccountEndpoints>(client),
                                           .pool = &pool});
        view = new ProfileView(*design, *model, confirmations, window);
        // The view takes the model by reference, so the model is made first and then becomes the
        // view's child. Deleting the window thus takes both along; the plain pointers model and
        // view must not be used after that.
        model->setParent(view);
        layout->addWidget(view);
        window->resize(480, 520);
        window->show();
    }

    template <class T = QWidget>
    T* find(const char* name) const {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // Asks whether the widget would show if the view did, so the state of the window doesn't
    // matter. A name that isn't found also counts as not shown, so a renamed widget would still
    // satisfy an EXPECT_FALSE.
    bool shown(const char* name) const {
        QWidget* w = find(name);
        return w && w->isVisibleTo(view);
    }
    QString label(const char* name) const { return find<QLabel>(name)->text(); }
    bool textShown(const QString& text) const {
        for (auto* label : view->findChildren<QLabel*>())
            if (label->isVisibleTo(view) && label->text() == text) return true;
        return false;
    }
    // Sends key events instead of setting the text, so the field's own rules, such as being
    // read-only, apply as they do for a user. With everything selected, the first key replaces the
    // old text.
    void type(const char* name, const QString& text) {
        auto* edit = find<QLineEdit>(name);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // QAbstractButton::click does nothing on a disabled button, so the state is asserted first. A
    // failed assertion leaves only this helper; the calling test goes on.
    void click(const char* name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }

    std::unique_ptr<DesignEnvironment> design;
    FakeConfirmations confirmations;
    // Turns null by itself when the window is destroyed, whoever destroys it; tests read it to
    // tell an open window from a closed one.
    QPointer<QWidget> window;
    ProfileViewModel* model = nullptr;
    ProfileView* view = nullptr;
};

TEST_F(ProfileViewTest, SignedOutWithoutAProfile) {
    open();
    EXPECT_EQ(view->objectName(), "profile-view");
    for (const char* name : {"profile-first-name", "profile-surname", "profile-email"})
        EXPECT_TRUE(find<QLineEdit>(name)->text().isEmpty()) << name;
    EXPECT_EQ(label("profile-display-name"), "Your profile");
    EXPECT_FALSE(shown("profile-stored-email"));
    EXPECT_EQ(model->initials(), "?");
    EXPECT_FALSE(shown("profile-about"));
    EXPECT_FALSE(shown("profile-logout"));
    EXPECT_TRUE(shown("profile-save"));
    EXPECT_TRUE(shown("profile-delete"));
    EXPECT_FALSE(find<QAbstractButton>("profile-save")->isEnabled());
    // Typing a name shows it at once.
    type("profile-surname", "  Okafor ");
    // The blanks around the surname are trimmed, and the missing first name leaves no gap in front
    // of it.
    EXPECT_EQ(label("profile-display-name"), "Okafor");
    // Without a profile nothing could be kept: "Save changes" is never offered.
    type("profile-first-name", "Ben");
    type("profile-email", "ben@x.io");
    EXPECT_FALSE(find<QAbstractButton>("profile-save")->isEnabled());
    EXPECT_FALSE(shown("profile-saved"));
    EXPECT_FALSE(profiles->profile());
    // One picture for each appearance, hence two paths.
    EXPECT_EQ(grabInBothAppearances(*design, window, QStringLiteral("profile-signed-out")).paths.size(), 2u);
}

TEST_F(ProfileViewTest, SignedInFillsTheFieldsAndShowsAboutMe) {
    // Login gives back null when it succeeds. It comes before open, so the view has to fill itself
    // from a profile that is already there, without waiting for a change signal.
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    EXPECT_EQ(find<QLineEdit>("profile-first-name")->text(), "Ann");
    EXPECT_EQ(find<QLineEdit>("profile-surname")->text(), "Lee");
    EXPECT_EQ(find<QLineEdit>("profile-email")->text(), "ann@x.io");
    EXPECT_EQ(label("profile-display-name"), "Ann Lee");
    EXPECT_EQ(label("profile-stored-email"), "ann@x.io");
    EXPECT_EQ(model->initials(), "AL");
    EXPECT_EQ(find<QPlainTextEdit>("profile-about")->toPlainText(), "Rocks and rivers.");
    // "Rocks and rivers." has 17 characters, counting the two blanks and the full stop.
    EXPECT_EQ(label("profile-about-counter"), "17 / 200");
    EXPECT_TRUE(shown("profile-logout"));
    EXPECT_FALSE(find<QAbstractButton>("profile-about-save")->isEnabled()) << "unchanged";
    EXPECT_EQ(grabInBothAppearances(*design, window, QStringLiteral("profile-signed-in")).paths.size(), 2u);
}

TEST_F(ProfileViewTest, DisplayNameFallbacks) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    struct Row {
        const char* name;
        const char* first;
        const char* surname;
        const char* shown;
    };
    // With a profile and nothing typed, the profile's own names stand untrimmed.
    const Row rows[] = {
        {"both typed", " Ben ", " Okafor ", "Ben Okafor"},
        {"first only", "Ben", "   ", "Ben"},
        {"nothing typed", "  ", "", "Ann Lee"},
    };
    for (const Row& row : rows) {
        model->setFirstName(row.first);
        model->setSurname(row.surname);
        EXPECT_EQ(model->displayName(), row.shown) << row.name;
    }
    profiles->assignProfile(UserProfile{Uuid::random(), " Zed", "", "z@x.io", false, {}});
    // The new profile has another id and so refills the fields with its own names; they are
    // emptied again to reach the fallback.
    model->setFirstName("");
    model->setSurname("");
    // The fallback is first name, blank, surname with nothing trimmed: " Zed" and an empty surname
    // leave a blank at each end.
    EXPECT_EQ(model->displayName(), " Zed ");
}

TEST_F(ProfileViewTest, SaveChangesEnablementAndTrimming) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    struct Row {
        const char* name;
        const char* first;
        bool enabled;
    };
    const Row rows[] = {
        {"blank first name", "   ", false},
        {"empty surname is fine", "Ann", true},
    };
    type("profile-surname", "");
    for (const Row& row : rows) {
        type("profile-first-name", QString::fromUtf8(row.first));
        EXPECT_EQ(find<QAbstractButton>("profile-save")->isEnabled(), row.enabled) << row.name;
    }
    // The address is the account's own: it cannot be typed over here, and the window says so.
    auto* email = find<QLineEdit>("profile-email");
    EXPECT_TRUE(email->isReadOnly());
    // The keys reach the field but change nothing. Read-only holds back user input alone, so
    // setting the text from code would not test it.
    type("profile-email", "annie@x.io");
    EXPECT_EQ(email->text(), "ann@x.io");
    EXPECT_TRUE(
        textShown("Your email address belongs to your account on the server and can't be changed here."));

    type("profile-first-name", " Annie ");
    type("profile-surname", " Lee-Park ");
    // Not shown before the click, so the "Saved" checked further down belongs to this save.
    EXPECT_FALSE(shown("profile-saved"));
    click("profile-save");
    ASSERT_TRUE(profiles->profile());
    // The names are trimmed on their way into the profile, since the manager itself would have
    // kept the blanks.
    EXPECT_EQ(profiles->profile()->firstName, "Annie");
    EXPECT_EQ(profiles->profile()->surname, "Lee-Park");
    EXPECT_EQ(profiles->profile()->email, "ann@x.io");
    EXPECT_EQ(find<QLineEdit>("profile-first-name")->text(), " Annie ") << "the field keeps what was typed";
    EXPECT_EQ(label("profile-display-name"), "Annie Lee-Park");
    EXPECT_TRUE(shown("profile-saved"));
    EXPECT_EQ(auth->accounts().front().firstName, "Ann") << "the account list is not changed";
    EXPECT_TRUE(backend.requests("PATCH", "/api/me/profile").empty()) << "nothing sent";

    // What "Saved" said holds: the next restore keeps the names, and the fields show them.
    run([&](auto done) { auth->restoreSession(done); });
    ASSERT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(profiles->profile()->firstName, "Annie");
    // The field held " Annie " until now; the restore has refilled it from the profile, without
    // the blanks.
    EXPECT_EQ(find<QLineEdit>("profile-first-name")->text(), "Annie");
    EXPECT_EQ(find<QLineEdit>("profile-surname")->text(), "Lee-Park");
}

TEST_F(ProfileViewTest, AboutMeKeepsTwoHundredCharactersWhenTyped) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    auto* editor = find<QPlainTextEdit>("profile-about");
    // 250 user-perceived characters, each of several code points.
    editor->setPlainText(
        QString::fromStdString(graphemes("👩🏽‍🔬", 130) + graphemes("e\u0301", 120)));
    // 130 emoji and 120 accented letters make 250, and the last 50 are cut: all 130 emoji stay and
    // 70 letters are left. The limit counts user-perceived characters, so the cut falls between
    // two of them and never parts a letter from its accent.
    EXPECT_EQ(model->aboutLength(), 200u);
    EXPECT_EQ(text::graphemeCount(editor->toPlainText().toStdString()), 200u);
    EXPECT_EQ(editor->toPlainText().toStdString(),
              graphemes("👩🏽‍🔬", 130) + graphemes("e\u0301", 70));
    EXPECT_EQ(label("profile-about-counter"), "200 / 200");
    // The warning colour starts at the limit itself, at 200 of 200, not only beyond it.
    EXPECT_EQ(find<ToneLabel>("profile-about-counter")->tone(), &SVTheme::errorRed);
    editor->setPlainText("short");
    EXPECT_EQ(find<ToneLabel>("profile-about-counter")->tone(), &SVTheme::textTertiary);
}

// The limit applies to edits. A longer text that comes from the backend is neither cut on loading
// nor hidden, and the counter simply runs past its maximum.
TEST_F(ProfileViewTest, ALongAboutFromTheBackendIsShownWhole) {
    addAccount("long@x.io", "Lo", "Ng", graphemes("ö", 300));
    ASSERT_EQ(login("long@x.io"), nullptr);
    open();
    EXPECT_EQ(model->aboutLength(), 300u);
    // QString counts UTF-16 units; each "ö" here is a single one, so 300 units mean 300
    // characters.
    EXPECT_EQ(find<QPlainTextEdit>("profile-about")->toPlainText().size(), 300);
    EXPECT_EQ(label("profile-about-counter"), "300 / 200");
    EXPECT_EQ(find<ToneLabel>("profile-about-counter")->tone(), &SVTheme::errorRed);
}

TEST_F(ProfileViewTest, SaveAboutSendsTheTrimmedTextAndShowsWhatWasStored) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    auto* editor = find<QPlainTextEdit>("profile-about");
    auto* save = find<QAbstractButton>("profile-about-save");
    editor->setPlainText("Rocks and rivers. ");
    // The button compares the text as typed with the stored one, while trimming happens only on
    // sending. A lone trailing blank therefore enables a save whose text equals the old one.
    EXPECT_TRUE(save->isEnabled()) << "one trailing blank differs";

    // The answer is held back so that the saving state can be looked at, and its text differs from
    // the one sent, so the later checks can tell which of the two is shown.
    backend.script("PATCH", "/api/me/profile", Answer::json(200, R"({"about":"Rocks (moderated)."})").held());
    save->click();
    EXPECT_TRUE(shown("profile-about-spinner"));
    EXPECT_FALSE(save->isEnabled()) << "one save at a time";
    // The click returns before the request has arrived, so its body can be read only after this
    // wait.
    ASSERT_TRUE(backend.waitForHeld(1));
    const auto sent = backend.requests("PATCH", "/api/me/profile");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Json::parse(sent[0].body)["about"], "Rocks and rivers.");
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->aboutSaving(); }, 10000));
    EXPECT_EQ(profiles->about(), "Rocks (moderated).");
    EXPECT_EQ(editor->toPlainText(), "Rocks (moderated).");
    EXPECT_TRUE(shown("profile-about-saved"));
    EXPECT_FALSE(shown("profile-about-spinner"));
    // The editor and the stored text are equal again, so there is nothing to save.
    EXPECT_FALSE(save->isEnabled());

    // A failure shows the one text and changes nothing stored.
    editor->setPlainText("New words");
    backend.script("PATCH", "/api/me/profile", Answer::error(500, "<b>boom</b>"));
    save->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->aboutSaving(); }, 10000));
    // The backend's own message is left out; the user sees one fixed line whatever the body said.
    EXPECT_EQ(label("profile-about-error"), "Couldn't save — check your connection and try again.");
    EXPECT_TRUE(shown("profile-about-error"));
    EXPECT_FALSE(shown("profile-about-saved"));
    EXPECT_EQ(profiles->about(), "Rocks (moderated).");
    // The typed text stays in the editor, so the user can try again without writing it anew.
    EXPECT_EQ(editor->toPlainText(), "New words");
}

// What became of an about-me save belongs to the account it was made for: another account
// becoming active starts without its "Saved" or its failure line, while the same account's profile
// set again (a restored session) keeps them.
TEST_F(ProfileViewTest, AnotherAccountStartsWithoutThePreviousAboutOutcome) {
    addAccount("ben@x.io", "Ben", "Okafor", "Bridges.");
    // Both accounts log in once, Ann last, so both are known, Ann is active, and switchAccount can
    // later go either way.
    ASSERT_EQ(login("ben@x.io"), nullptr);
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    auto* editor = find<QPlainTextEdit>("profile-about");
    auto* save = find<QAbstractButton>("profile-about-save");
    struct Row {
        const char* name;
        std::optional<Answer> answer;  // none: the backend stores the text
        const char* outcome;
        const char* other;
        QString otherName;
    };
    // The rows build on each other: the first saves as Ann and ends on Ben, so the second fails as
    // Ben and goes back to Ann.
    const Row rows[] = {
        {"saved", std::nullopt, "profile-about-saved", "ben@x.io", "Ben Okafor"},
        {"failed", Answer::error(500, "boom"), "profile-about-error", "ann@x.io", "Ann Lee"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Differs from what either account has stored at that point, which the click needs: on a
        // disabled button it would do nothing.
        editor->setPlainText("Something new");
        if (row.answer) backend.script("PATCH", "/api/me/profile", *row.answer);
        save->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->aboutSaving(); }, 10000));
        ASSERT_TRUE(shown(row.outcome));
        // The restore sets the same account's profile again, which must not be taken for a change
        // of account.
        run([&](auto done) { auth->restoreSession(done); });
        EXPECT_TRUE(shown(row.outcome)) << "the same account again";

        run([&](auto done) { auth->switchAccount(row.other, done); });
        ASSERT_EQ(label("profile-display-name"), row.otherName);
        EXPECT_FALSE(shown("profile-about-saved"));
        EXPECT_FALSE(shown("profile-about-error"));
        EXPECT_FALSE(save->isEnabled()) << "nothing typed for this account yet";
    }
}

// An about-me save still under way when another account becomes active goes to the account it was
// sent for: its answer neither puts that text in the new account's profile nor says "Saved" there.
TEST_F(ProfileViewTest, ASaveUnderWayWhenTheAccountChangesStaysWithItsAccount) {
    addAccount("ben@x.io", "Ben", "Okafor", "Bridges.");
    ASSERT_EQ(login("ben@x.io"), nullptr);
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    find<QPlainTextEdit>("profile-about")->setPlainText("Ann's new words");
    // Holds the request open until release, so the account can change between sending and
    // answering. Unlike a scripted reply, it still lets the backend store the text, which the last
    // check reads.
    backend.script("PATCH", "/api/me/profile", Answer::stalled());
    click("profile-about-save");
    ASSERT_TRUE(backend.waitForHeld(1));
    run([&](auto done) { auth->switchAccount("ben@x.io", done); });
    ASSERT_EQ(label("profile-display-name"), "Ben Okafor");
    backend.release();
    // The old save runs on to its end, and its answer is delivered while Ben's profile is shown.
    settle(pool);
    // Ben's own text is still in the editor and the model: the late answer has not written Ann's
    // words over it.
    EXPECT_EQ(find<QPlainTextEdit>("profile-about")->toPlainText(), "Bridges.");
    EXPECT_EQ(model->about(), "Bridges.");
    EXPECT_FALSE(shown("profile-about-saved"));
    EXPECT_FALSE(shown("profile-about-error"));
    EXPECT_EQ(backend.account("ann@x.io")->about, std::optional<std::string>("Ann's new words"))
        << "the text went to the account it was written for";
}

// An about-me save still under way when another account becomes active leaves the new account
// idle, with its own Save About offered; the old answer, coming while the new account's own save
// runs, neither ends that save nor says anything there.
TEST_F(ProfileViewTest, TheNextAccountStartsIdleWhileTheLastOnesSaveRuns) {
    addAccount("ben@x.io", "Ben", "Okafor", "Bridges.");
    ASSERT_EQ(login("ben@x.io"), nullptr);
    ASSERT_EQ(login("ann@x.io"), nullptr);
    // Each account's save answers when the test lets it (or fails after a while, never hangs).
    Gate annAnswer, benAnswer;
    // Picks the gate by the account that sent the request, so both saves can be under way at once
    // and be answered in the order the test chooses.
    backend.addRoute("PATCH", "/api/me/profile",
                     [&](const HttpRequest& r, const std::optional<std::string>& email) {
                         (email == std::optional<std::string>("ann@x.io") ? annAnswer : benAnswer).pass({});
                         // Returns the text it was sent, so each account's result can be told
                         // apart by its words.
                         return Answer::json(200, Json{{"about", Json::parse(r.body)["about"]}}.dump());
                     });
    open();
    auto* editor = find<QPlainTextEdit>("profile-about");
    auto* save = find<QAbstractButton>("profile-about-save");
    editor->setPlainText("Ann's new words");
    click("profile-about-save");
    // Waits until Ann's request is inside the handler; switching earlier might change the account
    // before the save was really on its way.
    annAnswer.awaitEntered();
    ASSERT_TRUE(shown("profile-about-spinner"));

    run([&](auto done) { auth->switchAccount("ben@x.io", done); });
    ASSERT_EQ(label("profile-display-name"), "Ben Okafor");
    // Ann's request is still waiting at its gate, yet the model reports no saving: the flag speaks
    // for the account shown, not for the work in the pool.
    EXPECT_FALSE(model->aboutSaving());
    EXPECT_FALSE(shown("profile-about-spinner")) << "Ben's profile starts idle";
    editor->setPlainText("Ben's new words");
    ASSERT_TRUE(save->isEnabled()) << "Ben's own save is offered";
    save->click();
    // From here two pool threads are at work, one for each account, which the count below starts
    // from.
    benAnswer.awaitEntered();
    EXPECT_TRUE(shown("profile-about-spinner"));

    // Ann's answer comes while Ben's save runs. Ben's work holds a thread of the pool until its
    // gate opens, so one thread at work means Ann's is done and its answer was posted.
    annAnswer.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pool.activeThreadCount() == 1; }, 10000));
    // The thread count only shows that Ann's answer was posted. It has to be delivered to the
    // model before the checks, or they would pass without the answer ever having been handled.
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_TRUE(model->aboutSaving()) << "Ben's save goes on";
    EXPECT_TRUE(shown("profile-about-spinner"));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(shown("profile-about-saved"));
    EXPECT_EQ(editor->toPlainText(), "Ben's new words");

    benAnswer.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->aboutSaving(); }, 10000));
    EXPECT_TRUE(shown("profile-about-saved"));
    EXPECT_EQ(profiles->about(), "Ben's new words");
}

TEST_F(ProfileViewTest, LogOutKeepsTheWindowOpen) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    // The first click is declined: the question is asked and recorded, but the account stays
    // signed in.
    confirmations.answer = false;
    click("profile-logout");
    ASSERT_EQ(confirmations.requests.size(), 1u);
    EXPECT_EQ(confirmations.requests[0].title, "Log out?");
    EXPECT_EQ(confirmations.requests[0].message,
              "You'll be signed out and this account will be removed from this computer. You can log in "
              "again anytime.");
    EXPECT_TRUE(auth->isLoggedIn());
    confirmations.answer = true;
    click("profile-logout");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth->isLoggedIn(); }, 10000));
    // The QPointer would be null had the window closed, so this is checked before the window is
    // used.
    EXPECT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(shown("profile-about"));
    EXPECT_FALSE(shown("profile-logout"));
    EXPECT_EQ(find<QLineEdit>("profile-first-name")->text(), "Ann") << "the fields keep what they showed";
}

TEST_F(ProfileViewTest, AFailedDeletionKeepsTheWindowOpenWithItsReason) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    confirmations.answer = true;
    // Covers one request only: the second deletion below finds no scripted answer left and goes
    // through.
    backend.script("POST", "/api/delete", Answer::error(500, "Deletion is paused"));
    click("profile-delete");
    EXPECT_EQ(confirmations.requests.back().title, "Delete your account?");
    EXPECT_TRUE(confirmations.requests.back().message.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->deleting(); }, 10000));
    ASSERT_TRUE(window) << "closed after a refused deletion";
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(shown("profile-delete-error"));
    // The backend's reason is shown here, as part of the line, unlike a failed about-me save,
    // which shows a fixed text.
    EXPECT_TRUE(label("profile-delete-error").contains("Deletion is paused"))
        << label("profile-delete-error").toStdString();
    EXPECT_TRUE(auth->isLoggedIn());

    click("profile-delete");
    // The window is gone once the pointer turns null. The view and the model went with it, so the
    // remaining checks ask only the account manager and the backend.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window; }, 10000)) << "still open after the deletion";
    EXPECT_FALSE(auth->isLoggedIn());
    EXPECT_EQ(backend.requests("POST", "/api/delete").size(), 2u);
}

// At its default size, in large text too, everything can be scrolled to: no part of the page
// lies beyond what the scroll area lets the user reach.
TEST_F(ProfileViewTest, EverythingCanBeReachedAtItsSizeInLargeText) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        // Set before open, so the whole view is built and laid out at this scale.
        design->accessibility().setTextScale(scale);
        open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        auto* scroll = view->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        QWidget* page = scroll->widget();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QCoreApplication::processEvents();
            return page->width() > 0;
        }));
        for (const char* name : {"profile-save", "profile-logout", "profile-delete"}) {
            QWidget* control = find(name);
            ASSERT_TRUE(control) << name;
            // The control's rectangle in the page's own coordinates. All of it must lie inside,
            // since scrolling can reach no further than the page's edges.
            const QRect where(control->mapTo(page, QPoint(0, 0)), control->size());
            EXPECT_TRUE(page->rect().contains(where)) << name << " lies beyond the page";
        }
        int lowest = 0;
        // Finds the lowest bottom edge among the visible widgets at any depth, each mapped to the
        // page. A page shorter than that would cut off its last text even when scrolled to the
        // end.
        for (QWidget* child : page->findChildren<QWidget*>())
            if (child->isVisibleTo(page))
                lowest = std::max(lowest, child->mapTo(page, QPoint(0, child->height())).y());
        EXPECT_LE(lowest, page->height()) << "the page ends before its last text";
        EXPECT_LE(page->width(), scroll->viewport()->width()) << "nothing is cut at the side";
        // Clears the way for the next round's open and leaves the pointer null, so the destructor
        // has nothing to delete twice.
        delete window.data();
    }
}

// At the size the view asks for (the window opens at it, as far as the screen has room) the whole
// form shows without scrolling, "Save changes" and "Delete Account…" included, signed in or out
// and in large text too.
TEST_F(ProfileViewTest, TheWholeFormShowsAtItsOwnSize) {
    // Signed out has to come first: the login lasts for the rest of the test.
    for (const bool signedIn : {false, true}) {
        if (signedIn) {
            ASSERT_EQ(login("ann@x.io"), nullptr);
        }
        for (double scale : {1.0, 1.5}) {
            SCOPED_TRACE(std::string(signedIn ? "signed in" : "signed out") + ", scale " +
                         std::to_string(scale));
            design->accessibility().setTextScale(scale);
            open();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            // Read only once the window is exposed, so the hint reflects the current text scale
            // and sign-in state.
            const QSize wanted = view->sizeHint();
            EXPECT_GE(wanted.width(), ProfileView::kDefaultWidth);
            window->resize(wanted);
            auto* scroll = view->findChild<QScrollArea*>();
            ASSERT_TRUE(QTest::qWaitFor([&] {
                QCoreApplication::processEvents();
                // The layout has no margins, so the view ends up exactly as large as the window;
                // until both sizes match, the scroll bar may still show the old layout.
                return scroll->widget()->width() > 0 && view->size() == wanted;
            }));
            // A maximum of 0 means that the page fits the viewport and there is nothing to scroll.
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "the form scrolls";
            for (const char* name : {"profile-save", "profile-delete"}) {
                QWidget* control = find(name);
                ASSERT_TRUE(control) << name;
                // Measured against the viewport and not the page, as the reaching test does: here
                // the control must be in sight without any scrolling.
                const QRect where(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
                EXPECT_TRUE(scroll->viewport()->rect().contains(where)) << name << " is out of view";
            }
            // The name carries the state and the scale, as in "profile-whole-form-signed-in-1.5",
            // so the rounds don't share one name.
            grabInBothAppearances(*design, window,
                                  QStringLiteral("profile-whole-form-%1-%2")
                                      .arg(signedIn ? "signed-in" : "signed-out")
                                      .arg(scale));
            delete window.data();
        }
    }
}

TEST_F(ProfileViewTest, AnotherProfileOrAboutTextRefillsTheFields) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    type("profile-first-name", "Typed");
    // The same profile stored again (same id) leaves what was typed.
    profiles->update("Ann", "Lee", "ann@x.io");
    EXPECT_EQ(find<QLineEdit>("profile-first-name")->text(), "Typed");
    // A new about text refills.
    profiles->setAbout("Fresh");
    EXPECT_EQ(find<QPlainTextEdit>("profile-about")->toPlainText(), "Fresh");
    // A new about text refills the whole form and not just the editor, so the unsaved "Typed" is
    // lost.
    EXPECT_EQ(find<QLineEdit>("profile-first-name")->text(), "Ann");
    // Another account's profile refills.
    addAccount("ben@x.io", "Ben", "Okafor");
    ASSERT_EQ(login("ben@x.io"), nullptr);
    // Ben's profile has another id, so the fields follow it, though the window was opened for Ann.
    EXPECT_EQ(find<QLineEdit>("profile-first-name")->text(), "Ben");
    EXPECT_EQ(label("profile-display-name"), "Ben Okafor");
}

}  // namespace
}  // namespace kelvra::test
