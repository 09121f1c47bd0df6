// The log-in sheet, offscreen, over the real account manager and client against the fake backend:
// when it may send, what each failure reads, the password reset, what reaches the backend, the
// busy state, a log-in that finishes after "Cancel", its looks, and the backdrop's geometry.

#include <QAccessible>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "accounts/accounts_fixture.h"
#include "data/backend/account_endpoints.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/text_link_button.h"
#include "presentation/viewmodels/accounts/registration_view_model.h"
#include "presentation/views/accounts/login_sheet.h"
#include "presentation/views/accounts/waving_gradient_background.h"
#include "support/fake_http_server.h"
#include "support/paint_recorder.h"
#include "support/png_grab.h"

namespace kelvra::test {
namespace {

// The blanks at both ends matter: the log-in body is compared with this whole string, so trimming
// the password anywhere on its way to the backend would show.
constexpr const char* kAnnPassword = " pw with blanks ";

// Each test gets a visible dialog with the sheet as its child, over the base fixture's manager,
// client and pool. Helpers find widgets by object name and read results from the labels, while the
// sheet's callbacks raise the counters here. The counters live in the fixture and not in the
// sheet, so a callback that arrives after the sheet is gone can still be counted.
class LoginSheetTest : public AccountsTest {
protected:
    LoginSheetTest() {
        FakeAccount ann;
        ann.email = kAnn;
        ann.password = kAnnPassword;
        backend.addAccount(ann);
        // This second account stays unconfirmed; it serves the failure row that expects the
        // request to confirm the e-mail address first.
        FakeAccount dee;
        dee.email = "dee@x.io";
        dee.password = "pw";
        dee.verified = false;
        backend.addAccount(dee);
        ::setenv("KELVRA_APPEARANCE", "light", 1);
        // Built only after the variable above is set, so the appearance is already in the
        // environment when the constructor runs. The colour checks compare with the theme of this
        // same object.
        design = std::make_unique<DesignEnvironment>();
        dialog = new QDialog;
        // Closing the dialog deletes it and the sheet inside it. That is why the dialog is held in
        // a QPointer, which turns null by itself, while the plain sheet pointer does not.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        // The dialog owns the sheet as its parent. No layout joins the two, so each gets its size
        // by hand.
        sheet = makeSheet(*auth, client, dialog);
        sheet->resize(640, 560);
        dialog->resize(640, 560);
        dialog->show();
    }
    ~LoginSheetTest() override {
        // A test may have closed the dialog already, and then the pointer is null. Otherwise the
        // dialog and its sheet go here, before the design environment they use, because members
        // are destroyed only after this body has run.
        if (dialog) delete dialog.data();
    }

    // The two ways to the backend are passed separately: log-ins go through the manager, password
    // resets through account endpoints built on the given client. A test can thus point either one
    // at another server. The manager is captured by reference, so it has to live as long as the
    // sheet can start a log-in.
    LoginSheet* makeSheet(AuthManager& manager, std::shared_ptr<BackendAPIClient> through, QWidget* parent) {
        return new LoginSheet(
            *design,
            LoginViewModel::Dependencies{
                .login =
                    [&manager](std::string email, std::string password, LoginViewModel::LoginDone done) {
                        manager.login(std::move(email), std::move(password), std::move(done));
                    },
                .accountAPI = std::make_shared<AccountEndpoints>(std::move(through)),
                .onComplete = [this] { ++completions; },
                .pool = &pool,
            },
            [this] { ++registrations; }, parent);
    }

    // Deleting a child widget takes it off its parent's list, so the dialog will not delete it a
    // second time. The explicit show is needed because a widget added to a parent that is already
    // visible stays hidden, and error() and note() report nothing for hidden labels.
    void replaceSheet(LoginSheet* replacement) {
        delete sheet;
        sheet = replacement;
        sheet->resize(640, 560);
        sheet->show();
    }

