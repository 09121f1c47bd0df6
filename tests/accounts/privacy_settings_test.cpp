// The Privacy tab, offscreen, over the real account manager and client against the fake backend,
// with a scripted save panel, a recording browser and a diagnostic log in memory: the signed-out
// and signed-in forms, the download (reformatting, the file's mode, the proposed name, cancel,
// failures and their log entry), the policy address and the deletion.

#include <sys/stat.h>
#include <QLabel>
#include <mutex>

#include "accounts/accounts_fixture.h"
#include "data/backend/account_endpoints.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "domain/entities/backend_error.h"
#include "domain/repositories/url_opener.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/platform_button.h"
#include "presentation/viewmodels/accounts/privacy_settings_view_model.h"
#include "presentation/views/settings/privacy_settings_view.h"
#include "shared/files.h"
#include "support/png_grab.h"
#include "support/recording_url_opener.h"
#include "support/task_waits.h"
#include "support/view_fakes.h"

namespace kelvra::test {
namespace {

// A save panel that answers what the test set and runs the test's look while it is "open".
class ScriptedSavePanel final : public FileDialogs {
public:
    // The request is recorded before the hook runs and the answer is read after it, so a hook can
    // inspect the request or still change the answer.
    std::optional<QString> saveFile(QWidget*, const SaveFileRequest& request) override {
        requests.push_back(request);
        if (whileOpen) whileOpen();
        return answer;
    }
    // Unset means the user cancelled, and that is the default: a test that expects a file must set
    // it first. It stays in force for later panels.
    std::optional<QString> answer;
    std::function<void()> whileOpen;
    std::vector<SaveFileRequest> requests;
};

// Adds the tab and its scripted collaborators to the account fixture. Tests may call login()
// before or after open(), but model and view are null until open() has run, and the lookup helpers
// dereference view unchecked.
class PrivacySettingsTest : public AccountsTest {
protected:
    PrivacySettingsTest() {
        ::setenv("KELVRA_APPEARANCE", "light", 1);
        // Built only after the appearance variable is in place; the last argument of setenv makes
        // it replace a value inherited from the shell.
        design = std::make_unique<DesignEnvironment>();
        addAccount("ann@x.io", "Ann", "Lee");
        folder = files::tempDirectory() / "downloads";
        files::ensureDirectory(folder);
    }
    // The view borrows the panel, the confirmations and the design environment by pointer or
    // reference, so it goes before any of them.
    ~PrivacySettingsTest() override { view.reset(); }

    void open() {
        // The website base is given a trailing slash on purpose of the policy link check, which
        // expects exactly one slash in the opened address. The date is passed as a callback that
        // reads the member at the time of the call, so a test can change it after opening.
        model = new PrivacySettingsViewModel(
            PrivacySettingsViewModel::Dependencies{.accounts = *auth,
                                                   .accountAPI = std::make_shared<AccountEndpoints>(client),
                                                   .log = log,
                                                   .websiteBase = backend.baseUrl() + "/",
                                                   .today = [this] { return today; },
                                                   .pool = &pool});
        view = std::make_unique<PrivacySettingsView>(
            *design, *model,
            PrivacySettingsView::Services{
                .opener = opener,
                .dialogs = &panel,
                .confirmations = &confirmations,
                .downloadFolder = [this] { return QString::fromStdString(folder.string()); }});
        // From here the view owns the model, and the raw pointer in the fixture must not be used
        // once the view is reset. As a QObject child the model is deleted in the base destructor,
        // after the view's own members are gone.
        model->setParent(view.get());
        view->resize(640, 720);
        // Visibility checks depend on this: isVisible() is false for every child of a window that
        // has not been shown.
        view->show();
    }
    template <class T = QWidget>
    T* find(const char* name) const {
        // Yields null when no child has both this object name and type T.
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    // A widget that does not exist counts as not shown, so a false result does not prove that the
    // name is right.
    bool shown(const char* name) const {
        QWidget* w = find(name);
        return w && w->isVisible();
    }
    // Looks at labels only and wants the whole text to match; button captions are checked through
    // the button itself.
    bool textShown(const QString& text) const {
        for (auto* label : view->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text) return true;
        return false;
    }
    // Set the backend answer and the panel answer before calling, since the panel opens during the
    // wait. The model must already be downloading when click() returns, or the wait would end at
    // once. A failed ASSERT leaves only this helper, and the calling test goes on.
    void downloadAndWait() {
        auto* button = find<QAbstractButton>("privacy-download-data");
        ASSERT_TRUE(button->isEnabled());
        button->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isDownloading(); }, 20000));
    }
    // An unreadable file becomes a marker text, so the comparison fails with a readable message.
    std::string saved() const { return files::readAll(target).value_or("<none>"); }

