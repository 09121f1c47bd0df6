// The review request sheet offscreen, over its real model and client against the fake backend,
// with the search pause moved by hand and a recording URL opener: the cards and what they show,
// the next page asked for as cards come into view, choosing a consultant and the note, the
// success view with its pages, the error line, and "Cancel" during a submission.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cmath>
#include <limits>

#include "accounts/accounts_fixture.h"
#include "data/backend/curl_browser_address_policy.h"
#include "data/backend/review_endpoints.h"
#include "domain/repositories/url_opener.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/viewmodels/reviews/request_review_model.h"
#include "presentation/views/reviews/request_review_sheet.h"
#include "presentation/views/reviews/reviewer_card_list.h"
#include "support/manual_timers.h"
#include "support/png_grab.h"
#include "support/recording_url_opener.h"
#include "support/shown_text.h"

namespace kelvra::test {
namespace {

// Drives the review sheet as a user would, from the first search to the submitted request, and
// reads back what its widgets show and what reached the fake backend. The usual order is
// consultants() to fill the backend, then open(), which builds model and sheet, runs out the
// search pause and waits for the first page. After that clickCard(), find() and shown() work on
// the sheet open() left behind. A scripted reply has to be in place before the press that sends
// its request. The tests own the sheet, so one that opens a second deletes the first.
class RequestReviewSheetTest : public AccountsTest {
protected:
    // The appearance variable is set before the design environment is constructed, and the account
    // is added before it logs in. login() gives null on success. The check is an EXPECT because
    // the ASSERT macros return from the function, which a constructor does not allow.
    RequestReviewSheetTest() {
        ::setenv("KELVRA_APPEARANCE", "light", 1);
        design = std::make_unique<DesignEnvironment>();
        addAccount("ann@x.io", "Ann", "Lee");
        EXPECT_EQ(login("ann@x.io"), nullptr);
    }
    // Runs before the members are destroyed, so the sheet goes while the design environment it
    // refers to still exists. If a test has already deleted the sheet, the QPointer is null and
    // the delete does nothing.
    ~RequestReviewSheetTest() override { delete sheet.data(); }