    template <class W = QWidget>
    W* find(const char* name) const {
        // The search goes through all descendants and yields null when no child has both this name
        // and this type.
        return sheet->findChild<W*>(QString::fromUtf8(name));
    }
    LoginSubmitButton* submit() const {
        // The button goes by one name in log-in mode and another in reset mode, so it is looked up
        // anew on each call and works in both.
        auto* button = find<LoginSubmitButton>("login-submit");
        return button ? button : find<LoginSubmitButton>("login-reset-submit");
    }
    void type(const char* field, const std::string& text) {
        auto* edit = find<QLineEdit>(field);
        // QLineEdit's setText would emit textChanged but not textEdited, so the old text is
        // removed and the new one inserted as an edit. With an empty string the field simply ends
        // up empty.
        edit->selectAll();
        edit->del();
        edit->insert(QString::fromStdString(text));  // as typing does: textEdited fires
    }
    QString error() const {
        // A hidden label counts as no error, whatever text it still holds. isVisible is also false
        // while a parent is hidden, so this works only with the dialog on screen.
        return find<QLabel>("login-error")->isVisible() ? find<QLabel>("login-error")->text() : "";
    }
    QString note() const {
        return find<QLabel>("login-status-note")->isVisible() ? find<QLabel>("login-status-note")->text()
                                                              : "";
    }
    void clickSubmitAndWait() {
        // The click is delivered before mouseClick returns, so a request it starts has made the
        // model busy by the time the wait begins. On a disabled button nothing is sent and the
        // wait ends at once: callers have to type input that may be sent first.
        QTest::mouseClick(submit(), Qt::LeftButton);
        // Waiting runs the event loop, which lets results from the pool reach the sheet. A failed
        // ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy(); }, 10000));
    }

