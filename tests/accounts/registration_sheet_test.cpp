// The create-account sheet, offscreen, over the real model and checkout request against the fake
// backend with a recording browser: the form's hints, what each stage shows, reset on showing
// and cancel on closing, the privacy link, outsized input, and its looks.

#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <mutex>

#include "accounts/accounts_fixture.h"
#include "data/backend/curl_browser_address_policy.h"
#include "data/backend/stripe_checkout_service.h"
#include "domain/repositories/url_opener.h"
#include "presentation/design/design_environment.h"
#include "presentation/viewmodels/accounts/registration_view_model.h"
#include "presentation/views/accounts/login_sheet.h"
#include "presentation/views/accounts/registration_sheet.h"
#include "support/paint_recorder.h"
#include "support/png_grab.h"
#include "support/recording_url_opener.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

using Stage = RegistrationViewModel::Stage;

// Each test gets a real RegistrationViewModel and StripeCheckoutService, joined to the inherited
// fake backend and a recording opener, and a RegistrationSheet shown in a dialog. The model
// belongs to the fixture rather than to the sheet, so it outlives each call of open(). That lets a
// test see what a second showing keeps and what it resets. Tests act on widgets found by object
// name, then check the labels, the model, the backend's requests and the opener.
class RegistrationSheetTest : public AccountsTest {
protected:
    RegistrationSheetTest() {
        ::setenv("KELVRA_APPEARANCE", "light", 1);
        // Built after the variable above is set, so the light appearance is in place before any of
        // the constructor runs.
        design = std::make_unique<DesignEnvironment>();
        checkout = std::make_shared<StripeCheckoutService>(client, opener);
        model = std::make_unique<RegistrationViewModel>(
            RegistrationViewModel::Dependencies{.checkout = checkout, .pool = &pool});
        // Comes last because the sheet takes *design and *model, which must exist by then.
        open();
    }
    // The order matters: the sheet was given references to the design and the model, so it goes
    // first. The backend stops before the wait because waitForDone() has no time limit and a task
    // may still be waiting for an answer. The model and the checkout service are members, so they
    // are destroyed only after this body has seen the pool finish.
    ~RegistrationSheetTest() override {
        if (dialog) delete dialog.data();
        backend.stop();
        pool.waitForDone();
    }

    // The sheet in a window-modal dialog, as the main window shows it.
    void open(const std::string& base = {}) {
        // A dialog from an earlier call is replaced, so a test may call this repeatedly. Deleting
        // it directly also covers one that was closed but still awaits its deferred deletion.
        if (dialog) delete dialog.data();
        dialog = new QDialog;
        // Closing destroys the dialog and the sheet in it, as the test of closing relies on; after
        // that, `sheet` must not be used until open() has run again.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        sheet = new RegistrationSheet(
            *design, *model,
            RegistrationSheet::Actions{.onLogin = [this] { ++logins; },
                                       .onComplete = [this] { ++completions; },
                                       .opener = opener,
                                       .addresses = std::make_shared<CurlBrowserAddressPolicy>(),
                                       .websiteBase = base.empty() ? backend.baseUrl() : base},
            dialog);
        sheet->resize(640, 720);
        dialog->resize(640, 720);
        dialog->show();
    }

    // Searches the sheet's whole subtree and gives nullptr when no child has both this name and
    // the type W, so asking for the wrong type looks the same as a missing widget.
    template <class W = QWidget>
    W* find(const char* name) const {
        return sheet->findChild<W*>(QString::fromUtf8(name));
    }
    // isVisibleTo() ignores whether the window itself is on screen and asks only about hiding
    // between the widget and the sheet. A widget that does not exist counts as not shown.
    bool shown(const char* name) const {
        auto* w = find(name);
        return w && w->isVisibleTo(sheet);
    }
    // A hidden label reads as an empty string, so comparing with "" accepts a line that is hidden,
    // whatever text it still holds.
    QString line(const char* name) const { return shown(name) ? find<QLabel>(name)->text() : QString(); }
    // Replaces the whole content through the field's editing functions instead of setText(), which
    // keeps this close to a user's typing. An empty text just clears the field.
    void type(const char* field, const std::string& text) {
        auto* edit = find<QLineEdit>(field);
        edit->selectAll();
        edit->del();
        edit->insert(QString::fromStdString(text));
    }
    // Meets every condition for sending. The blanks around the e-mail are deliberate: tests use
    // them to tell the text as typed from the trimmed one. "abcdefg1" has exactly eight
    // characters, the shortest length the password rule accepts.
    void fillValid() {
        type("registration-first name", "Nia");
        type("registration-surname", "Okoro");
        type("registration-email", " nia@example.com ");
        type("registration-password", "abcdefg1");
        type("registration-confirm password", "abcdefg1");
        find<QCheckBox>("registration-age-confirm")->setChecked(true);
        find<QCheckBox>("registration-privacy-accept")->setChecked(true);
    }
    // The form must be valid first: a click on a disabled button starts nothing, and the wait
    // would then end at once. A failed ASSERT leaves only this helper, so the calling test carries
    // on.
    void clickContinueAndWait() {
        QTest::mouseClick(find<QAbstractButton>("registration-continue"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isCheckingOut(); }, 10000));
    }

    std::unique_ptr<DesignEnvironment> design;
    // Initialised here so that it exists before the constructor body uses it. The checkout service
    // and the sheet share this one recorder, so checkout pages and the privacy page land in the
    // same list.
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<StripeCheckoutService> checkout;
    std::unique_ptr<RegistrationViewModel> model;
    // Becomes null by itself when closing deletes the dialog, which keeps open() and the
    // destructor from deleting it twice.
    QPointer<QDialog> dialog;
    // A plain pointer that is valid only as long as the dialog; open() sets it anew.
    RegistrationSheet* sheet = nullptr;
    int logins = 0;
    int completions = 0;
};

