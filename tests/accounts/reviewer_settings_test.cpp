// The Consultant tab, offscreen, over the real account manager and client against the fake
// backend: what it shows signed out, without a record, enrolled and listed; what a save sends
// and how each refusal reads; reloading for another account; and the web addresses it opens.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <mutex>

#include "accounts/accounts_fixture.h"
#include "data/backend/review_endpoints.h"
#include "domain/repositories/url_opener.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/text_link_button.h"
#include "presentation/viewmodels/reviews/reviewer_settings_view_model.h"
#include "presentation/views/settings/reviewer_settings_view.h"
#include "presentation/views/settings/settings_form.h"
#include "support/png_grab.h"
#include "support/recording_url_opener.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

// Exercises the Consultant tab from clicks on its widgets down to the requests that reach the fake
// backend. A test usually signs in, may prepare a record or a scripted answer, and then calls
// open(), which builds model and view and lets the first load finish; an answer meant for that
// load must be set before open(). Widgets are found by object name, and results are read from
// them, from the model, from the recorded requests or from the addresses given to the opener. The
// view owns the model, so a fresh load takes a reset view and another open().
class ReviewerSettingsTest : public AccountsTest {
protected:
    ReviewerSettingsTest() {
        ::setenv("KELVRA_APPEARANCE", "light", 1);
        // Created after the variable above is set, so the light appearance is already in the
        // environment when it is constructed.
        design = std::make_unique<DesignEnvironment>();
        addAccount("ann@x.io", "Ann", "Lee");
        addAccount("ben@x.io", "Ben", "Okafor");
        backend.setConnectStatus(true, true);
    }
    // Destroys the view, and with it the model, while the account manager and the pool that the
    // model refers to still exist in the base fixture.
    ~ReviewerSettingsTest() override { view.reset(); }

    // An empty base stands for the fake backend's own address. A test passes another one to see
    // how addresses are joined, for example one with a trailing slash.
    void open(std::string base = {}) {
        model = new ReviewerSettingsViewModel(
            ReviewerSettingsViewModel::Dependencies{.accounts = *auth,
                                                    .reviews = std::make_shared<ReviewEndpoints>(client),
                                                    .websiteBase = base.empty() ? backend.baseUrl() : base,
                                                    .pool = &pool});
        view = std::make_unique<ReviewerSettingsView>(*design, *model, opener);
        // From here the view deletes the model. Qt deletes children in the QObject destructor,
        // after the view's own part is gone, so the view can still use the model while it is torn
        // down.
        model->setParent(view.get());
        view->resize(640, 560);
        view->show();
        settle();
    }
    void settle() { test::settle(pool); }

    // Searches all levels below the view, hidden widgets included. Returns null when the name is
    // missing or the widget is not a T.
    template <class T = QWidget>
    T* find(const char* name) const {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // A widget that does not exist reads as not shown. isVisible() also needs every ancestor to be
    // visible, so a child of a hidden page counts as hidden.
    bool shown(const char* name) const {
        QWidget* w = find(name);
        return w && w->isVisibleTo(view.get()) && w->isVisible();
    }
    // Being logged out wins over the load state, so "loading" and "form" are reported for a
    // signed-in account.
    std::string state() const {
        if (model->loggedOut()) return "logged out";
        return model->loaded() ? "form" : "loading";
    }
    std::string ann() { return backend.account("ann@x.io")->id; }
    void enrol(const std::string& userId, std::string status, std::optional<std::string> rank,
               std::vector<std::string> domains = {}) {
        FakeReviewer r;
        r.userId = userId;
        r.displayName = "Geologist";
        r.bio = "Rocks.";
        r.status = std::move(status);
        r.rankingTier = std::move(rank);
        r.domains = std::move(domains);
        backend.addReviewer(r);
    }
    // A line edit gets key presses over its selected text, so the new text replaces the old one
    // the way a user's typing would. An empty text sends no key and leaves a line edit as it was.
    // The multi-line field is set in one go.
    void typeInto(const char* name, const QString& text) {
        if (auto* edit = find<QLineEdit>(name)) {
            edit->selectAll();
            QTest::keyClicks(edit, text);
        } else {
            find<QPlainTextEdit>(name)->setPlainText(text);
        }
    }
    // Needs a form that can be saved, since click() on a disabled button does nothing and the wait
    // would prove nothing. A failed assertion leaves this method but not the calling test, which
    // has to check for it where going on would do harm.
    void saveAndWait() {
        auto* save = find<QAbstractButton>("reviewer-save");
        ASSERT_TRUE(save->isEnabled());
        save->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->saving(); }, kAnswerWait));
        settle();
    }
    // The body of the newest save, or nothing when none was sent. Earlier saves of the same test
    // are skipped by taking the last request.
    std::optional<Json> lastSaveBody() const {
        const auto sent = backend.requests("POST", "/api/reviewers");
        if (sent.empty()) return std::nullopt;
        return Json::parse(sent.back().body);
    }

    std::unique_ptr<DesignEnvironment> design;
    // Lives as long as the test and not just one view, so opened() gathers addresses over several
    // open() calls and back() is the newest.
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    // Borrowed from the view: valid from open() until the view is reset or replaced.
    ReviewerSettingsViewModel* model = nullptr;
    std::unique_ptr<ReviewerSettingsView> view;
};