    std::unique_ptr<DesignEnvironment> design;
    QPointer<QDialog> dialog;
    LoginSheet* sheet = nullptr;
    int completions = 0;
    int registrations = 0;
};

TEST(EmailRule, TrimmedAndShapedAroundTheLastAtSign) {
    struct Row {
        const char* address;
        bool valid;
    };
    const std::vector<Row> rows{
        {" a@b.co ", true}, {"a@b.co\n", true},      {"@b.co", false},   {"a@b.c", false}, {"a@.bco", false},
        {"a@bcde", false},  {"a@b@c.de", true},      {"a@c.de@", false}, {"", false},      {"a@é.üx", true},
        {"a@é.ü", false},   {"مثال@مثال.com", true}, {"a @b.co", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(RegistrationViewModel::isValid(row.address), row.valid) << row.address;
}

TEST_F(LoginSheetTest, TheButtonFollowsWhetherTheInputMaySendInBothModes) {
    struct Row {
        const char* name;
        std::string email, password;
        bool login, reset;
    };
    // The last two rows tell the modes apart: a blank or missing password stops a log-in but not a
    // reset, which needs the address alone.
    const std::vector<Row> rows{
        {"blanks around a good address", " a@b.co ", "pw", true, true},
        {"nothing before the at sign", "@b.co", "pw", false, false},
        {"three characters after it", "a@b.c", "pw", false, false},
        {"a dot right after it", "a@.bco", "pw", false, false},
        {"a password of blanks", "a@b.co", "   ", false, true},
        {"no password", "a@b.co", "", false, true},
    };
    const QColor accent = design->theme().accentBlue;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (auto mode : {LoginViewModel::Mode::login, LoginViewModel::Mode::resetPassword}) {
            sheet->model().switchMode(mode);
            type("login-email", row.email);
            // The password is typed in log-in mode only, since the reset mode hides that field.
            if (mode == LoginViewModel::Mode::login) type("login-password", row.password);
            const bool expected = mode == LoginViewModel::Mode::login ? row.login : row.reset;
            EXPECT_EQ(sheet->model().canSubmit(), expected);
            EXPECT_EQ(submit()->isEnabled(), expected);
            // QColor::rgb() leaves the alpha out, so this compares the hue alone. The next check
            // covers the alpha, which drops to 0.4 of the accent's own when the input may not be
            // sent.
            EXPECT_EQ(submit()->fillColor().rgb(), accent.rgb());
            EXPECT_NEAR(submit()->fillColor().alphaF(), expected ? accent.alphaF() : 0.4 * accent.alphaF(),
                        0.01);
        }
    }
}

TEST_F(LoginSheetTest, EachLoginFailureReadsAsOneLine) {
    struct Row {
        const char* name;
        std::optional<Answer> scripted;
        std::string email, password;
        std::string expected;
    };
    // A row without a scripted answer lets the fake backend judge the credentials by its accounts.
    // Where the server sends a text it is shown as it is, even a bare "x"; without one a fixed
    // line stands in. A 500 with an empty object must not read as a wrong password, and a body
    // that is not JSON has a line of its own.
    const std::vector<Row> rows{
        {"wrong password", std::nullopt, kAnn, "nope", "Invalid email or password."},
        {"rate limited with text", Answer::rateLimited("Slow down, please"), kAnn, kAnnPassword,
         "Slow down, please"},
        {"rate limited without text", Answer::rateLimited(), kAnn, kAnnPassword,
         "Too many attempts. Try again in a minute."},
        {"not confirmed", std::nullopt, "dee@x.io", "pw", "Please confirm your email before logging in."},
        {"server error with text", Answer::error(500, "x"), kAnn, kAnnPassword, "x"},
        {"server error without text: not a wrong password", Answer::json(500, "{}"), kAnn, kAnnPassword,
         "Something went wrong. Try again."},
        {"server error page", Answer::serverErrorPage(), kAnn, kAnnPassword,
         "Something went wrong. Try again."},
        {"an answer that is not JSON", Answer::notJson(), kAnn, kAnnPassword,
         "The server returned an unexpected response. Try again."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A scripted answer has to be used up by one request: the "not confirmed" row scripts
        // nothing and follows a rate-limited one, yet expects the backend's own verdict.
        if (row.scripted) backend.script("POST", "/api/auth/login", *row.scripted);
        type("login-email", row.email);
        type("login-password", row.password);
        clickSubmitAndWait();
        EXPECT_EQ(error().toStdString(), row.expected);
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(find<QLineEdit>("login-email")->text().toStdString(), row.email)
            << "failures keep the fields";
    }

    // A backend nobody answers at.
    ClosedPort closed;
    auto unreachableClient =
        std::make_shared<BackendAPIClient>(closed.baseUrl(), keys, std::make_shared<CurlBackendTransport>());
    // Tokens and sessions both go through the client of the closed port, so no part of this log-in
    // can reach the fake backend. The profiles and the pool are still the fixture's.
    AuthManager unreachable(
        AuthManager::Dependencies{.tokens = unreachableClient,
                                  .sessions = sessionsOver(unreachableClient, pool),
                                  .profileManager = *profiles,
                                  .accountList = std::make_shared<UserDefaultsAccountListStore>(),
                                  .pool = &pool});
    replaceSheet(makeSheet(unreachable, unreachableClient, dialog));
    type("login-email", kAnn);
    type("login-password", "pw");
    clickSubmitAndWait();
    EXPECT_EQ(error().toStdString(), "Couldn't reach the server. Check your connection and try again.");
}

TEST_F(LoginSheetTest, TheBackendSeesTheAddressTrimmedAndThePasswordAsTyped) {
    type("login-email", "  ann@x.io \n");
    type("login-password", kAnnPassword);
    clickSubmitAndWait();
    ASSERT_EQ(completions, 1);
    EXPECT_TRUE(auth->isLoggedIn());
    const auto sent = backend.requests("POST", "/api/auth/login");
    // This has to be an ASSERT, because the next line reads the first element.
    ASSERT_EQ(sent.size(), 1u);
    const auto body = *json::parse(sent[0].body);
    EXPECT_EQ(body["email"], "ann@x.io");
    EXPECT_EQ(body["password"], kAnnPassword);
}

TEST_F(LoginSheetTest, ThePasswordIsMaskedAndItsAccessibleValueHidden) {
    type("login-password", "hunter2-secret");
    auto* field = find<QLineEdit>("login-password");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field->displayText().contains(QStringLiteral("hunter2")));
    // Assistive tools read a field through this interface, so masking the characters on screen is
    // not enough: the value given here must not hold the typed text either.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->text(QAccessible::Value).contains(QStringLiteral("hunter2")));
}

TEST_F(LoginSheetTest, PasswordReset) {
    sheet->model().switchMode(LoginViewModel::Mode::resetPassword);
    // isVisibleTo asks whether the field would show if the sheet did, so the answer does not
    // depend on the dialog being on screen.
    EXPECT_FALSE(find<QWidget>("login-password")->isVisibleTo(sheet));

    type("login-email", "a@b.c");
    sheet->model().resetPassword();  // past the disabled button
    // The model checks the address itself and does not rely on the button: it sets the error at
    // once, never turns busy and sends nothing.
    EXPECT_EQ(error().toStdString(), "Enter a valid email address.");
    EXPECT_FALSE(sheet->model().isBusy());
    EXPECT_EQ(backend.requests("POST", "/api/auth/forgot-password").size(), 0u);

    struct Row {
        const char* name;
        std::optional<Answer> scripted;
        std::string error, note;
    };
    // Unlike a log-in, a reset does not show the text of a server error: "boom" gives way to the
    // fixed line. Only the rate limit's own text gets through.
    const std::vector<Row> rows{
        {"sent", std::nullopt, "", "Check your email for a password reset link."},
        {"server error", Answer::error(500, "boom"), "Couldn't reach the server. Try again.", ""},
        {"rate limited", Answer::rateLimited("Wait a bit"), "Wait a bit", ""},
        {"rate limited without text", Answer::rateLimited(), "Too many attempts. Try again in a minute.", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.scripted) backend.script("POST", "/api/auth/forgot-password", *row.scripted);
        type("login-email", " ann@x.io ");
        clickSubmitAndWait();
        EXPECT_EQ(error().toStdString(), row.error);
        // Both labels are checked in each row, so the note of the successful first row must be
        // gone by the time the second one fails.
        EXPECT_EQ(note().toStdString(), row.note);
        EXPECT_EQ(sheet->model().mode(), LoginViewModel::Mode::resetPassword);
    }
    EXPECT_EQ(json::parse(backend.requests("POST", "/api/auth/forgot-password").front().body)->at("email"),
              "ann@x.io");

    ClosedPort closed;
    // The manager stays the same here, because a reset goes through the account endpoints and so
    // only the client has to point at the closed port.
    replaceSheet(makeSheet(
        *auth,
        std::make_shared<BackendAPIClient>(closed.baseUrl(), keys, std::make_shared<CurlBackendTransport>()),
        dialog));
    sheet->model().switchMode(LoginViewModel::Mode::resetPassword);
    type("login-email", kAnn);
    clickSubmitAndWait();
    EXPECT_EQ(error().toStdString(), "Couldn't reach the server. Try again.");
}

TEST_F(LoginSheetTest, SwitchingModeClearsTheMessagesAndKeepsTheAddress) {
    type("login-email", kAnn);
    type("login-password", "nope");
    clickSubmitAndWait();
    ASSERT_FALSE(error().isEmpty());
    QTest::mouseClick(find<TextLinkButton>("login-forgot-password"), Qt::LeftButton);
    EXPECT_EQ(error(), "");
    EXPECT_EQ(find<QLineEdit>("login-email")->text().toStdString(), kAnn);
    EXPECT_NE(find<QWidget>("login-reset-submit"), nullptr);
    QTest::mouseClick(find<TextLinkButton>("login-back-to-login"), Qt::LeftButton);
    EXPECT_EQ(find<QLineEdit>("login-email")->text().toStdString(), kAnn);
    // The password field is hidden in reset mode but not emptied, so its text is back after the
    // round trip.
    EXPECT_EQ(find<QLineEdit>("login-password")->text().toStdString(), "nope");

    QTest::mouseClick(find<TextLinkButton>("login-go-register"), Qt::LeftButton);
    EXPECT_EQ(registrations, 1);
}

// The link pressed from the keyboard hides as the mode switches: the focus goes to the e-mail
// field, which the other mode asks for first, not on to whichever link follows.
TEST_F(LoginSheetTest, AModeSwitchFromTheKeyboardLeavesTheFocusInTheEmailField) {
    dialog->activateWindow();
    // A widget has the keyboard focus only while its window is active, so without this wait the
    // focus checks below could not hold.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    auto* email = find<QLineEdit>("login-email");
    // The order matters: the second link belongs to the reset mode, which the first pass switches
    // to.
    for (const char* link : {"login-forgot-password", "login-back-to-login"}) {
        SCOPED_TRACE(link);
        auto* button = find<TextLinkButton>(link);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_FALSE(button->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), email)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "none");
    }
}

// Switching to the reset mode makes the card shorter: the whole backdrop is painted again, so no
// shadow of the card's old place stays behind the new card.
TEST_F(LoginSheetTest, TheCardLeavesNoShadowOfItsOldPlaceBehind) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::processEvents();
    const QRect before = sheet->card()->geometry();
    PaintRecorder recorder(sheet);
    sheet->repaint();  // whatever paint the showing left pending is done: only what follows counts
    QCoreApplication::processEvents();
    recorder.clear();
    QTest::mouseClick(find<TextLinkButton>("login-forgot-password"), Qt::LeftButton);
    // The new geometry may come only with a later layout pass, so the test waits for it and does
    // not read it straight after the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->card()->geometry() != before; }));
    // The shadow reaches 10 pixels around the card and 8 more below it.
    const QRect shadow = before.adjusted(-10, -10, 10, 18);
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.paintedAll(shadow); }))
        << "repainted only " << recorder.painted().boundingRect().width() << "×"
        << recorder.painted().boundingRect().height();
}