TEST_F(RegistrationSheetTest, FieldsCarryTheirNamesAndTheFormIsBoundBothWays) {
    for (const char* name : {"registration-first name", "registration-surname", "registration-email",
                             "registration-password", "registration-confirm password"})
        EXPECT_NE(find<QLineEdit>(name), nullptr) << name;
    EXPECT_EQ(find<QLineEdit>("registration-password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(find<QLineEdit>("registration-confirm password")->echoMode(), QLineEdit::Password);

    auto* next = find<QAbstractButton>("registration-continue");
    EXPECT_FALSE(next->isEnabled());
    fillValid();
    // The model holds the text with its blanks, yet the button is enabled below, so the address is
    // judged without them.
    EXPECT_EQ(model->email(), " nia@example.com ");
    EXPECT_TRUE(model->ageConfirmed());
    EXPECT_TRUE(next->isEnabled());
    // With all else valid, unticking this one box shows that consent alone can disable the button.
    find<QCheckBox>("registration-privacy-accept")->setChecked(false);
    EXPECT_FALSE(next->isEnabled());
    find<QCheckBox>("registration-privacy-accept")->setChecked(true);

    // Return in a field sends nothing.
    QTest::keyClick(find<QLineEdit>("registration-confirm password"), Qt::Key_Return);
    // The pool is settled before looking for requests, so one that Return had wrongly started
    // would not be missed.
    settle(pool);
    EXPECT_EQ(model->stage(), Stage::form);
    EXPECT_TRUE(backend.requests("POST", "/api/stripe/checkout/guest").empty());

    // The model's reset empties the fields on screen and keeps the boxes ticked.
    model->reset();
    EXPECT_EQ(find<QLineEdit>("registration-password")->text(), "");
    EXPECT_EQ(find<QLineEdit>("registration-first name")->text(), "");
    EXPECT_TRUE(find<QCheckBox>("registration-age-confirm")->isChecked());
}

TEST_F(RegistrationSheetTest, HintsFollowWhatIsTyped) {
    // Blanks alone count as nothing typed and give no hint, while a single letter already does.
    // The last row is valid despite its blanks, which leaves the hint line hidden for the check
    // after the loop.
    const struct {
        std::string email;
        bool hint;
    } emails[] = {{"", false}, {"   ", false}, {"n", true}, {"nia@x.c", true}, {" nia@ex.io ", false}};
    for (const auto& c : emails) {
        type("registration-email", c.email);
        EXPECT_EQ(shown("registration-email-hint"), c.hint) << c.email;
    }
    EXPECT_EQ(line("registration-email-hint"), "");
    type("registration-email", "x");
    EXPECT_EQ(line("registration-email-hint"), "Enter a valid email address.");

    // One hint shows at a time, length before content: seven letters still get the length hint,
    // the eighth brings up the letter-and-number hint, and a digit in its place clears it. The
    // last row leaves "abcdefg1" in the field, and the confirmations below are compared with it.
    const struct {
        std::string password;
        QString hint;
    } passwords[] = {
        {"", ""},
        {"a", "Password must be at least 8 characters"},
        {"abcdefg", "Password must be at least 8 characters"},
        {"abcdefgh", "Password must include a letter and a number"},
        {"abcdefg1", ""},
    };
    for (const auto& c : passwords) {
        type("registration-password", c.password);
        EXPECT_EQ(line("registration-password-hint"), c.hint) << c.password;
    }

    // An empty confirmation is not yet a mismatch, so the hint waits for the first character.
    const struct {
        std::string confirmation;
        bool hint;
    } confirmations[] = {{"", false}, {"abc", true}, {"abcdefg1", false}, {"abcdefg2", true}};
    for (const auto& c : confirmations) {
        type("registration-confirm password", c.confirmation);
        EXPECT_EQ(shown("registration-confirm-hint"), c.hint) << c.confirmation;
        if (c.hint) {
            EXPECT_EQ(line("registration-confirm-hint"), "Passwords don't match.");
        }
    }
}

TEST_F(RegistrationSheetTest, EachStageShowsOnlyItsParts) {
    EXPECT_TRUE(shown("registration-continue"));
    EXPECT_TRUE(shown("registration-go-login"));
    EXPECT_FALSE(shown("registration-close"));
    EXPECT_FALSE(shown("registration-done"));
    EXPECT_EQ(find<QLabel>("registration-title")->text(), "Create your free account");

    fillValid();
    // The held answer keeps the sheet in the checking-out stage long enough to look at it.
    backend.script("POST", "/api/stripe/checkout/guest", Answer::stalled());
    QTest::mouseClick(find<QAbstractButton>("registration-continue"), Qt::LeftButton);
    ASSERT_TRUE(backend.waitForHeld(1));
    EXPECT_EQ(find<QLabel>("registration-title")->text(), "Redirecting to checkout\u2026");
    EXPECT_TRUE(shown("registration-close"));
    for (const char* gone : {"registration-continue", "registration-go-login", "registration-email",
                             "registration-error", "registration-done"})
        EXPECT_FALSE(shown(gone)) << gone;
    backend.release();
    // Releasing lets the held request finish normally: stalled() delays the answer and does not
    // turn it into a failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->stage() == Stage::done; }, 10000));

    EXPECT_TRUE(shown("registration-done"));
    EXPECT_TRUE(shown("registration-done-message"));
    // The full stop directly after the address proves that the trailing blank typed by fillValid()
    // is gone.
    EXPECT_TRUE(line("registration-done-message").contains("nia@example.com. Set your password"));
    for (const char* gone :
         {"registration-title", "registration-continue", "registration-close", "registration-go-login"})
        EXPECT_FALSE(shown(gone)) << gone;
    QTest::mouseClick(find<QAbstractButton>("registration-done"), Qt::LeftButton);
    EXPECT_EQ(completions, 1);

    // Shown again while done, the sheet starts at the form; the boxes stay ticked.
    open();
    // The same model was still at done when the new sheet was made, so showing the sheet is what
    // took it back to the form.
    EXPECT_EQ(model->stage(), Stage::form);
    EXPECT_TRUE(shown("registration-continue"));
    EXPECT_EQ(find<QLineEdit>("registration-email")->text(), "");
    EXPECT_TRUE(find<QCheckBox>("registration-age-confirm")->isChecked());

    // Shown again while in the form, what was typed is still there.
    type("registration-first name", "Kept");
    open();
    EXPECT_EQ(find<QLineEdit>("registration-first name")->text(), "Kept");
}

// "Continue to checkout" replaces the form with a shorter card: the whole backdrop is painted
// again, so no shadow of the form's card stays behind it.
TEST_F(RegistrationSheetTest, TheCardLeavesNoShadowOfItsOldPlaceBehind) {
    // A window that is not exposed gets no paint events, so the recorder would have nothing to
    // see.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QCoreApplication::processEvents();
    fillValid();
    QCoreApplication::processEvents();
    QWidget* card = sheet->card();
    // Taken only after the filled form has been laid out; otherwise a late layout of the form
    // could pass for the change of card awaited below.
    const QRect before = card->geometry();
    PaintRecorder recorder(sheet);
    sheet->repaint();  // whatever paint the showing left pending is done: only what follows counts
    QCoreApplication::processEvents();
    recorder.clear();
    backend.script("POST", "/api/stripe/checkout/guest", Answer::stalled());
    QTest::mouseClick(find<QAbstractButton>("registration-continue"), Qt::LeftButton);
    ASSERT_TRUE(backend.waitForHeld(1));
    // The layout may follow the click with a delay, so the new geometry is awaited instead of read
    // at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return card->geometry() != before; }));
    // The old card's rectangle plus the margin its shadow may reach: 10 pixels at the left, top
    // and right and 18 below. A card of 400 by 500 gives an area of 420 by 528.
    const QRect shadow = before.adjusted(-10, -10, 10, 18);
    // Polled, because repainting is queued and may arrive in several paint events.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.paintedAll(shadow); }));
    backend.release();
}

TEST_F(RegistrationSheetTest, FailureLineAndLinks) {
    fillValid();
    backend.script("POST", "/api/stripe/checkout/guest", Answer::conflict());
    clickContinueAndWait();
    EXPECT_EQ(line("registration-error"), RegistrationViewModel::kAlreadyRegistered);
    // A failure leaves the field as typed, blanks included, so the user can correct it and try
    // again.
    EXPECT_EQ(find<QLineEdit>("registration-email")->text(), " nia@example.com ");

    QTest::mouseClick(find<QAbstractButton>("registration-go-login"), Qt::LeftButton);
    EXPECT_EQ(logins, 1);
}

TEST_F(RegistrationSheetTest, ClosingCancelsTheRequest) {
    fillValid();
    backend.script("POST", "/api/stripe/checkout/guest", Answer::stalled());
    QTest::mouseClick(find<QAbstractButton>("registration-continue"), Qt::LeftButton);
    // Closing before the request has reached the backend would not test the cancelling of a
    // running one.
    ASSERT_TRUE(backend.waitForHeld(1));
    QTest::mouseClick(find<QAbstractButton>("registration-close"), Qt::LeftButton);
    // Deletion on close is deferred to the event loop, so the dialog may be gone already or merely
    // hidden.
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_FALSE(model->isCheckingOut());
    // The late answer is let through and the pool settled before the checks, which then prove that
    // it changed nothing: no error line, no page opened, and the stage left where it was.
    backend.release();
    settle(pool);
    EXPECT_EQ(model->stage(), Stage::checkingOut) << "a cancelled request ends silently";
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(opener->opened().empty());
}

TEST_F(RegistrationSheetTest, ThePrivacyLinkOpensOnlyABrowsableAddress) {
    auto* link = find<QLabel>("registration-privacy-policy");
    EXPECT_TRUE(link->text().contains("Privacy Policy</a> and Terms."));
    // Emits the signal that a click on the link would, so the test needs no position of the link
    // within the text.
    emit link->linkActivated(QStringLiteral("privacy"));
    EXPECT_EQ(opener->opened(), std::vector<std::string>{backend.baseUrl() + "/privacy"});

    // Plain http to an outside host, a file address and text that is no address are all refused.
    // The count stays at 1 from the link opened above.
    for (const char* base : {"http://example.com", "file:///etc", "not an address"}) {
        open(base);
        sheet->openPrivacyPolicy();
        EXPECT_EQ(opener->opened().size(), 1u) << base;
    }
    // The base ends in a slash, and the result must still have just one before "privacy".
    open("https://kelvra.example/");
    sheet->openPrivacyPolicy();
    EXPECT_EQ(opener->opened().back(), "https://kelvra.example/privacy");
}

TEST_F(RegistrationSheetTest, OutsizedAndRightToLeftInputNeverWidensTheCard) {
    type("registration-first name", std::string(10 * 1024, 'N'));
    type("registration-surname", "\u05DB\u05D4\u05DF \u0645\u062B\u0627\u0644");
    type("registration-email", std::string(10 * 1024, 'e') + "@example.com");
    type("registration-password", "x");
    // The error carries 5120 characters without a break; the line must show its fixed text and
    // none of them.
    backend.script("POST", "/api/stripe/checkout/guest", Answer::error(500, std::string(5 * 1024, 'w')));
    type("registration-password", "abcdefg1");
    type("registration-confirm password", "abcdefg1");
    find<QCheckBox>("registration-age-confirm")->setChecked(true);
    find<QCheckBox>("registration-privacy-accept")->setChecked(true);
    clickContinueAndWait();
    QTest::qWait(0);
    EXPECT_EQ(line("registration-error"), RegistrationViewModel::kCheckoutFailed);
    EXPECT_LE(sheet->card()->width(), 400);
    // At 640 pixels the sheet's own width could help to hold the card in, so the limit of 400 is
    // checked again with plenty of room.
    sheet->resize(1600, 900);
    QTest::qWait(0);
    EXPECT_LE(sheet->card()->width(), 400);
}

// The consent boxes grow with the text scale as the words beside them do: at least 14 pixels a
// side at text scale 1, 21 at 1.5.
TEST_F(RegistrationSheetTest, TheConsentBoxesGrowWithTheTextScale) {
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        design->accessibility().setTextScale(scale);
        sheet->resize(640, 1600);  // room for the whole form
        QTest::qWait(0);
        const int side = static_cast<int>(std::lround(14 * scale));
        for (const char* name : {"registration-age-confirm", "registration-privacy-accept"}) {
            auto* box = find<QCheckBox>(name);
            ASSERT_TRUE(box) << name;
            // The smaller side is compared, so a box that is only wide or only tall fails. The
            // size hint is checked too, since a layout could stretch a box whose own hint is too
            // small.
            EXPECT_GE(std::min(box->width(), box->height()), side) << name;
            EXPECT_GE(std::min(box->sizeHint().width(), box->sizeHint().height()), side) << name;
        }
    }
}

TEST_F(RegistrationSheetTest, Pictures) {
    for (const double scale : {1.0, 1.5}) {
        design->accessibility().setTextScale(scale);
        const QString suffix = scale == 1.0 ? QString() : QStringLiteral("-text-scale-1.5");
        // The first round ends at done, so the second needs this to get back to the form within
        // the same sheet.
        model->reset();
        fillValid();
        type("registration-email", scale == 1.0 ? "nia@example.com" : "nia.large@example.com");
        backend.script("POST", "/api/stripe/checkout/guest", Answer::conflict());
        clickContinueAndWait();
        // Eight letters without a digit bring the password hint into the picture of the form.
        type("registration-password", "abcdefgh");
        sheet->resize(sheet->sizeHint());
        QTest::qWait(0);
        EXPECT_LE(sheet->card()->width(), 400);
        grabInBothAppearances(*design, sheet, "registration-sheet-form" + suffix);

        // The password must be valid again, or the button stays disabled and the click sends
        // nothing.
        type("registration-password", "abcdefg1");
        backend.script("POST", "/api/stripe/checkout/guest", Answer::stalled());
        QTest::mouseClick(find<QAbstractButton>("registration-continue"), Qt::LeftButton);
        // qWaitFor() runs the event loop while it waits, so the sheet can lay out and paint the
        // new stage before it is grabbed.
        ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
        grabInBothAppearances(*design, sheet, "registration-sheet-checking-out" + suffix);
        backend.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->stage() == Stage::done; }, 10000));
        grabInBothAppearances(*design, sheet, "registration-sheet-done" + suffix);
    }
}

}  // namespace
}  // namespace kelvra::test