// The tab is opened before anybody signs in, so the form can appear only because the model notices
// the new account, not because a new view was built.
TEST_F(ReviewerSettingsTest, SignedOutThenSignedInWithoutReopening) {
    open();
    EXPECT_EQ(state(), "logged out");
    EXPECT_TRUE(shown("reviewer-logged-out"));
    EXPECT_FALSE(shown("reviewer-form"));
    ASSERT_EQ(login("ann@x.io"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == "form"; }, 10000));
    settle();
    // No record: empty form, "Become a consultant", the card link disabled, the directory not.
    EXPECT_TRUE(shown("reviewer-form"));
    EXPECT_FALSE(model->profile());
    EXPECT_FALSE(shown("reviewer-listed"));
    EXPECT_EQ(find<PlatformButton>("reviewer-save")->text(), "Become a consultant");
    EXPECT_FALSE(find<QAbstractButton>("reviewer-card-link")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>("reviewer-directory-link")->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>("reviewer-save")->isEnabled()) << "no profession yet";
    // The button goes by the trimmed text: three blanks count as no profession.
    typeInto("reviewer-profession", "   ");
    EXPECT_FALSE(find<QAbstractButton>("reviewer-save")->isEnabled()) << "blanks only";
}

TEST_F(ReviewerSettingsTest, ListedBannerAndRank) {
    struct Row {
        const char* name;
        const char* status;
        std::optional<std::string> rank;
        bool banner;
        std::optional<std::string> badge;
    };
    // The banner needs the status "active" in exactly this spelling, while the badge depends on
    // the rank alone and is its upper-case form. "Active" with "expert" therefore gives the badge
    // EXPERT but no banner.
    const Row rows[] = {
        {"active with rank", "active", "expert", true, "EXPERT"},
        {"active without rank", "active", std::nullopt, true, std::nullopt},
        {"case differs", "Active", "expert", false, "EXPERT"},
        {"pending", "pending", std::nullopt, false, std::nullopt},
    };
    ASSERT_EQ(login("ann@x.io"), nullptr);
    for (const Row& row : rows) {
        backend.script("GET", "/api/reviewers",
                       Answer::json(200, Json{{"reviewer",
                                               [&] {
                                                   Json r{{"userId", ann()},
                                                          {"status", row.status},
                                                          {"domains", {"geology", "volcanoes"}}};
                                                   // Without a rank the key is left out of the record
                                                   // altogether and not sent as null.
                                                   if (row.rank) r["rankingTier"] = *row.rank;
                                                   return r;
                                               }()}}
                                             .dump()));
        open();
        EXPECT_EQ(shown("reviewer-listed"), row.banner) << row.name;
        EXPECT_EQ(model->rankBadge(), row.badge) << row.name;
        // The "Active" row has a badge while its banner is hidden, so the rank label is compared
        // with the badge only where the banner is up.
        if (row.banner) {
            EXPECT_EQ(shown("reviewer-rank"), row.badge.has_value()) << row.name;
        }
        EXPECT_EQ(find<QLineEdit>("reviewer-domains")->text(), "geology, volcanoes") << row.name;
        // Having a record is enough for this title, whatever its status: the pending row reads the
        // same.
        EXPECT_EQ(find<PlatformButton>("reviewer-save")->text(), "Save changes") << row.name;
        // The next row needs a new model, because its scripted record is picked up by the load
        // that open() starts.
        view.reset();
    }
}