// Return and Enter send as the button does, from either field and on the focused button: not
// while the input may not be sent, and once while a request runs; they never reach the dialog.
TEST_F(LoginSheetTest, ReturnAndEnterSendAsTheButtonDoes) {
    auto* email = find<QLineEdit>("login-email");
    auto* password = find<QLineEdit>("login-password");
    QTest::keyClick(email, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.requests("POST", "/api/auth/login").size(), 0u) << "nothing typed yet";
    // QDialog answers Return by pressing its default button, so a key that slipped past the sheet
    // could close the dialog.
    EXPECT_TRUE(dialog->isVisible());

    type("login-email", kAnn);
    type("login-password", kAnnPassword);
    struct Row {
        const char* name;
        std::function<void()> press;
    };
    const std::vector<Row> rows{
        {"Return in the e-mail field", [&] { QTest::keyClick(email, Qt::Key_Return); }},
        {"Enter in the password field", [&] { QTest::keyClick(password, Qt::Key_Enter); }},
        {"Return on the focused button",
         [&] {
             submit()->setFocus();
             QTest::keyClick(submit(), Qt::Key_Return);
         }},
    };
    std::size_t sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The stalled answer keeps the request open until release(), which makes the busy state
        // last long enough to be checked.
        backend.script("POST", "/api/auth/login", Answer::stalled());
        row.press();
        ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
        EXPECT_TRUE(submit()->showsSpinner());
        EXPECT_FALSE(submit()->isEnabled());
        // Being disabled does not dim the button by itself: the 0.4 alpha stands for input that
        // may not be sent, and here the input is good.
        EXPECT_EQ(submit()->fillColor(), design->theme().accentBlue)
            << "full accent while busy with good input";
        row.press();  // busy: nothing more
        QTest::mouseClick(submit(), Qt::LeftButton);
        backend.release();
        // The count before the increment is the number of earlier rows: the first row waits for
        // one completion, and the next line then raises sent to 1 and expects exactly one request.
        // A second request from the extra key or click would break that equality. The fields are
        // not typed again, so they have to survive a successful log-in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return completions == static_cast<int>(sent) + 1; }, 10000));
        EXPECT_EQ(backend.requests("POST", "/api/auth/login").size(), ++sent);
        EXPECT_TRUE(dialog->isVisible()) << "the dialog's own buttons never heard the key";
    }

    // In reset mode Return asks for the mail.
    sheet->model().switchMode(LoginViewModel::Mode::resetPassword);
    // The address typed for the log-ins is still in the field after the mode switch, so Return has
    // something to send.
    QTest::keyClick(email, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !error().isEmpty() || sheet->model().statusNote(); }, 10000));
    EXPECT_EQ(backend.requests("POST", "/api/auth/forgot-password").size(), 1u);
}