    // The ids go on counting across calls within one test: consultants(3) gives rev-0 to rev-2,
    // and a further call starts at rev-3. The tier follows the position in this call, not the id,
    // so the first one added is "rising" and the second "expert".
    void consultants(int n) {
        for (int i = 0; i < n; ++i) {
            FakeReviewer r;
            r.userId = "rev-" + std::to_string(count++);
            r.displayName = "Consultant " + r.userId;
            r.domains = {"plate-tectonics", "geology"};
            r.bio = "Field geologist.";
            r.rankingTier = i % 2 ? "expert" : "rising";
            r.avgReviewRating = 4.25;
            r.reviewsCount = 12;
            backend.addReviewer(r);
        }
    }
    // Overwrites the sheet pointer without deleting what it held, so a caller that already has a
    // sheet must delete it first. An ASSERT failing in here leaves only this helper; the test
    // itself goes on unless the call is wrapped in ASSERT_NO_FATAL_FAILURE.
    void open(std::string conceptTitle = "Plate tectonics") {
        auto model = std::make_unique<RequestReviewModel>(
            RequestReviewModel::Dependencies{.reviews = std::make_shared<ReviewEndpoints>(client),
                                             .timers = timers,
                                             .addresses = addresses,
                                             .websiteBase = "https://site.example/",
                                             .pool = &pool},
            std::move(conceptTitle), "Why do plates move?");
        sheet = new RequestReviewSheet(*design, std::move(model), opener);
        sheet->show();
        // The sheet's first search waits for this pause, and the clock moves only by hand, so
        // without this step the waits below would run into their limit.
        timers.advance(RequestReviewModel::kSearchPause);
        // A page may be a thousand long entries: megabytes to read and lay out.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Waiting for "not loading" alone could pass before the search has begun. A first
                // page has arrived when there are reviewers, or when the end is reached with none,
                // which is how an empty backend shows.
                return (!sheet->model().loading() && sheet->model().reachedEnd()) ||
                       !sheet->model().reviewers().empty();
            },
            kAnswerWait));
        // Cards that came into view may already have asked for a further page; the test starts
        // only once that has landed too.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->model().loading(); }, kAnswerWait));
    }
    template <class T = QWidget>
    T* find(const char* name) const {
        // Looks the widget up by object name and type, and gives null when either does not match.
        // Most callers use the result unchecked, so a renamed widget shows up as a crash rather
        // than a failed expectation.
        return sheet->findChild<T*>(QString::fromLatin1(name));
    }
    bool shown(const char* name) const {
        QWidget* w = find(name);
        // Visibility is judged relative to the sheet, so it tells whether the widget or a parent
        // below the sheet was hidden, even while the sheet itself is not on screen. A widget that
        // does not exist counts as not shown.
        return w && w->isVisibleTo(sheet);
    }
    ReviewerCardList* cards() const { return find<ReviewerCardList>("request-review-cards"); }
    void clickCard(int row) {
        // The scroll is repeated on each try because the rows may still be being laid out, which
        // would move the card after a single scroll. The click goes to viewport coordinates, so
        // the card's centre must lie inside the viewport or the press would miss it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                cards()->scrollTo(cards()->model()->index(row, 0));
                return cards()->viewport()->rect().contains(cards()->rowRect(row).center());
            },
            kAnswerWait));
        QTest::mouseClick(cards()->viewport(), Qt::LeftButton, {}, cards()->rowRect(row).center());
    }
    std::vector<LoggedRequest> searches() const { return backend.requests("GET", "/api/reviewers/suggest"); }

    std::unique_ptr<DesignEnvironment> design;
    ManualTimers timers;
    CurlBrowserAddressPolicy addresses;
    // Shared with the sheet, so the record of opened addresses can still be read after the sheet
    // is deleted.
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    // Turns null by itself when the sheet is deleted, which lets both a test and the fixture's
    // destructor delete it without doing so twice.
    QPointer<RequestReviewSheet> sheet;
    int count = 0;
};

// Calls the static texts() directly, so no sheet is opened and no search is sent: each row is a
// reviewer as it could be decoded, with the strings its card should show.
TEST_F(RequestReviewSheetTest, CardsShowWhatTheConsultantGives) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::string> many;
    for (int i = 0; i < 1000; ++i) many.push_back("d-" + std::to_string(i));
    struct Case {
        const char* name;
        SuggestedReviewer reviewer;
        const char* letter;
        const char* shownName;
        const char* badge;
        bool purple;
        const char* rating;
        const char* domains;
        const char* bio;
    };
    // Every field but the id is optional, so a row can tell a missing value from an empty or zero
    // one: the second row has no rating at all, the third has one of 5.0 from 0 reviews.
    auto reviewer = [](std::optional<std::string> name, std::optional<std::string> tier,
                       std::optional<double> avg, std::optional<std::int64_t> reviews,
                       std::optional<std::vector<std::string>> domains, std::optional<std::string> bio) {
        SuggestedReviewer r;
        r.userId = "u";
        r.displayName = std::move(name);
        r.rankingTier = std::move(tier);
        r.avgReviewRating = avg;
        r.reviewsCount = reviews;
        r.domains = std::move(domains);
        r.bio = std::move(bio);
        return r;
    };
    // In the first row five domains are cut to four, "machine-learning" loses its hyphen, and
    // 4.25, which is exact in binary, is expected as 4.2, so rounding halves up would fail. The
    // rating is left out when it is not a number or the count is zero or negative. The badge is
    // upper-cased whatever the tier's case, but only the exact "expert" is purple. The fox takes
    // two UTF-16 units, so an avatar letter taken as one QChar would be half a character.
    const Case cases[] = {
        {"plain",
         reviewer("ada", "expert", 4.25, 3, std::vector<std::string>{"machine-learning", "b", "c", "d", "e"},
                  "Hi"),
         "A", "ada", "EXPERT", true, "★ 4.2 (3)", "machine learning · b · c · d", "Hi"},
        {"no name, no tier",
         reviewer(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt), "R",
         "Reviewer", "NEW", false, "", "", ""},
        {"tier in another case", reviewer("Émile", "Expert", 5.0, 0, std::vector<std::string>{}, ""), "É",
         "Émile", "EXPERT", false, "", "", ""},
        {"emoji name, NaN rating", reviewer("🦊 fox", "rising", nan, 4, many, "<b>bold</b>\nline"), "🦊",
         "🦊 fox", "RISING", false, "", "d 0 · d 1 · d 2 · d 3", "<b>bold</b> line"},
        {"negative count", reviewer("z", "pro", 3.0, -5, std::nullopt, std::nullopt), "Z", "z", "PRO", false,
         "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = ReviewerCardList::texts(c.reviewer);
        EXPECT_EQ(t.avatarLetter, QString::fromUtf8(c.letter));
        EXPECT_EQ(t.name, QString::fromUtf8(c.shownName));
        EXPECT_EQ(t.badge, QString::fromUtf8(c.badge));
        EXPECT_EQ(t.badgePurple, c.purple);
        EXPECT_EQ(t.rating, QString::fromUtf8(c.rating));
        EXPECT_EQ(t.domains, QString::fromUtf8(c.domains));
        EXPECT_EQ(t.bio, QString::fromUtf8(c.bio));
    }
}