    std::unique_ptr<DesignEnvironment> design;
    std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
    std::shared_ptr<DiagnosticLogger> log = std::make_shared<DiagnosticLogger>(std::filesystem::path());
    ScriptedSavePanel panel;
    FakeConfirmations confirmations;
    std::string today = "2025-03-07";
    std::filesystem::path folder;
    // The same place as mine.json inside folder, but spelled out, because folder is still empty
    // when member initializers run and gets its value in the constructor body.
    std::filesystem::path target = files::tempDirectory() / "downloads" / "mine.json";
    PrivacySettingsViewModel* model = nullptr;
    std::unique_ptr<PrivacySettingsView> view;
};

const QString kSignedOutFooter = QStringLiteral(
    "These controls act on your server-side account data. Log in via the account menu (top-right) to enable "
    "them.");

// The tab is opened before the login and never reopened, so the second half passes only if the
// view follows the account state by itself.
TEST_F(PrivacySettingsTest, SignedOutThenSignedInLive) {
    open();
    EXPECT_TRUE(textShown("Log in to download or delete your account data."));
    EXPECT_TRUE(textShown(kSignedOutFooter));
    EXPECT_FALSE(find<QAbstractButton>("privacy-download-data")->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>("privacy-delete-account")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>("privacy-policy-link")->isEnabled());
    find<QAbstractButton>("privacy-policy-link")->click();
    EXPECT_EQ(opener->opened(), (std::vector<std::string>{backend.baseUrl() + "/privacy"})) << "one slash";

    ASSERT_EQ(login("ann@x.io"), nullptr);
    EXPECT_FALSE(textShown("Log in to download or delete your account data."));
    EXPECT_FALSE(textShown(kSignedOutFooter));
    EXPECT_TRUE(find<QAbstractButton>("privacy-download-data")->isEnabled());
    EXPECT_TRUE(find<QAbstractButton>("privacy-delete-account")->isEnabled());
    EXPECT_EQ(find<PlatformButton>("privacy-download-data")->text(), "Download my data…");
}

TEST_F(PrivacySettingsTest, TheDownloadIsSavedPrettySortedOrRaw) {
    struct Row {
        const char* name;
        std::string body;
        std::string saved;
    };
    // Balanced and therefore valid JSON, but deep enough to exhaust the stack of a reader that
    // recurses without a bound. The expected result is the text unchanged.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += '[';
    for (int i = 0; i < 100000; ++i) deep += ']';
    // JSON comes out with keys sorted at every level and two spaces of indent: b before a in the
    // body becomes a before b in the file, and d before c becomes c before d. Text that cannot be
    // parsed, including the byte 0xff that never occurs in UTF-8, is saved byte for byte.
    const Row rows[] = {
        {"json", R"({"b":1,"a":{"d":[1,2],"c":"x"}})",
         "{\n  \"a\": {\n    \"c\": \"x\",\n    \"d\": [\n      1,\n      2\n    ]\n  },\n  \"b\": 1\n}"},
        {"a bare value", "42", "42"},
        {"not json", "name,email\nann,ann@x.io\n", "name,email\nann,ann@x.io\n"},
        {"invalid utf-8", std::string("{\"a\":\"\xff\"}"), std::string("{\"a\":\"\xff\"}")},
        {"nested 100,000 deep", deep, deep},
    };
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    panel.answer = QString::fromStdString(target.string());
    // All rows save to the same path, so each later one also checks replacement: "42" follows a
    // longer document, and leftover bytes from it would break the comparison.
    for (const Row& row : rows) {
        backend.script("GET", "/api/me/export", Answer::raw(200, row.body, "application/json"));
        downloadAndWait();
        EXPECT_EQ(saved(), row.saved) << row.name;
        EXPECT_FALSE(model->downloadError()) << row.name;
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0) << row.name;
        // The mask drops the file type bits; what remains must be read and write for the owner and
        // nothing for anyone else.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << row.name;
    }
    // The panel: its title, the proposed name from the date when it opened, the download folder.
    ASSERT_FALSE(panel.requests.empty());
    EXPECT_EQ(panel.requests.back().title, "Save Your Data");
    EXPECT_EQ(panel.requests.back().suggestedName, "solvarine-data-2025-03-07.json");
    EXPECT_EQ(panel.requests.back().startFolder.toStdString(), folder.string());
    EXPECT_EQ(panel.requests.back().nameFilters, QStringList{"JSON (*.json)"});
}