// The three fields and their placeholders read at the body size, at any text scale.
TEST_F(ReviewerSettingsTest, TheFieldsFollowTheTextScale) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    // The larger scale comes first, so the second round also proves that the fields shrink back.
    for (const double scale : {1.5, 1.0}) {
        design->accessibility().setTextScale(scale);
        QCoreApplication::processEvents();
        // Read after the scale is set, so the expected size comes from the design itself and no
        // point size is fixed here.
        const double body = design->font(TypographyToken::body).pointSizeF();
        for (const char* name : {"reviewer-profession", "reviewer-bio", "reviewer-domains"})
            EXPECT_EQ(find<QWidget>(name)->font().pointSizeF(), body) << name << " at " << scale;
    }
}

// Compares the whole body, so a blank bio or an empty domain list has to leave its key out:
// sending "" or [] would fail as well.
TEST_F(ReviewerSettingsTest, TheSaveBody) {
    struct Row {
        const char* name;
        const char* profession;
        const char* bio;
        const char* domains;
        Json expected;
    };
    // In the first row the commas give " rocks ", "", " lava", "   ", "rocks" and "\tice ". Each
    // piece is trimmed and the empty ones are dropped, which leaves rocks, lava, rocks, ice: order
    // and duplicates are kept. Trimming a piece does not touch line breaks, so "a\n" stays in the
    // last row, while the bio loses its trailing ones.
    const Row rows[] = {
        {"trims and splits", "  Geologist\t", "  Rocks.\n\n", " rocks ,, lava,   ,rocks,\tice ",
         Json{{"displayName", "Geologist"},
              {"bio", "Rocks."},
              {"domains", {"rocks", "lava", "rocks", "ice"}}}},
        {"blank bio and commas only", "Geologist", " \n \n", " , ,, ", Json{{"displayName", "Geologist"}}},
        {"line breaks stay inside a piece", "G", "", "a\n, b",
         Json{{"displayName", "G"}, {"domains", {"a\n", "b"}}}},
    };
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    for (const Row& row : rows) {
        typeInto("reviewer-profession", QString::fromUtf8(row.profession));
        typeInto("reviewer-bio", QString::fromUtf8(row.bio));
        // Set on the model and not typed, so that tabs and line breaks reach the splitting as text
        // and not as key presses.
        model->setDomains(row.domains);
        saveAndWait();
        EXPECT_EQ(lastSaveBody(), row.expected) << row.name;
    }
    // 10,000 commas: no domains key.
    model->setDomains(std::string(10000, ','));
    saveAndWait();
    EXPECT_FALSE(lastSaveBody()->contains("domains"));
    // After a successful save: listed, the fields keep what was typed.
    EXPECT_TRUE(model->message()->ok);
    EXPECT_EQ(model->message()->text, "Saved — you're listed. Authors can now find you.");
    EXPECT_TRUE(shown("reviewer-listed"));
    EXPECT_EQ(find<PlatformButton>("reviewer-save")->text(), "Save changes");
    // The last body carried no domains, so a field refilled from the saved record would be empty
    // here.
    EXPECT_EQ(find<QLineEdit>("reviewer-domains")->text().size(), 10000);
}