TEST_F(RequestReviewSheetTest, TheNextPageIsAskedForAsCardsComeIntoView) {
    // Twenty-five make two full pages of 10 and a short one of 5, asked for at offsets 0, 10 and
    // 20.
    consultants(25);
    open();
    ASSERT_EQ(cards()->cardCount(), 10);
    // One search so far means the cards visible on opening do not reach the one that asks for
    // more.
    ASSERT_EQ(searches().size(), 1u);
    EXPECT_EQ(searches()[0].queryValue("offset"), std::optional<std::string>("0"));
    // The eighth card in view asks for the next page.
    cards()->scrollTo(cards()->model()->index(9, 0));
    // At least 20, not exactly 20, because the third page may follow before the condition is
    // looked at again. Twenty cards also prove that a second search was logged, so its index below
    // exists.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cards()->cardCount() >= 20 && !sheet->model().loading(); }, 10000));
    EXPECT_EQ(searches()[1].queryValue("offset"), std::optional<std::string>("10"));
    cards()->scrollTo(cards()->model()->index(19, 0));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cards()->cardCount() == 25 && !sheet->model().loading(); }, 10000));
    // Scrolling to the end once more brings the last cards into view, where a model that had
    // missed the end would send a fourth search.
    cards()->scrollToBottom();
    QApplication::processEvents();
    EXPECT_EQ(searches().size(), 3u) << "a short page ends the paging";
    EXPECT_FALSE(cards()->footer());
}

TEST_F(RequestReviewSheetTest, EmptyStatesNameTheSearchOrTheSite) {
    open();
    EXPECT_EQ(cards()->footer(),
              std::optional<QString>("No consultants available yet — they enroll on site.example."));
    QTest::keyClicks(find<QLineEdit>("request-review-search"), "<b>x&y");
    timers.advance(RequestReviewModel::kSearchPause);
    // The count of two is part of the condition because "not loading" could hold before the second
    // search has started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return searches().size() == 2 && !sheet->model().loading(); }, 10000));
    EXPECT_EQ(searches()[1].queryValue("q"), std::optional<std::string>("<b>x&y"));
    EXPECT_EQ(cards()->footer(), std::optional<QString>("No reviewers match “<b>x&y”."));
}