TEST_F(LoginSheetTest, ALoginFinishingAfterCancelStillSignsIn) {
    type("login-email", kAnn);
    type("login-password", kAnnPassword);
    backend.script("POST", "/api/auth/login", Answer::stalled());
    QTest::mouseClick(submit(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));

    // The link is picked by position, as the last TextLinkButton among the sheet's children;
    // another link created after it would be clicked instead.
    QTest::mouseClick(sheet->findChildren<TextLinkButton*>().back(), Qt::LeftButton);  // "Cancel"
    // From here on the sheet is deleted along with the dialog, so find(), submit() and the sheet
    // pointer must not be used again. The answer is released only now, so the log-in finishes with
    // no sheet left, and what remains to check is the fixture's counter and the manager.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000)) << "the dialog closed and went";
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completions == 1; }, 10000));
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(auth->activeEmail(), kAnn);
}

TEST_F(LoginSheetTest, OutsizedAndOddInputNeverWidensTheCard) {
    // This makes 10,245 characters, below the 32,767 that QLineEdit takes by default, so the field
    // should hold it all and the last request can be compared with the full string.
    const std::string huge = std::string(10 * 1024, 'a') + "@b.co";
    type("login-email", huge);
    type("login-password", std::string(10 * 1024, 'p'));
    // The 5,120 letters have no place to break a line, so a label that asked for its full text
    // width would push the card wider.
    backend.script("POST", "/api/auth/login", Answer::error(500, std::string(5 * 1024, 'w') + " end"));
    clickSubmitAndWait();
    EXPECT_FALSE(error().isEmpty());
    // One turn of the event loop lets pending layout work finish before the card is measured.
    QTest::qWait(0);
    EXPECT_LE(sheet->card()->width(), 480);
    EXPECT_LE(sheet->card()->geometry().right(), sheet->width());
    EXPECT_EQ(json::parse(backend.requests("POST", "/api/auth/login").back().body)->at("email"), huge);

    type("login-email", "مثال@مثال.com");
    type("login-password", "pw");
    EXPECT_TRUE(submit()->isEnabled());
}