TEST_F(PrivacySettingsTest, TheSpinnerStaysWhileThePanelIsOpenAndCancelWritesNothing) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    backend.script("GET", "/api/me/export", Answer::raw(200, "{}", "application/json"));
    bool checked = false;
    // Runs inside saveFile(), while the download still counts as in progress. The captured locals
    // are safe to use because downloadAndWait() returns before they go out of scope.
    panel.whileOpen = [&] {
        auto* button = find<PlatformButton>("privacy-download-data");
        EXPECT_TRUE(button->isBusy());
        EXPECT_FALSE(button->isEnabled());
        EXPECT_EQ(button->text(), "Preparing your data…");
        checked = true;
        today = "2026-01-01";  // the name was taken when the panel opened
    };
    panel.answer.reset();
    downloadAndWait();
    // Without this flag the test would also pass if the panel never opened, as its expectations
    // inside the hook would simply not run.
    EXPECT_TRUE(checked);
    EXPECT_FALSE(std::filesystem::exists(target));
    // Cancelling is not a failure: no error line appears and the button returns to its idle
    // caption.
    EXPECT_FALSE(model->downloadError());
    EXPECT_EQ(find<PlatformButton>("privacy-download-data")->text(), "Download my data…");
    EXPECT_FALSE(find<PlatformButton>("privacy-download-data")->isBusy());
}

TEST_F(PrivacySettingsTest, AFailedExportIsShownAndLogged) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    // The server's message contains markup so that the checks below can tell literal display from
    // rendering; the label has to be plain text for the tags to appear as typed.
    backend.script("GET", "/api/me/export", Answer::error(500, "<i>Export</i> is down"));
    downloadAndWait();
    ASSERT_TRUE(model->downloadError());
    const QString line = find<QLabel>("privacy-download-error")->text();
    EXPECT_TRUE(line.startsWith("Couldn't download your data: ")) << line.toStdString();
    EXPECT_TRUE(line.contains("<i>Export</i> is down")) << line.toStdString();
    EXPECT_EQ(find<QLabel>("privacy-download-error")->textFormat(), Qt::PlainText);
    EXPECT_TRUE(panel.requests.empty()) << "no panel after a failure";
    const auto entries = log->entries(LogCategory::export_);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].message, "GDPR data export failed");
    ASSERT_TRUE(entries[0].details);
    const std::string details = *entries[0].details;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(details.rfind("BackendError: server(status: 500", 0), 0u) << details;
    const auto newline = details.find('\n');
    ASSERT_NE(newline, std::string::npos);
    // 29 is the length of "Couldn't download your data: ", so the log's second line holds the same
    // reason the user saw, without that lead-in.
    EXPECT_EQ(details.substr(newline + 1), "User-facing: " + model->downloadError()->substr(29)) << details;

    // An expired session reads as the client's text.
    backend.expireAccessTokens("ann@x.io");
    // Both kinds of token are expired, so the refresh token cannot renew the session and the
    // request ends as unauthenticated.
    backend.expireRefreshTokens("ann@x.io");
    downloadAndWait();
    EXPECT_EQ(*model->downloadError(),
              "Couldn't download your data: " + BackendError::unauthenticated().userMessage());
}

TEST_F(PrivacySettingsTest, AFailedWriteIsShown) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    backend.script("GET", "/api/me/export", Answer::raw(200, "{}", "application/json"));
    // The fixture creates folder but not this subfolder, so the export itself succeeds and only
    // the write fails.
    panel.answer = QString::fromStdString((folder / "no-such-folder" / "x.json").string());
    downloadAndWait();
    ASSERT_TRUE(model->downloadError());
    EXPECT_EQ(model->downloadError()->rfind("Couldn't save the file: ", 0), 0u) << *model->downloadError();
    EXPECT_TRUE(log->entries(LogCategory::export_).empty()) << "a failed write is not logged";
}