TEST_F(RequestReviewSheetTest, ChoosingACardShowsTheNoteAndSubmitting) {
    consultants(3);
    open();
    EXPECT_FALSE(shown("request-review-note-block"));
    // Rows count from 0 and so do the ids, so in a freshly filled backend row 1 is rev-1. The note
    // block appears only while somebody is chosen.
    clickCard(1);
    ASSERT_TRUE(shown("request-review-note-block"));
    EXPECT_EQ(find<QLabel>("request-review-note-label")->text(), "Optional note to Consultant rev-1");
    clickCard(2);
    EXPECT_EQ(find<QLabel>("request-review-note-label")->text(), "Optional note to Consultant rev-2")
        << "moved";
    // A press on the chosen card clears the choice, while a press on another card moves it, as the
    // step from row 1 to row 2 did.
    clickCard(2);
    EXPECT_FALSE(shown("request-review-note-block")) << "pressed again: cleared";
    clickCard(0);
    QTest::keyClicks(find<QPlainTextEdit>("request-review-note"), "  check the mantle  ");
    EXPECT_EQ(sheet->model().note(), "  check the mantle  ");
    // The error has an empty body, so the line falls back to the HTTP status. Each script is used
    // for one request, which is why the second press gets a reply of its own.
    backend.script("POST", "/api/review-requests", Answer::error(402, ""));
    find<QAbstractButton>("request-review-submit")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("request-review-error"); }, 10000));
    EXPECT_EQ(find<QLabel>("request-review-error")->text(), "Submit failed (HTTP 402).");
    EXPECT_TRUE(shown("request-review-note-block")) << "selection and note stay";
    // The second press succeeds: the success view.
    backend.script("POST", "/api/review-requests",
                   Answer::json(200, R"({"requestId":"req-1","checkoutUrl":"https://pay.example/c/1"})"));
    find<QAbstractButton>("request-review-submit")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("request-review-success"); }, 10000));
    const auto sent = backend.requests("POST", "/api/review-requests");
    ASSERT_EQ(sent.size(), 2u);
    // The search includes the JSON quotation marks, so a note that was trimmed before sending
    // would not be found.
    EXPECT_NE(sent[1].body.find("\"  check the mantle  \""), std::string::npos);
    ASSERT_TRUE(shown("request-review-payment"));
    // The opener records addresses in the order of the presses, so payment has to be pressed
    // before tracking for the list below to match.
    find<QAbstractButton>("request-review-open-payment")->click();
    find<QAbstractButton>("request-review-track")->click();
    EXPECT_EQ(opener->opened(),
              (std::vector<std::string>{"https://pay.example/c/1", "https://site.example/reviews/req-1"}));
    EXPECT_EQ(find<PlatformButton>("request-review-track")->text(), "Track on site.example");
    // "Done" only hides the sheet; the object remains, and can still be asked whether it is
    // visible.
    find<QAbstractButton>("request-review-done")->click();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(RequestReviewSheetTest, PaymentAndTrackingPagesOnlyWhereTheyAreSafe) {
    struct Case {
        const char* reply;
        bool payment;
        const char* tracking;
    };
    // The two values are judged apart: a checkout address with a file, javascript or smb scheme
    // gives no payment button, and an id that is missing or holds slashes or a space is left off
    // the tracking address, which then ends at "/reviews/". One literal uses the delimiter j
    // because its text contains a parenthesis followed by a quotation mark, which would end a
    // plain raw string early.
    const Case cases[] = {
        {R"({"requestId":"r-9","checkoutUrl":"https://pay.example/x"})", true,
         "https://site.example/reviews/r-9"},
        {R"({"requestId":"r-9"})", false, "https://site.example/reviews/r-9"},
        {R"({"checkoutUrl":"file:///etc/passwd"})", false, "https://site.example/reviews/"},
        {R"j({"requestId":"../../admin","checkoutUrl":"javascript:alert(1)"})j", false,
         "https://site.example/reviews/"},
        {R"({"requestId":"a b","checkoutUrl":"smb://host/share"})", false, "https://site.example/reviews/"},
    };
    consultants(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        delete sheet.data();
        // The opener outlives each sheet, so its record is emptied to leave exactly one address to
        // compare per row.
        opener->forget();
        open();
        clickCard(0);
        backend.script("POST", "/api/review-requests", Answer::json(200, c.reply));
        find<QAbstractButton>("request-review-submit")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("request-review-success"); }, 10000));
        EXPECT_EQ(shown("request-review-payment"), c.payment);
        find<QAbstractButton>("request-review-track")->click();
        EXPECT_EQ(opener->opened(), std::vector<std::string>{c.tracking});
    }
}