TEST_F(LoginSheetTest, Pictures) {
    sheet->resize(640, 560);
    type("login-email", kAnn);
    type("login-password", "nope");
    clickSubmitAndWait();
    grabInBothAppearances(*design, sheet, "login-sheet-error");

    sheet->model().switchMode(LoginViewModel::Mode::resetPassword);
    // Nothing is typed here: the address carries over from the failed log-in, which is enough for
    // a reset.
    clickSubmitAndWait();
    grabInBothAppearances(*design, sheet, "login-sheet-reset-note");

    sheet->model().switchMode(LoginViewModel::Mode::login);
    // The wrong password from the first picture is still in the field and has to be replaced for
    // the log-in to succeed.
    type("login-password", kAnnPassword);
    backend.script("POST", "/api/auth/login", Answer::stalled());
    QTest::mouseClick(submit(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
    grabInBothAppearances(*design, sheet, "login-sheet-busy");
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().isBusy(); }, 10000));

    design->accessibility().setReduceTransparency(true);
    grabInBothAppearances(*design, sheet, "login-sheet-reduce-transparency");
    const QImage plain = sheet->grab().toImage();
    // The backdrop's corner must be the plain sidebar colour when transparency is reduced. The
    // setting is turned off again afterwards so that the scaled picture has the normal look.
    EXPECT_EQ(plain.pixelColor(2, 2).rgb(), design->theme().sidebarBackground.rgb());
    design->accessibility().setReduceTransparency(false);

    design->accessibility().setTextScale(1.5);
    sheet->model().switchMode(LoginViewModel::Mode::login);
    type("login-password", "nope");
    clickSubmitAndWait();
    // No layout resizes the sheet inside the dialog, so the larger text gets its room only by
    // taking the size hint explicitly.
    sheet->resize(sheet->sizeHint());
    EXPECT_GE(sheet->height(), 560) << "larger text makes the sheet taller, never squeezes the card";
    grabInBothAppearances(*design, sheet, "login-sheet-text-scale-1.5");
}

// ---- the backdrop

QColor over(const QColor& below, const QColor& above, qreal alpha) {
    // Each channel is blended on its own and rounded: 200 below and 100 above at alpha 0.25 give
    // 175. Any alpha the two colours carry is ignored, and the result is opaque.
    auto mix = [&](int b, int a) { return static_cast<int>(std::lround(b * (1 - alpha) + a * alpha)); };
    return QColor(mix(below.red(), above.red()), mix(below.green(), above.green()),
                  mix(below.blue(), above.blue()));
}

void expectNear(const QColor& actual, const QColor& expected, int tolerance) {
    EXPECT_NEAR(actual.red(), expected.red(), tolerance);
    EXPECT_NEAR(actual.green(), expected.green(), tolerance);
    EXPECT_NEAR(actual.blue(), expected.blue(), tolerance);
}

