// The create-account model and its checkout request, against the fake backend with a recording
// browser: the password rule, when the form may be sent, what reaches the backend, each failure's
// line, cancellation and reset, and which addresses are ever handed to the browser.

#include <mutex>

#include "accounts/accounts_fixture.h"
#include "data/backend/stripe_checkout_service.h"
#include "domain/repositories/url_opener.h"
#include "presentation/viewmodels/accounts/registration_view_model.h"
#include "support/fake_http_server.h"
#include "support/recording_url_opener.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

using Stage = RegistrationViewModel::Stage;

// Drives the model through its setters and submit(), with no widgets. Requests run in the
// inherited pool against the fake backend, and the recording opener keeps each address handed to
// the browser. Results reach the model only while the event loop runs, so tests wait through
// submitAndWait() or settle() before they check. The constructor taking a base address lets a
// derived fixture point the same setup elsewhere.
class RegistrationTest : public AccountsTest {
protected:
    RegistrationTest() : RegistrationTest(std::nullopt) {}
    explicit RegistrationTest(const std::optional<std::string>& base) : AccountsTest(base) {
        checkout = std::make_shared<StripeCheckoutService>(client, opener);
        model = std::make_unique<RegistrationViewModel>(
            RegistrationViewModel::Dependencies{.checkout = checkout, .pool = &pool});
    }
    // The model.reset() here is the unique_ptr's: it destroys the model rather than emptying its
    // form. The checkout service is a member and lives until this body ends, so tasks still in the
    // pool can finish with it.
    ~RegistrationTest() override {
        backend.stop();
        model.reset();
        pool.waitForDone();
    }

    // Sets every input to a valid value, so a loop can call it to undo what the previous case
    // changed. The uneven blanks around the texts let tests tell stored text from sent text.
    void fill(const std::string& email = "  nia@example.com ") {
        model->setFirstName("  Nia ");
        model->setSurname(" Okoro  ");
        model->setEmail(email);
        model->setPassword("abcdefg1");
        model->setConfirmPassword("abcdefg1");
        model->setAgeConfirmed(true);
        model->setPrivacyAccepted(true);
    }
    // The stage must change within submit() itself, before any event is processed. An ASSERT that
    // fails in here returns to the test without ending it.
    void submitAndWait() {
        model->submit();
        ASSERT_EQ(model->stage(), Stage::checkingOut);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isCheckingOut(); }, 10000));
    }
    // A scripted answer serves one request: once used up, later requests get the fake's own
    // behaviour, as the end of the failures test relies on.
    void answerWith(const Answer& answer) { backend.script("POST", "/api/stripe/checkout/guest", answer); }

    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<StripeCheckoutService> checkout;
    std::unique_ptr<RegistrationViewModel> model;
};