// Without a browser a page button says so and offers the address to copy; with one it shows
// nothing more.
TEST_F(RequestReviewSheetTest, APageNoBrowserCouldOpenIsOfferedToCopy) {
    consultants(1);
    // A null address marks the row in which a browser is present and no notice is expected.
    struct Case {
        const char* name;
        bool browserMissing;
        const char* button;
        const char* address;
    };
    const Case cases[] = {
        {"payment, no browser", true, "request-review-open-payment", "https://pay.example/c/1"},
        {"tracking, no browser", true, "request-review-track", "https://site.example/reviews/req-1"},
        {"payment, a browser", false, "request-review-open-payment", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete sheet.data();
        opener->browserMissing = c.browserMissing;
        open();
        clickCard(0);
        backend.script("POST", "/api/review-requests",
                       Answer::json(200, R"({"requestId":"req-1","checkoutUrl":"https://pay.example/c/1"})"));
        find<QAbstractButton>("request-review-submit")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("request-review-success"); }, 10000));
        // The missing browser is noticed only when a page is asked for, so the success view starts
        // without the notice.
        EXPECT_FALSE(shown("request-review-no-browser"));
        find<QAbstractButton>(c.button)->click();
        QApplication::processEvents();
        EXPECT_EQ(shown("request-review-no-browser"), c.address != nullptr);
        if (!c.address) continue;
        auto* address = find<QLineEdit>("request-review-address");
        EXPECT_EQ(address->text(), QString::fromLatin1(c.address));
        EXPECT_TRUE(address->isReadOnly());
        EXPECT_EQ(address->selectedText(), address->text()) << "selected, ready to copy";
        // Emptied first so that the text found afterwards can only come from the copy button, not
        // from an earlier row.
        QApplication::clipboard()->clear();
        find<QAbstractButton>("request-review-copy-address")->click();
        EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(c.address));
        // Turned into a string because comparing two char pointers would compare addresses, not
        // text. One row's picture is enough.
        if (std::string(c.button) == "request-review-open-payment")
            grabInBothAppearances(*design, sheet, QStringLiteral("request-review-no-browser"));
    }
    opener->browserMissing = false;
}

// The search field and the note are heard by their names, the note by whom it goes to.
TEST_F(RequestReviewSheetTest, TheSearchAndTheNoteHaveAccessibleNames) {
    // Two consultants so that the second can be chosen: a note name that was fixed, or took the
    // first consultant, would not match rev-1.
    consultants(2);
    open();
    EXPECT_EQ(find<QLineEdit>("request-review-search")->accessibleName(), "Search consultants");
    clickCard(1);
    EXPECT_EQ(find<QPlainTextEdit>("request-review-note")->accessibleName(),
              "Optional note to Consultant rev-1");
}

TEST_F(RequestReviewSheetTest, CancelDuringASubmissionClosesAndNothingShowsLater) {
    consultants(1);
    open();
    clickCard(0);
    backend.script("POST", "/api/review-requests", Answer::stalled());
    find<QAbstractButton>("request-review-submit")->click();
    // The cancel must come while the request is open at the backend; without this wait it could be
    // pressed before anything was sent.
    ASSERT_TRUE(backend.waitForHeld(1));
    // Busy and disabled together keep a second press from sending the request again while the
    // first is unanswered.
    EXPECT_TRUE(find<PlatformButton>("request-review-submit")->isBusy());
    EXPECT_FALSE(find<QAbstractButton>("request-review-submit")->isEnabled());
    find<QAbstractButton>("request-review-cancel")->click();
    EXPECT_FALSE(sheet->isVisible());
    delete sheet.data();  // what the presenting window does with a closed sheet
    backend.release();
    // The waits follow the path of a reply: the backend ends the request, the pool finishes its
    // task, and the event loop delivers what that task posted. In another order a late callback to
    // the deleted sheet could go unnoticed.
    ASSERT_TRUE(backend.waitForEnd(backend.requestCount() - 1));
    pool.waitForDone();
    QApplication::processEvents();
    EXPECT_TRUE(opener->opened().empty());
}