TEST_F(ReviewerSettingsTest, RefusalsAndTheirLines) {
    struct Row {
        const char* name;
        Answer answer;
        bool payoutPrompt;
        std::string line;
    };
    const std::string huge = eightMebibyteText();
    // A text from the server is shown when there is one. Without it the line follows the kind of
    // failure: 403 asks for the Stripe account, a rate limit asks to wait, a broken connection
    // names the network, and 500 shows its number. The payout prompt follows the 403 alone, with
    // or without a text.
    const Row rows[] = {
        {"an 8 MiB server text: one bounded line", Answer::error(409, huge), false, boundedServerText(huge)},
        {"403 with text", Answer::error(403, "Finish <b>payouts</b> first"), true,
         "Finish <b>payouts</b> first"},
        {"403 without text", Answer::json(403, "{}"), true,
         "Connect your Stripe account first, then become a reviewer."},
        {"500 without text", Answer::json(500, "{}"), false, "Failed (HTTP 500)."},
        {"409 with text", Answer::error(409, "Already enrolled"), false, "Already enrolled"},
        {"rate limited", Answer::rateLimited("Slow down"), false, "Slow down"},
        {"rate limited without a text", Answer::rateLimited(), false,
         "Too many attempts. Please wait a moment and try again."},
        {"dropped", Answer::closedMidBody(200, "{}", 0), false,
         "Network error — check your connection and try again."},
    };
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    // Typed once for all rows: a refusal leaves the field alone, which keeps the button enabled
    // for the next save.
    typeInto("reviewer-profession", "Geologist");
    for (const Row& row : rows) {
        backend.script("POST", "/api/reviewers", row.answer);
        // A save still on its way would land in the next row: a wait that runs out ends the test.
        ASSERT_NO_FATAL_FAILURE(saveAndWait()) << row.name;
        ASSERT_TRUE(model->message()) << row.name;
        EXPECT_FALSE(model->message()->ok) << row.name;
        EXPECT_EQ(find<QLabel>("reviewer-message")->text().toStdString(), row.line) << row.name;
        // With plain text the label shows the <b> of the 403 row as written. Qt's automatic format
        // could take it for markup.
        EXPECT_EQ(find<QLabel>("reviewer-message")->textFormat(), Qt::PlainText) << row.name;
        // Compares which theme entry the label uses, not a colour value, so the check does not
        // depend on the appearance.
        EXPECT_EQ(find<ToneLabel>("reviewer-message")->tone(), &SVTheme::errorRed) << row.name;
        // One view serves all rows. The 500 row comes after two 403 rows, so its false shows that
        // the prompt is taken down again.
        EXPECT_EQ(shown("reviewer-payout-prompt"), row.payoutPrompt) << row.name;
        EXPECT_EQ(find<QLineEdit>("reviewer-profession")->text(), "Geologist") << row.name;
    }
    // With the prompt up, the payouts page opens.
    backend.script("POST", "/api/reviewers", Answer::error(403, ""));
    // The last row left the prompt down; this 403 brings its button back.
    saveAndWait();
    find<QAbstractButton>("reviewer-open-payouts")->click();
    EXPECT_EQ(opener->opened().back(), backend.baseUrl() + "/account?tab=payouts");
    // A change of account clears the prompt and the line.
    ASSERT_EQ(login("ben@x.io"), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->message(); }, 10000));
    EXPECT_FALSE(model->needsConnect());
    EXPECT_FALSE(shown("reviewer-payout-prompt"));
}

TEST_F(ReviewerSettingsTest, ASaveWhoseReloadFails) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    typeInto("reviewer-profession", "Geologist");
    // Scripted after open(), so the first load has passed and the failure meets the reload that
    // follows the save.
    backend.script("GET", "/api/reviewers", Answer::error(500, "down"));
    saveAndWait();
    EXPECT_TRUE(model->message()->ok);
    EXPECT_EQ(model->message()->text,
              "Saved — but couldn't re-load your profile. Reopen Settings to verify.");
    EXPECT_EQ(find<ToneLabel>("reviewer-message")->tone(), &SVTheme::successGreen);
    // The save went through, but the model still holds no record, and the button's title goes by
    // the record.
    EXPECT_EQ(find<PlatformButton>("reviewer-save")->text(), "Become a consultant");
}

// Three loads are in play: ann's first one, ben's held one and ann's second. The test is about the
// held answer arriving when its account is no longer the active one.
TEST_F(ReviewerSettingsTest, ALoadForTheEarlierAccountNeverFillsTheForm) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    enrol(ann(), "active", "expert", {"geology"});
    open();
    ASSERT_EQ(find<QLineEdit>("reviewer-profession")->text(), "Geologist");
    // Ben's load is held; the switch back to ann starts hers, and ben's answer arrives after it.
    backend.script(
        "GET", "/api/reviewers",
        Answer::json(200, R"({"reviewer":{"userId":"stale","displayName":"Stale","status":"active"}})")
            .held());
    ASSERT_EQ(login("ben@x.io"), nullptr);
    // Makes sure that ben's request has taken the held answer. If the switch came sooner, ann's
    // second load could take it instead.
    ASSERT_TRUE(backend.waitForHeld(1));
    run([&](auto done) { auth->switchAccount("ann@x.io", done); });
    backend.release();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return backend.requests("GET", "/api/reviewers").size() >= 3; }, 10000));
    settle();
    EXPECT_EQ(find<QLineEdit>("reviewer-profession")->text(), "Geologist") << "the held answer came too late";
    // The stale record has no domains, so applying it would show here as well as in the
    // profession.
    EXPECT_EQ(find<QLineEdit>("reviewer-domains")->text(), "geology");
}