TEST_F(PrivacySettingsTest, DeletionCancelFailureAndSuccess) {
    ASSERT_EQ(login("ann@x.io"), nullptr);
    open();
    // Cancel changes nothing.
    confirmations.answer = false;
    find<QAbstractButton>("privacy-delete-account")->click();
    ASSERT_EQ(confirmations.requests.size(), 1u);
    EXPECT_EQ(confirmations.requests[0].title, "Delete your account?");
    EXPECT_EQ(confirmations.requests[0].message,
              "This permanently removes your profile and community identity from our server. Your boards "
              "stay. This "
              "cannot be undone.");
    EXPECT_TRUE(backend.requests("POST", "/api/delete").empty());

    // A download failure first: the two rows are independent.
    backend.script("GET", "/api/me/export", Answer::error(500, "down"));
    downloadAndWait();
    ASSERT_TRUE(model->downloadError());

    // Failure: still signed in, one line; a second start while the first runs is refused.
    confirmations.answer = true;
    // The held answer keeps the deletion in flight until release(), which gives the test time to
    // look at the busy state.
    backend.script("POST", "/api/delete", Answer::error(500, "nope").held());
    find<QAbstractButton>("privacy-delete-account")->click();
    EXPECT_TRUE(model->isDeleting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return backend.heldCount() == 1; }, 10000));
    EXPECT_FALSE(find<QAbstractButton>("privacy-delete-account")->isEnabled());
    // Called on the model directly, since a click on the disabled button would do nothing and
    // prove nothing. The request count below stays at 1 only if the model itself refuses the
    // second start.
    model->deleteAccount();
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isDeleting(); }, 10000));
    settle();
    EXPECT_EQ(backend.requests("POST", "/api/delete").size(), 1u);
    EXPECT_EQ(model->deleteError(), std::optional<std::string>(PrivacySettingsViewModel::kDeleteFailure));
    EXPECT_TRUE(shown("privacy-delete-error"));
    EXPECT_TRUE(shown("privacy-download-error")) << "the download line stays";
    EXPECT_TRUE(auth->isLoggedIn());
    EXPECT_EQ(
        grabInBothAppearances(*design, view.get(), QStringLiteral("privacy-signed-in-errors")).paths.size(),
        2u);

    // A new download clears only its own line.
    backend.script("GET", "/api/me/export", Answer::raw(200, "{}", "application/json"));
    // A cancelled panel is enough here: the export succeeds, so the old download error is cleared
    // without a file being written.
    panel.answer.reset();
    downloadAndWait();
    EXPECT_FALSE(model->downloadError());
    EXPECT_TRUE(model->deleteError());

    // Success: the signed-out form, no message.
    find<QAbstractButton>("privacy-delete-account")->click();
    // Waits for both conditions, so the order in which the logout and the end of the deletion
    // arrive does not matter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !auth->isLoggedIn() && !model->isDeleting(); }, 10000));
    EXPECT_FALSE(model->deleteError());
    EXPECT_FALSE(shown("privacy-delete-error"));
    EXPECT_TRUE(textShown(kSignedOutFooter));
    EXPECT_FALSE(find<QAbstractButton>("privacy-download-data")->isEnabled());
    EXPECT_FALSE(find<QAbstractButton>("privacy-delete-account")->isEnabled());
}

TEST_F(PrivacySettingsTest, ReformattingALargeExport) {
    // An export longer than other JSON from outside may be (exports run far longer) is reformatted
    // whole; the same of text that is not JSON comes back as it was. Just past that bound is where
    // a reader with the usual limits would give up; more only costs time and memory.
    const std::size_t size = json::JsonLimits{}.maxBytes + 1024 * 1024;
    // Each element adds 29 bytes, so the text ends at most 28 bytes past the wanted size. The last
    // comma is then overwritten by the closing bracket, which makes the array valid.
    std::string big = "[";
    while (big.size() < size) big += R"({"z":"0123456789","a":12345},)";
    big.back() = ']';
    const std::string pretty = PrivacySettingsViewModel::reformatted(big);
    EXPECT_GT(pretty.size(), big.size());
    // The first 20 characters reach just past the first value, and show a moved ahead of z by the
    // sorting.
    EXPECT_EQ(pretty.substr(0, 20), "[\n  {\n    \"a\": 12345");
    const std::string end = "\"z\": \"0123456789\"\n  }\n]";
    EXPECT_EQ(pretty.substr(pretty.size() - end.size()), end) << "the end was reformatted too";
    std::string raw(size, 'x');
    EXPECT_EQ(PrivacySettingsViewModel::reformatted(raw), raw);
}

}  // namespace
}  // namespace kelvra::test