TEST(WavingGradientBackground, GeometryScalesWithTheViewAndNudgesDoNot) {
    for (const QSizeF size : {QSizeF(400, 800), QSizeF(640, 560), QSizeF(1, 1), QSizeF(3000, 90)}) {
        for (const auto& wave : WavingGradientBackground::kWaves) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
            const QPainterPath path = WavingGradientBackground::wavePath(size, wave);
            const qreal y0 = wave.baseline * size.height();
            // That is 16 elements. QPainterPath stores each cubic as three, two control points and
            // the end point, so cubic i takes indices 1 + 3i to 3 + 3i, and the fourth one ends at
            // index 12.
            ASSERT_EQ(path.elementCount(), 1 + 4 * 3 + 3);  // move, four cubics, two lines, the closing line
            EXPECT_EQ(QPointF(path.elementAt(0)), QPointF(0, y0));
            EXPECT_EQ(QPointF(path.elementAt(12)), QPointF(size.width(), y0));
            for (int i = 0; i < 4; ++i) {
                const auto first = path.elementAt(1 + 3 * i);
                // The y axis points down, so even quarters rise and odd ones sink. The amplitude
                // grows with the height but the nudge is a fixed distance: amplitude 0.1 and nudge
                // 5 give -75 and 85 at height 800, but -4 and 14 at height 90.
                const qreal peak = (i % 2 == 0 ? -1 : 1) * wave.amplitude * size.height() + wave.nudge;
                EXPECT_DOUBLE_EQ(first.y, y0 + peak);
                // Each cubic spans a quarter of the width, with its first control point 0.3 of the
                // way in: at width 400 the third one starts at 200, has that point at 230 and ends
                // at 300.
                EXPECT_DOUBLE_EQ(first.x, size.width() / 4 * i + 0.3 * size.width() / 4);
                EXPECT_DOUBLE_EQ(path.elementAt(3 + 3 * i).x, size.width() / 4 * (i + 1));
            }
        }
    }
    EXPECT_EQ(WavingGradientBackground::glowRadius(QSizeF(400, 800)), 400);
    // The centre lies at half the width and 0.12 of the height. At 800 by 400 that gives (400,
    // 48), the point the picture test below samples.
    EXPECT_EQ(WavingGradientBackground::glowCenter(QSizeF(400, 800)), QPointF(200, 96));
}

TEST(WavingGradientBackground, SameSizeSamePictureAndSampledColours) {
    ::setenv("KELVRA_APPEARANCE", "light", 1);
    DesignEnvironment design;
    const SVTheme& theme = design.theme();
    auto render = [&](QSize size) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(theme.sidebarBackground);  // an opaque ground under the base's 96 % end
        QPainter painter(&image);
        WavingGradientBackground::paint(painter, QSizeF(size), theme);
        return image;
    };
    const QImage first = render(QSize(800, 400));
    // Painting twice must give the same pixels, so the waves may not depend on time or chance.
    EXPECT_EQ(first, render(QSize(800, 400)));
    EXPECT_NE(first, render(QSize(801, 400)));

    // Top left: above every wave and beyond the glow (its radius 400 from (400, 48)).
    expectNear(first.pixelColor(0, 0), theme.sidebarBackground, 2);
    // The glow's centre: the accent at a quarter over the base.
    expectNear(first.pixelColor(400, 48), over(theme.sidebarBackground, theme.accentBlue, 0.25), 4);
    // Low on the left edge: the three bands' first colours over the base, outside the glow.
    const QColor purple = QColor::fromRgb(WavingGradientBackground::kPurple);
    // The bands are laid on from the bottom up, each over the result so far, so the order of these
    // steps matters. The last one has an alpha of 0.144, and about 47 % of the ground still shows
    // through all three: 0.70 × 0.78 × 0.856. The sampled point is about 526 from the glow's
    // centre, well past its radius of 400.
    QColor expected = theme.sidebarBackground;
    expected = over(expected, theme.accentBlue, 0.30);
    expected = over(expected, purple, 0.22);
    expected = over(expected, theme.accentBlue, 0.18 * 0.8);
    expectNear(first.pixelColor(0, 390), expected, 5);
}

}  // namespace
}  // namespace kelvra::test