TEST_F(RequestReviewSheetTest, OversizedPagesAndQueries) {
    // A page of 1,000 consultants when 10 were asked: all listed, the view stays usable.
    Json page = Json::array();
    // A thousand names of 10 KiB each make a page of about 10 MB, which is why the waits use the
    // long limit.
    for (int i = 0; i < 1000; ++i)
        page.push_back(Json{{"userId", "u" + std::to_string(i)},
                            {"displayName", std::string(10 * 1024, 'n')},
                            {"bio", "<script>x</script>"}});
    backend.script("GET", "/api/reviewers/suggest", Answer::json(200, Json{{"reviewers", page}}.dump()));
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(cards()->cardCount(), 1000);
    cards()->scrollToBottom();
    ASSERT_NO_FATAL_FAILURE(clickCard(999));
    // Checked with ASSERT since the next line reads through the optional. Rows and ids both start
    // at 0, so row 999 is u999.
    ASSERT_TRUE(sheet->model().selected());
    EXPECT_EQ(sheet->model().selected()->userId, "u999");
    // A 10 KB query with reserved characters travels in the query only.
    const QString query = QStringLiteral("a&b=c?d#e/f%g ") + QString(10 * 1024, QLatin1Char('q'));
    auto* search = find<QLineEdit>("request-review-search");
    search->setText(query);
    // setText() does not emit textEdited, which only user edits do, so the signal is sent by hand;
    // typing ten thousand keys would be slow.
    emit search->textEdited(query);
    timers.advance(RequestReviewModel::kSearchPause);
    // The next page asked for as the last cards came into view may still be on its way: the search
    // looked at is the one that carries the query.
    const auto carrying = [&] {
        for (const auto& sent : searches())
            if (sent.queryValue("q") == std::optional<std::string>(query.toStdString()))
                return std::optional(sent);
        return std::optional<LoggedRequest>();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return carrying() && !sheet->model().loading(); }, kAnswerWait));
    EXPECT_EQ(carrying()->path, "/api/reviewers/suggest");
}

TEST_F(RequestReviewSheetTest, TheConceptTitleStandsAsWritten) {
    open(test::kMarkupTitle.toStdString());
    auto* title = find<QLabel>("request-review-title");
    ASSERT_TRUE(title);
    // The label may be cut, so its text without the last character, the ellipsis, has to be a
    // beginning of this quoted title. If nothing was cut, the character dropped is the closing
    // quotation mark and the check still holds. The tooltip must carry the title whole.
    const QString quoted = QStringLiteral("\u201C") + test::kMarkupTitle + QStringLiteral("\u201D");
    // Cut at its end to fit, the markup as written.
    EXPECT_TRUE(quoted.startsWith(test::shownText(*title).chopped(1)))
        << test::shownText(*title).toStdString();
    EXPECT_EQ(test::shownToolTip(title->toolTip()).toStdString(), quoted.toStdString());
}

// Pictures to look at, light and dark.
TEST_F(RequestReviewSheetTest, Pictures) {
    // Taken before any consultant is added, which gives the empty state. The sheet is then deleted
    // and opened anew, so that a fresh first search finds the six.
    open();
    grabInBothAppearances(*design, sheet, QStringLiteral("request-review-empty"));
    delete sheet.data();
    consultants(6);
    open();
    clickCard(1);
    QTest::keyClicks(find<QPlainTextEdit>("request-review-note"), "Please check the subduction part.");
    grabInBothAppearances(*design, sheet, QStringLiteral("request-review-picker"));
    backend.script("POST", "/api/review-requests",
                   Answer::json(200, R"({"requestId":"req-1","checkoutUrl":"https://pay.example/c/1"})"));
    find<QAbstractButton>("request-review-submit")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("request-review-success"); }, 10000));
    grabInBothAppearances(*design, sheet, QStringLiteral("request-review-success"));
}

}  // namespace
}  // namespace kelvra::test