TEST_F(ReviewerSettingsTest, CardAddresses) {
    struct Row {
        const char* name;
        std::string userId;
        std::string path;
    };
    // An id goes into the path only when it can stand there unescaped: letters, digits and "-",
    // "_", ".", "~" pass. A blank or a slash leads to the directory page instead, and so does
    // "..", which has only permitted characters but would be a step up in the path.
    const Row rows[] = {
        {"plain", "u-42_a.b~c", "/reviewers/u-42_a.b~c"},
        {"with a space", "u 42", "/reviewers"},
        {"with a slash", "a/../me", "/reviewers"},
        {"dot dot", "..", "/reviewers"},
    };
    ASSERT_EQ(login("ann@x.io"), nullptr);
    for (const Row& row : rows) {
        backend.script(
            "GET", "/api/reviewers",
            Answer::json(200, Json{{"reviewer", {{"userId", row.userId}, {"status", "active"}}}}.dump()));
        // The base ends in a slash here, while the expected address has just one slash before
        // "reviewers".
        open(backend.baseUrl() + "/");
        find<QAbstractButton>("reviewer-card-link")->click();
        EXPECT_EQ(opener->opened().back(), backend.baseUrl() + row.path) << row.name;
        view.reset();
    }
    open();
    find<QAbstractButton>("reviewer-directory-link")->click();
    EXPECT_EQ(opener->opened().back(), backend.baseUrl() + "/reviewers");
}

// The two links of the web carry their symbols before their texts.
TEST_F(ReviewerSettingsTest, TheWebLinksCarryTheirSymbols) {
    // Nobody is signed in. The links are found all the same, because the search includes hidden
    // widgets.
    open();
    struct Row {
        const char* link;
        const char* symbol;
    };
    for (const Row& row : {Row{"reviewer-card-link", "person.crop.circle"},
                           Row{"reviewer-directory-link", "list.bullet.rectangle"}}) {
        SCOPED_TRACE(row.link);
        auto* link = find<TextLinkButton>(row.link);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->symbol(), QString::fromLatin1(row.symbol));
        // Room before the text for a symbol about a line high.
        const QFontMetrics metrics(link->font());
        // A lower bound only: the text's width plus one ascent, which is about the height of the
        // symbol.
        EXPECT_GE(link->sizeHint().width(), metrics.horizontalAdvance(link->text()) + metrics.ascent())
            << "room for the symbol before the text";
    }
}

TEST_F(ReviewerSettingsTest, Looks) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    // A rank of 10,000 letters without a blank offers no place to wrap, so the label has to limit
    // its own width.
    enrol(ann(), "active", std::string(10000, 'k'), {"geology", "volcanoes"});
    open();
    ASSERT_TRUE(shown("reviewer-rank"));
    EXPECT_LE(find<QWidget>("reviewer-rank")->width(), 360) << "a 10 KB rank does not widen the tab";
    view.reset();
    // Ann's enrolled record still has the long rank, so the pictures take a scripted record with a
    // short one.
    backend.script(
        "GET", "/api/reviewers",
        Answer::json(
            200,
            R"({"reviewer":{"userId":"u1","displayName":"Geologist","status":"active","rankingTier":"expert"}})"));
    open();
    // One picture for each of the two appearances.
    EXPECT_EQ(grabInBothAppearances(*design, view.get(), QStringLiteral("consultant-listed")).paths.size(),
              2u);
    backend.script("POST", "/api/reviewers", Answer::error(403, ""));
    // Nothing has to be typed first: the profession was filled from the record's displayName, so
    // the button is enabled.
    saveAndWait();
    ASSERT_TRUE(shown("reviewer-payout-prompt"));
    EXPECT_EQ(
        grabInBothAppearances(*design, view.get(), QStringLiteral("consultant-payout-prompt")).paths.size(),
        2u);
}

}  // namespace
}  // namespace kelvra::test