TEST(PasswordRule, LengthThenLetterAndDigitOfAnyScript) {
    const std::string tooShort = RegistrationViewModel::kPasswordTooShort;
    const std::string needs = RegistrationViewModel::kPasswordNeedsLetterAndNumber;
    // Length is judged first, so "abcdef1" is too short although it has a letter and a digit.
    // Characters are counted as a reader sees them: seven accented letters and a digit are 15 code
    // points but eight characters, while six and a digit are 13 code points but only seven. The
    // emoji row is long enough and fails for want of a letter and a digit.
    const struct {
        std::string password;
        std::optional<std::string> error;
    } cases[] = {
        {"abcdefg1", std::nullopt},
        {"abcdef1", tooShort},
        {"", tooShort},
        {"abcdefgh", needs},
        {"12345678", needs},
        {"\u043F\u0430\u0440\u043E\u043B\u044C\u0661\u0662", std::nullopt},  // Cyrillic, Arabic-Indic digits
        {"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", needs},
        // Eight user-perceived characters, counted as such: seven letters with combining accents.
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u03011", std::nullopt},
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u03011", tooShort},
        {" abcdef1", std::nullopt},       // not trimmed: the blank counts
        {"abcdefg\u0968", std::nullopt},  // a Devanagari digit
        {"abcdefg\u2167", needs},         // a Roman numeral is a number, not a decimal digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegistrationViewModel::passwordError(c.password), c.error) << c.password;
}

TEST_F(RegistrationTest, CanSubmitNeedsEveryConditionInTurn) {
    // Each entry breaks a single condition of a valid form. The weak password is set in both
    // fields so that a mismatch cannot be the reason for the refusal, and the no-break space in
    // the surname shows that it counts as blank too.
    const struct {
        const char* name;
        std::function<void(RegistrationViewModel&)> spoil;
    } cases[] = {
        {"first name of spaces", [](auto& m) { m.setFirstName(" \t "); }},
        {"surname of spaces", [](auto& m) { m.setSurname("\u00A0 "); }},
        {"invalid e-mail", [](auto& m) { m.setEmail("nia@x.c"); }},
        {"weak password",
         [](auto& m) {
             m.setPassword("abcdefgh");
             m.setConfirmPassword("abcdefgh");
         }},
        {"confirmation one character off", [](auto& m) { m.setConfirmPassword("abcdefg2"); }},
        {"confirmation with a trailing blank", [](auto& m) { m.setConfirmPassword("abcdefg1 "); }},
        {"age not confirmed", [](auto& m) { m.setAgeConfirmed(false); }},
        {"privacy not accepted", [](auto& m) { m.setPrivacyAccepted(false); }},
    };
    for (const auto& c : cases) {
        fill();
        // Proves the form was valid just before, so the refusal below can only come from the one
        // change.
        ASSERT_TRUE(model->canSubmit());
        c.spoil(*model);
        EXPECT_FALSE(model->canSubmit()) << c.name;
        // Called although canSubmit() is false: submit() has to refuse by itself and must not rely
        // on a disabled button.
        model->submit();
        EXPECT_EQ(model->stage(), Stage::form) << c.name;
    }
    settle(pool);
    EXPECT_TRUE(backend.requests("POST", "/api/stripe/checkout/guest").empty());
}

TEST_F(RegistrationTest, SettersNotifyOnlyOnChange) {
    // Only the first call counts, going from an empty name to "Nia". The second repeats it, the
    // box is already unticked, the password already empty, and cancel() has no request to stop, so
    // the total is 1.
    int changes = 0;
    QObject::connect(model.get(), &RegistrationViewModel::changed, [&] { ++changes; });
    model->setFirstName("Nia");
    model->setFirstName("Nia");
    model->setAgeConfirmed(false);
    model->setPassword("");
    model->cancel();
    EXPECT_EQ(changes, 1);
}

TEST_F(RegistrationTest, SubmitSendsTrimmedTextsInOrderWithoutAuthorizationAndOpensThePageOnce) {
    // A signed-in account must not lend its token to the request.
    addAccount("ann@x.io");
    ASSERT_EQ(login("ann@x.io"), nullptr);
    fill();
    // Counting starts after fill(), so only notifications from the submit are seen.
    int changes = 0;
    QObject::connect(model.get(), &RegistrationViewModel::changed, [&] { ++changes; });
    submitAndWait();

    const auto sent = backend.requests("POST", "/api/stripe/checkout/guest");
    ASSERT_EQ(sent.size(), 1u);
    // The whole body is compared, so the order of the keys, the trimming and the absence of any
    // further field are all fixed by this one check.
    EXPECT_EQ(sent[0].body,
              R"({"plan":"free","email":"nia@example.com","firstName":"Nia","surname":"Okoro"})");
    EXPECT_EQ(sent[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(sent[0].body.find("abcdefg1"), std::string::npos);
    // No refresh either: the signed-in session is not touched at all, not even to renew its token.
    EXPECT_TRUE(backend.requests("POST", "/api/auth/refresh").empty());

    EXPECT_EQ(model->stage(), Stage::done);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    const auto opened = opener->opened();
    ASSERT_EQ(opened.size(), 1u);
    // rfind() with position 0 can match only at the start, so this tests for a prefix; the rest of
    // the address is left open.
    EXPECT_EQ(opened[0].rfind(backend.baseUrl() + "/checkout/guest/", 0), 0u) << opened[0];
    EXPECT_EQ(
        model->doneMessage(),
        "We've sent a set-password link to nia@example.com. Set your password, then log in \u2014 your free "
        "account is ready once your card is confirmed.");
    // The stored texts stay as typed.
    EXPECT_EQ(model->firstName(), "  Nia ");
    // Nobody new is signed in and no account is added.
    EXPECT_EQ(emails(), std::vector<std::string>{"ann@x.io"});
    EXPECT_GT(changes, 0);
}

TEST_F(RegistrationTest, FailuresReturnToTheFormWithTheirLineAndKeepTheFields) {
    const std::string general = RegistrationViewModel::kCheckoutFailed;
    // A conflict has its own line; every other failure gets the general one, and text from the
    // backend such as "Slow down" is not shown. The rows from "no url" on answer 200 but bring no
    // address that may be opened. The javascript row uses the raw string delimiter j because its
    // text contains a bracket followed by a quote, which would end a plain raw string.
    const struct {
        const char* name;
        Answer answer;
        std::string message;
    } cases[] = {
        {"already registered", Answer::conflict("An account with this email already exists."),
         RegistrationViewModel::kAlreadyRegistered},
        {"rate limited", Answer::rateLimited("Slow down"), general},
        {"server error", Answer::serverErrorPage(), general},
        {"not JSON", Answer::notJson(), general},
        {"no url", Answer::json(200, R"({"id":"x"})"), general},
        {"url not text", Answer::json(200, R"({"url":42})"), general},
        {"url not an address", Answer::json(200, R"({"url":"not a url"})"), general},
        {"relative url", Answer::json(200, R"({"url":"/checkout/guest/1"})"), general},
        {"file url", Answer::json(200, R"({"url":"file:///etc/passwd"})"), general},
        {"javascript url", Answer::json(200, R"j({"url":"javascript:alert(1)"})j"), general},
        {"custom scheme", Answer::json(200, R"({"url":"x-handler://open?a=1"})"), general},
    };
    for (const auto& c : cases) {
        fill();
        answerWith(c.answer);
        submitAndWait();
        EXPECT_EQ(model->stage(), Stage::form) << c.name;
        EXPECT_EQ(model->errorMessage(), c.message) << c.name;
        EXPECT_EQ(model->email(), "  nia@example.com ") << c.name;
        EXPECT_EQ(model->password(), "abcdefg1") << c.name;
    }
    // Checked once for the whole table: none of the addresses in the 200 answers got as far as the
    // opener.
    EXPECT_TRUE(opener->opened().empty());

    // The fake's own refusal of a known address.
    addAccount("ann@x.io");
    // Nothing is scripted here, so the fake decides by itself and refuses the address just added.
    fill("ann@x.io");
    submitAndWait();
    EXPECT_EQ(model->errorMessage(), RegistrationViewModel::kAlreadyRegistered);

    // A later success clears the line.
    fill();
    submitAndWait();
    EXPECT_EQ(model->stage(), Stage::done);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

// A port on 127.0.0.1 that refuses every connection, for the whole program.
std::string closedPortBase() {
    // Created on the first call and kept until the program ends, so every test of the fixture uses
    // the same port.
    static ClosedPort port;
    return port.baseUrl();
}

class ClosedPortRegistrationTest : public RegistrationTest {
protected:
    // The address comes from a free function because it is needed before any part of the fixture
    // exists.
    ClosedPortRegistrationTest() : RegistrationTest(closedPortBase()) {}
};

// No HTTP answer arrives at all here, unlike in the failures above, yet the user reads the same
// line.
TEST_F(ClosedPortRegistrationTest, NoConnectionReadsAsTheGeneralLine) {
    fill();
    submitAndWait();
    EXPECT_EQ(model->stage(), Stage::form);
    EXPECT_EQ(model->errorMessage(), RegistrationViewModel::kCheckoutFailed);
}

TEST_F(RegistrationTest, ResetKeepsTheConsentsAndCancelledRequestsEndSilently) {
    fill();
    submitAndWait();
    ASSERT_EQ(model->stage(), Stage::done);
    model->reset();
    EXPECT_EQ(model->stage(), Stage::form);
    // The getters return references into the model, which is why their addresses can be taken and
    // the texts read in one loop.
    for (const std::string* text : {&model->firstName(), &model->surname(), &model->email(),
                                    &model->password(), &model->confirmPassword()})
        EXPECT_EQ(*text, "");
    EXPECT_TRUE(model->ageConfirmed());
    EXPECT_TRUE(model->privacyAccepted());

    // A second submit supersedes the first: only the second's answer counts.
    fill();
    answerWith(Answer::error(500, "first").held());
    model->submit();
    // The first request must have taken the held answer before the next one is scripted, or the
    // two could be swapped.
    ASSERT_TRUE(backend.waitForHeld(1));
    answerWith(Answer::conflict());
    submitAndWait();
    EXPECT_EQ(model->errorMessage(), RegistrationViewModel::kAlreadyRegistered);
    // The first request's 500 comes through only now. Had it counted, the line would change to the
    // general one.
    backend.release();
    settle(pool);
    EXPECT_EQ(model->errorMessage(), RegistrationViewModel::kAlreadyRegistered);

    // Cancel while the request runs: busy off, stage kept, and its late answer leaves nothing.
    model->setEmail("late@example.com");
    answerWith(Answer::stalled());
    model->submit();
    ASSERT_TRUE(backend.waitForHeld(1));
    // Submitting clears the line left by the conflict at once, before any answer is in.
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    model->cancel();
    // isCheckingOut() and the stage are separate: cancelling ends the first and leaves the second
    // at checkingOut, so code that needs to know whether a request runs must ask isCheckingOut().
    EXPECT_FALSE(model->isCheckingOut());
    EXPECT_EQ(model->stage(), Stage::checkingOut);
    backend.release();
    settle(pool);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->stage(), Stage::checkingOut);
    EXPECT_EQ(opener->opened().size(), 1u) << "only the first, finished request opened a page";
}

TEST_F(RegistrationTest, OddInputIsSentWhole) {
    // 10240 characters, which must arrive without being cut.
    const std::string longName(10 * 1024, 'n');
    fill();
    model->setFirstName(longName);
    model->setSurname("\u05DB\u05D4\u05DF \u202E");  // right-to-left with an override mark
    submitAndWait();
    ASSERT_EQ(model->stage(), Stage::done);
    const auto body = json::parse(backend.requests("POST", "/api/stripe/checkout/guest").back().body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->at("firstName"), longName);
    // The override mark is not a blank, so trimming leaves it at the end of the surname.
    EXPECT_EQ(body->at("surname"), "\u05DB\u05D4\u05DF \u202E");
}

TEST(CheckoutAddress, OnlyHttpsOrLoopbackHttpReachesTheBrowser) {
    const BackendBaseURL production("https://api.example.com");
    const BackendBaseURL local("http://127.0.0.1:8080");
    const struct {
        const char* url;
        bool production;
        bool local;
    } cases[] = {
        {"https://checkout.example.com/c/pay/cs_1#frag", true, true},
        {"HTTPS://checkout.example.com/x", true, true},
        {"http://127.0.0.1:8080/checkout/guest/1", false, true},
        {"http://checkout.example.com/", false, true},
        {"file:///etc/passwd", false, false},
        {"javascript:alert(1)", false, false},
        {"x-handler://open", false, false},
        {"/checkout/guest/1", false, false},
        {"checkout.example.com/x", false, false},
        {"https://", false, false},
        {"https://exa mple.com/", false, false},
        {"", false, false},
    };
    // Under both backends the scheme is matched regardless of case, and an address is refused when
    // its scheme is missing or not a web one, its host is empty or its host contains a blank.
    for (const auto& c : cases) {
        EXPECT_EQ(StripeCheckoutService::isBrowsable(c.url, production), c.production) << c.url;
        EXPECT_EQ(StripeCheckoutService::isBrowsable(c.url, local), c.local) << c.url;
    }
}

}  // namespace
}  // namespace kelvra::test
