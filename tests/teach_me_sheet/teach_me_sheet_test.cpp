// The Teach Me sheet: start-up and the key check, the header's Close per phase, the library rows,
// the configure, building, done and failed views, the open panel, outside text shown as plain
// text, and pictures of each view.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/platform_button.h"
#include "presentation/views/teach_me/teach_me_sheet.h"
#include "support/gate.h"
#include "support/png_grab.h"
#include "teach_me/teach_me_fixture.h"

namespace kelvra::test {
namespace {

using Kind = TeachMePhase::Kind;

// A provider whose key check answers what the test set.
class KeyedProvider final : public AIProvider {
public:
    // The key answer is fixed at construction, while stream and generate pass straight to the
    // shared ScriptedTeacher, so a test can refuse the key without touching the scripted lessons.
    explicit KeyedProvider(std::shared_ptr<ScriptedTeacher> inner, bool keyOk)
        : inner_(std::move(inner)), keyOk_(keyOk) {}
    std::string providerId() const override { return "keyed"; }
    std::string displayName() const override { return "Keyed"; }
    bool validateAPIKey() override { return keyOk_; }
    std::vector<AIModel> availableModels() const override { return {}; }
    void stream(const AIRequest& r, const AIStreamHandler& h, std::stop_token s) override {
        inner_->stream(r, h, s);
    }
    AIResponse generate(const AIRequest& r, std::stop_token s) override { return inner_->generate(r, s); }

private:
    std::shared_ptr<ScriptedTeacher> inner_;
    bool keyOk_;
};

// Stands in for the native file panel. Each openFile call records its request and returns `answer`
// at once; an empty answer acts as a cancelled panel, which is also the state before a test sets
// one.
class PickingDialogs final : public FileDialogs {
public:
    std::optional<QString> saveFile(QWidget*, const SaveFileRequest&) override { return std::nullopt; }
    std::optional<QString> openFile(QWidget*, const OpenFileRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    std::optional<QString> answer;
    std::vector<OpenFileRequest> requests;
};

// Tests script the library, the book or the text scale first and then call open(), because the
// sheet starts its key check and library load as soon as it exists. Phases are often set directly
// on the view model, which shows a page without the work behind it.
class TeachMeSheetTest : public TeachMeFixture {
public:
    // Deliberately empty: the sheet is built by open(), after the test has prepared what it will
    // read.
    void SetUp() override {}
    // The state is reset while the sheet still exists, then the sheet is deleted and the remaining
    // events are settled. `sheet` is not cleared here, so a test that calls this midway must set
    // it to nullptr itself, or the final TearDown would delete it a second time.
    void TearDown() override {
        if (sheet && sheet->models().state) sheet->models().state->reset();
        delete sheet;
        settle();
    }

    // Builds and shows the sheet, then returns once its models exist. The parameter `book` is the
    // book the sheet opens with and hides the fixture's scripted `book` within this function.
    TeachMeSheet* open(std::optional<MyBook> book = std::nullopt, bool keyOk = true) {
        TeachMeSheetDependencies deps;
        // keyOk is captured by value because the sheet calls this later, after open() may have
        // returned. The resolved provider serves only the key check here, as makeModels ignores
        // the one it is given.
        deps.resolveProvider = [this, keyOk] { return std::make_shared<KeyedProvider>(model, keyOk); };
        deps.makeModels = [this](std::shared_ptr<AIProvider>) { return makeModels(); };
        deps.fileDialogs = &dialogs;
        deps.openBoard = [this](const Uuid& board, const std::optional<Uuid>& root) {
            opened.emplace_back(board, root);
        };
        // The close callback only counts. The sheet stays alive after Close or Done, so a test can
        // go on clicking and reading it.
        sheet = new TeachMeSheet(design, std::move(deps), std::move(book), [this] { ++closes; });
        sheet->show();
        // The models appear only once the event loop has run. EXPECT is used because ASSERT needs
        // a function that returns void; if the wait fails, vmp stays null and the test's next use
        // of it crashes.
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet->models().state != nullptr; }));
        vmp = sheet->models().state;
        return sheet;
    }

    template <class T = QWidget>
    T* find(const QString& name) const {
        return sheet->findChild<T*>(name);
    }
    // isVisibleTo asks whether the button would show if the sheet did, so the answer doesn't
    // depend on the window system. A missing button counts as not shown.
    bool closeShown() const {
        auto* close = find<QAbstractButton>("teach-me-close");
        return close && close->isVisibleTo(sheet);
    }
    QString text(const QString& name) const {
        auto* label = find<QLabel>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }
    // Collects only labels that are visible within the current page; the page itself must exist,
    // as its pointer is not checked.
    QStringList labelTexts() const {
        QStringList out;
        for (auto* l : find<QWidget>("teach-me-page")->findChildren<QLabel*>())
            if (l->isVisibleTo(sheet)) out << l->text();
        return out;
    }
    // Matches the exact text among visible buttons and returns the first, or nullptr. Callers that
    // click the result directly rely on the right phase being on show.
    QAbstractButton* buttonTitled(const QString& title) const {
        for (auto* b : sheet->findChildren<QAbstractButton*>())
            if (b->text() == title && b->isVisibleTo(sheet)) return b;
        return nullptr;
    }
    // Runs the event loop while waiting, which lets results from the run reach the view model. It
    // gives up after 20 seconds and returns false.
    bool waitPhase(Kind kind) {
        return QTest::qWaitFor([&] { return vmp->phase().kind == kind; }, 20000);
    }

    // Starts a run of the tree Q (fanout 4, depth 2) that waits at `held`'s book query.
    void runHeldAt(const std::string& held) {
        scriptTree("Q", 4, 2);
        // The answer keeps a raw pointer to the gate, so a test may replace `gate` only after the
        // run that uses it has ended. The stop token goes to the gate as well, so a stopped run
        // need not wait for open().
        book->answer(held, [g = gate.get()](std::stop_token stop) {
            g->pass(stop);
            return QueryOutcome::withPassages({{"x", 0.9, 1}});
        });
        vmp->setDraft(bookRecord("d1", "Botany"));
        vmp->setRootQuestion("Q");
        vmp->setPhase(TeachMePhase::configure());
        sheet->models().run->startTeaching();
        ASSERT_TRUE(waitPhase(Kind::building));
        // Building begins before the held query is reached. Waiting for the gate to be entered
        // makes sure the run has got as far as `held` before the caller looks at it.
        gate->awaitEntered();
    }

    DesignEnvironment design;
    PickingDialogs dialogs;
    // Has no parent widget, so the fixture owns it and deletes it in TearDown.
    TeachMeSheet* sheet = nullptr;
    // Borrowed from the sheet's models and refreshed by each open(). It dangles once those models
    // are gone.
    TeachMeViewModel* vmp = nullptr;
    int closes = 0;
    std::vector<std::pair<Uuid, std::optional<Uuid>>> opened;
    std::unique_ptr<Gate> gate = std::make_unique<Gate>();
};

// ---- start-up

TEST_F(TeachMeSheetTest, WithoutAUsableKeyTheSheetFails) {
    open(std::nullopt, false);
    // The models are built even though the key is refused, which is why open() can still wait for
    // them; the refusal shows up as the failed phase.
    ASSERT_TRUE(waitPhase(Kind::failed));
    EXPECT_EQ(text("teach-me-phase-title-text"), "Something went wrong");
    EXPECT_EQ(text("teach-me-phase-subtitle"), TeachMeSheet::kKeyMessage);
    EXPECT_TRUE(buttonTitled("Try again"));
    EXPECT_TRUE(buttonTitled("Close"));
    // The key is still refused, yet the click brings back the source picker at once, before the
    // event loop runs again.
    buttonTitled("Try again")->click();
    EXPECT_EQ(vmp->phase(), TeachMePhase::pickSource()) << "the model was built all the same";
}

TEST_F(TeachMeSheetTest, AnInitialBookOpensAtConfigure) {
    // The title carries an ampersand and tags, so the heading would come out differently if it
    // were read as rich text.
    open(myBook("b1", "Cells & <b>Tissues</b>"));
    EXPECT_EQ(vmp->phase(), TeachMePhase::configure());
    EXPECT_EQ(vmp->perRunDepth(), 2);
    EXPECT_EQ(text("teach-me-configure-heading"), "Imported “Cells & <b>Tissues</b>”.");
    EXPECT_EQ(find<QLabel>("teach-me-configure-heading")->textFormat(), Qt::PlainText);
    // Lets the key check finish after the first look, since a late success could otherwise send
    // the sheet back to the picker unnoticed.
    settle();
    EXPECT_EQ(vmp->phase(), TeachMePhase::configure()) << "a usable key leaves it there";
}

// ---- the header

TEST_F(TeachMeSheetTest, CloseIsOfferedExceptWhileUploadingOrBuilding) {
    open();
    struct Row {
        TeachMePhase phase;
        bool close;
    };
    const std::vector<Row> rows = {
        {TeachMePhase::pickSource(), true},
        {TeachMePhase::configure(), true},
        {TeachMePhase::uploading(0.2, 3, 9), false},
        {TeachMePhase::building(), false},
        {TeachMePhase::done(3), true},
        {TeachMePhase::failed("x"), true},
    };
    for (const Row& row : rows) {
        vmp->setPhase(row.phase);
        EXPECT_EQ(closeShown(), row.close) << ::testing::PrintToString(row.phase);
    }
    // The last row left the sheet in the failed phase, so the picker is restored before the
    // header's own Close is clicked.
    vmp->setPhase(TeachMePhase::pickSource());
    find<QAbstractButton>("teach-me-close")->click();
    EXPECT_EQ(closes, 1);
}

// ---- source picking

TEST_F(TeachMeSheetTest, LibraryRows) {
    // Takes the book by value and returns the changed copy. Zero days and no value are different
    // cases: 0 reads "archives on the next sweep", while nullopt leaves the plain "Your book".
    auto days = [](MyBook b, std::optional<std::int64_t> d) {
        b.daysToArchive = d;
        return b;
    };
    // Set before open(), since the library is loaded while the picker is on show. Each book varies
    // one thing, the status, the role or the days left, so each row of the table below pins one
    // rule.
    knowledge->setLibrary({myBook("a", "Archived", "archived"), days(myBook("b", "Three days"), 3),
                           days(myBook("c", "Zero days"), 0), myBook("d", "No days"),
                           myBook("e", "Shared", "active", "reader"), myBook("f", "Hidden", "hidden"),
                           myBook("g", "Draft", "draft")});
    open();
    vmp->setSourceTab(TeachMeSourceTab::library);
    ASSERT_TRUE(QTest::qWaitFor([&] { return vmp->myBooks().size() == 7; }));
    struct Row {
        std::string id;
        QString subtitle;
        QString badge;
        QColor color;
    };
    const std::vector<Row> rows = {
        {"a", "Your book · archived in the cloud — select to restore", "Archived", design.theme().errorRed},
        {"b", "Your book · archives in 3d if unused", "Live", QColor(52, 199, 89)},
        {"c", "Your book · archives on the next sweep (unused)", "Live", QColor(52, 199, 89)},
        {"d", "Your book", "Live", QColor(52, 199, 89)},
        {"e", "Shared with you", "Live", QColor(52, 199, 89)},
        {"f", "Your book", "Hidden", QColor(142, 142, 147)},
        {"g", "Your book", "Half uploaded", QColor(255, 149, 0)},
    };
    for (const Row& row : rows) {
        auto* r = find<QAbstractButton>(QString::fromStdString("teach-me-library-row-" + row.id));
        ASSERT_TRUE(r) << row.id;
        EXPECT_EQ(r->findChild<QLabel*>("teach-me-library-subtitle")->text(), row.subtitle) << row.id;
        auto* badge = r->findChild<QLabel*>("teach-me-library-badge");
        EXPECT_EQ(badge->text(), row.badge) << row.id;
        // The colour is read from a property, not from pixels. If the property were missing,
        // value<QColor>() would give an invalid colour and the comparison would fail.
        EXPECT_EQ(badge->property("badgeColor").value<QColor>(), row.color) << row.id;
    }
    // Choosing an archived book goes straight to configure without restoring it. The restore is
    // left to the start button, whose title changes while its object name stays the same.
    find<QAbstractButton>("teach-me-library-row-a")->click();
    EXPECT_EQ(vmp->phase(), TeachMePhase::configure());
    EXPECT_EQ(vmp->selectedLibraryBook()->id, "a");
    EXPECT_EQ(vmp->perRunDepth(), 2);
    EXPECT_EQ(buttonTitled("Unarchive & start teaching")->objectName(), "teach-me-start-teaching");
}

TEST_F(TeachMeSheetTest, AnEmptyLibrarySaysSo) {
    open();
    vmp->setSourceTab(TeachMeSourceTab::library);
    settle();
    EXPECT_EQ(text("teach-me-no-books"), "No books yet.");
    // A lower bound, because opening the sheet and switching tabs may each cause a load.
    EXPECT_GE(knowledge->myBooksCalls(), 1) << "the library is loaded while the picker shows";
}

TEST_F(TeachMeSheetTest, ThePanelOffersDocumentsOnlyAndAPickShowsTheFile) {
    struct Row {
        const char* path;
        bool accepted;
    };
    // Only the last suffix counts, and its case doesn't matter: a.PDF passes, a.pdf.exe is judged
    // as exe, and README has no suffix to accept.
    const std::vector<Row> rows = {{"/d/a.pdf", true},   {"/d/a.PDF", true},      {"/d/a.txt", true},
                                   {"/d/a.md", true},    {"/d/a.markdown", true}, {"/d/a.rtf", true},
                                   {"/d/a.text", true},  {"/d/a.docx", false},    {"/d/a.png", false},
                                   {"/d/README", false}, {"/d/a.pdf.exe", false}};
    for (const Row& row : rows)
        EXPECT_EQ(TeachMeSheet::isAcceptedDocument(row.path), row.accepted) << row.path;

    open();
    EXPECT_EQ(find<QAbstractButton>("teach-me-choose-file")->text(), "Choose a document…");
    EXPECT_FALSE(find<QAbstractButton>("teach-me-start-upload"));
    // The fake panel returns this path despite the name filters, which shows that the sheet checks
    // the type again after the panel has closed.
    dialogs.answer = QStringLiteral("/docs/notes.exe");
    find<QAbstractButton>("teach-me-choose-file")->click();
    EXPECT_EQ(vmp->pickedFilePath(), std::nullopt) << "another type is not taken";
    dialogs.answer = std::nullopt;
    find<QAbstractButton>("teach-me-choose-file")->click();
    EXPECT_EQ(vmp->pickedFilePath(), std::nullopt) << "a cancelled panel changes nothing";
    dialogs.answer = QStringLiteral("/docs/Chapter 1.md");
    find<QAbstractButton>("teach-me-choose-file")->click();
    // Refused and cancelled picks were requests too, hence three. The size is asserted first so
    // that reading requests[0] is valid.
    ASSERT_EQ(dialogs.requests.size(), 3u);
    EXPECT_EQ(dialogs.requests[0].nameFilters, TeachMeSheet::nameFilters());
    // The button shows the file name without its folder, and the upload button exists only now
    // that a file has been accepted.
    EXPECT_EQ(find<QAbstractButton>("teach-me-choose-file")->text(), "Chapter 1.md");
    EXPECT_TRUE(find<QAbstractButton>("teach-me-start-upload"));
}

TEST_F(TeachMeSheetTest, ImportingShowsChunksPercentAndTheLargeBookNote) {
    open();
    vmp->setPickedFilePath("/d/Botany.txt");
    struct Row {
        TeachMePhase phase;
        QString line, percent;
        int bar;
        bool note;
    };
    // The bar counts thousandths and rounds, while the label cuts off: 128/192 is 0.6667, giving
    // 667 and "66%". Zero progress still shows 3% and 30. When the count passes the estimate, as
    // with 10 of 4, the estimate is raised to the count. The large book note is absent at 128 of
    // 192 and present at 192 of 256.
    const std::vector<Row> rows = {
        {TeachMePhase::uploading(0, 0, 0), "Importing… chunk 0 of ~0", "3%", 30, false},
        {TeachMePhase::uploading(128.0 / 192.0, 128, 192), "Importing… chunk 128 of ~192", "66%", 667, false},
        {TeachMePhase::uploading(0.558, 10, 4), "Importing… chunk 10 of ~10", "55%", 558, false},
        {TeachMePhase::uploading(0.75, 192, 256), "Importing… chunk 192 of ~256", "75%", 750, true},
    };
    for (const Row& row : rows) {
        vmp->setPhase(row.phase);
        EXPECT_EQ(text("teach-me-import-line"), row.line);
        EXPECT_EQ(text("teach-me-import-percent"), row.percent);
        EXPECT_EQ(find<QProgressBar>("teach-me-import-progress")->value(), row.bar);
        EXPECT_EQ(find<QWidget>("teach-me-large-book-note")->isVisibleTo(sheet), row.note);
    }
    EXPECT_EQ(text("teach-me-phase-title-text"), "Reading “Botany.txt”");
}

// ---- configure

TEST_F(TeachMeSheetTest, ConfigureShowsDepthEstimateAndSource) {
    open();
    vmp->setPhase(TeachMePhase::configure());
    // With neither a picked book nor a draft to name, the heading falls back to "your book".
    EXPECT_EQ(text("teach-me-configure-heading"), "Imported “your book”.");
    struct Row {
        int depth;
        QString line;
    };
    // The estimate is a full tree with four children per concept: depth 2 gives 1 + 4 + 16 = 21,
    // and depth 12 gives (4^13 - 1) / 3 = 22369621, one request for each concept.
    const std::vector<Row> rows = {{1, "Depth 1 ≈ ~5 concepts ≈ 5 requests."},
                                   {2, "Depth 2 ≈ ~21 concepts ≈ 21 requests."},
                                   {12, "Depth 12 ≈ ~22369621 concepts ≈ 22369621 requests."}};
    for (const Row& row : rows) {
        find<QAbstractButton>(QStringLiteral("teach-me-depth-%1").arg(row.depth))->click();
        EXPECT_EQ(vmp->perRunDepth(), row.depth);
        EXPECT_EQ(text("teach-me-estimate"), row.line);
        // Checks all twelve buttons after each click, so a previous choice that stayed highlighted
        // would fail too.
        for (int d = 1; d <= 12; ++d)
            EXPECT_EQ(find<PlatformButton>(QStringLiteral("teach-me-depth-%1").arg(d))->look() ==
                          PlatformButton::Look::prominent,
                      d == row.depth);
    }
    // Created after the loop has left depth 12 chosen, so it counts only signals from the repeated
    // click.
    QSignalSpy depth(vmp, &TeachMeViewModel::perRunDepthChanged);
    find<QAbstractButton>("teach-me-depth-12")->click();
    EXPECT_EQ(depth.count(), 0) << "the chosen depth again changes nothing";

    auto* question = find<QPlainTextEdit>("teach-me-root-question");
    QTest::keyClicks(question, "Why leaves?");
    EXPECT_EQ(vmp->rootQuestion(), "Why leaves?");
    EXPECT_FALSE(find<QWidget>("teach-me-archived"));
    EXPECT_EQ(find<QAbstractButton>("teach-me-start-teaching")->text(), "Start teaching");
}

TEST_F(TeachMeSheetTest, AnArchivedBookWaitsForItsRestore) {
    knowledge->setLibrary({myBook("a", "Old", "archived")});
    // The restore waits at the gate and then returns what pass() gives, which holds the sheet in
    // its unarchiving state for as long as the checks need.
    knowledge->onRestore = [g = gate.get()](const std::string&, std::stop_token stop) {
        return g->pass(stop);
    };
    open(myBook("a", "Old", "archived"));
    EXPECT_TRUE(find<QWidget>("teach-me-archived"));
    auto* start = find<QAbstractButton>("teach-me-start-teaching");
    EXPECT_EQ(start->text(), "Unarchive & start teaching");
    EXPECT_FALSE(find<QWidget>("teach-me-unarchiving"));
    start->click();
    EXPECT_TRUE(find<QWidget>("teach-me-unarchiving"));
    // The button is looked up again instead of using `start`, so the check holds even if the page
    // rebuilt its widgets after the click.
    EXPECT_FALSE(find<QAbstractButton>("teach-me-start-teaching")->isEnabled());
    EXPECT_TRUE(labelTexts().contains("Unarchiving — re-uploading the book to the cloud…"));
    // The picture is taken here because this state lasts only while the gate is shut, and only
    // when a picture folder is set.
    if (std::getenv("KELVRA_PNG_DIR")) grabInBothAppearances(design, sheet, "teach-me-configure-archived");
    // The restore must be let go before the fixture is torn down, since its handler uses the gate.
    gate->open();
    settle();
}

// ---- building, done, failed

TEST_F(TeachMeSheetTest, BuildingShowsCountsAndProgress) {
    open();
    struct Row {
        std::string held;
        std::function<void(TeachMeSheetTest&)> extra;
        QString header;
        int value, maximum;
    };
    // The run goes depth first, so holding Q.2.4 leaves Q, Q.1 and its four children, Q.2 and its
    // first three: 10 concepts. The expected maximum follows the larger of 8 and the count plus 4,
    // so 4 gives 8 and 10 gives 14. In the last row Q.1.1 fails and is skipped, leaving Q, Q.1 and
    // Q.1.2.
    const std::vector<Row> rows = {
        {"Q", nullptr, "Building your tree — 0 concepts so far", 0, 8},
        {"Q.1.3", nullptr, "Building your tree — 4 concepts so far", 4, 8},
        {"Q.2.4", nullptr, "Building your tree — 10 concepts so far", 10, 14},
        {"Q.1.3",
         [](TeachMeSheetTest& t) {
             t.book->answer("Q.1.1", [](std::stop_token) -> QueryOutcome { throw BackendError::network(); });
         },
         "Building your tree — 3 concepts so far · 1 skipped", 3, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.header.toStdString());
        if (row.extra) row.extra(*this);
        // A new gate for each row, made before runHeldAt() because that is where the answer takes
        // its pointer.
        gate = std::make_unique<Gate>();
        runHeldAt(row.held);
        // The query can reach the gate before the last counts have reached the labels, so the
        // header is waited for and the other widgets are read after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return text("teach-me-build-header") == row.header; }, 20000))
            << text("teach-me-build-header").toStdString();
        EXPECT_EQ(find<QProgressBar>("teach-me-build-progress")->value(), row.value);
        EXPECT_EQ(find<QProgressBar>("teach-me-build-progress")->maximum(), row.maximum);
        EXPECT_EQ(find<QListWidget>("teach-me-created-titles")->count(), row.value);
        EXPECT_FALSE(closeShown());
        // Stop ends in the done phase at once and keeps the concepts made so far, though the gate
        // was never opened.
        buttonTitled("Stop")->click();
        EXPECT_EQ(vmp->phase(), TeachMePhase::done(row.value));
        EXPECT_TRUE(buttonTitled("Open board"));
        vmp->reset();
        settle();
        // The next row needs a fresh book, or the answers held or failing in this one would carry
        // over. Knowledge is rebuilt around it, and both are in place before open() builds new
        // models. The old run has been settled by then.
        book = std::make_shared<ScriptedBook>();
        knowledge = std::make_shared<ScriptedKnowledge>(book);
        TearDown();
        sheet = nullptr;
        open();
    }
}

TEST_F(TeachMeSheetTest, DoneHeadlinesAndButtons) {
    open();
    struct Row {
        std::int64_t concepts;
        bool ungrounded;
        QString headline;
    };
    // The ungrounded headline needs both the flag and zero concepts. With 7 concepts the flag is
    // ignored.
    const std::vector<Row> rows = {
        {0, true,
         "The book doesn't cover this question — try a different starting question or a different book."},
        {0, false, "Taught — 0 concepts created."},
        {7, true, "Taught — 7 concepts created."},
    };
    for (const Row& row : rows) {
        // An ungrounded run is the way to set the flag: the root finds nothing good enough.
        vmp->reset();
        if (row.ungrounded) {
            // A score of 0.1 is too weak to ground the root, so the run ends with nothing taught
            // and the flag set. The reset above clears that flag again for the row that expects it
            // unset.
            book->answer("U", QueryOutcome::withPassages({{"weak", 0.1, 1}}));
            vmp->setDraft(bookRecord("d", "D"));
            vmp->setRootQuestion("U");
            sheet->models().run->startTeaching();
            ASSERT_TRUE(waitPhase(Kind::done));
            settle();
        }
        // The flag stays from the real run while the count comes from the row. The run is settled
        // first so that no late update replaces this phase.
        vmp->setPhase(TeachMePhase::done(row.concepts));
        EXPECT_EQ(text("teach-me-phase-title-text"), row.headline);
        EXPECT_TRUE(find<QWidget>(row.concepts == 0 && row.ungrounded ? "teach-me-done-ungrounded"
                                                                      : "teach-me-done-taught"));
    }

    // Open board: closes, then opens the board and selects its root.
    scriptTree("Q", 1, 1);
    vmp->reset();
    vmp->setDraft(bookRecord("d", "D"));
    vmp->setRootQuestion("Q");
    sheet->models().run->startTeaching();
    ASSERT_TRUE(waitPhase(Kind::done));
    settle();
    buttonTitled("Open board")->click();
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, *sheet->models().run->taughtBoardId());
    EXPECT_EQ(opened[0].second, sheet->models().run->createdRootId());
    // The phase stays done, which is what allows the Done button to be clicked next on the same
    // sheet.
    EXPECT_TRUE(vmp->phase().is(Kind::done)) << "opening the board resets nothing";

    // Unlike Open board, Done also resets the model, so the sheet is back at the source picker.
    buttonTitled("Done")->click();
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(vmp->phase(), TeachMePhase::pickSource());
}

TEST_F(TeachMeSheetTest, OutsideTextIsShownAsItIs) {
    open();
    const std::string html = "<img src=x onerror=alert(1)><b>Bold</b>";
    // An unbroken run of letters offers word wrap no place to break, which makes it the hardest
    // title for the width check.
    const std::string long10k(10 * 1024, 'L');
    const std::vector<std::string> titles = {html, long10k, "كتاب الخلايا", "Cells 🧬👩‍🔬",
                                             "NoExtension"};
    for (const auto& t : titles) {
        vmp->reset();
        vmp->setSelectedLibraryBook(myBook("x", t));
        vmp->setPhase(TeachMePhase::configure());
        EXPECT_EQ(text("teach-me-configure-heading"), QString::fromStdString("Imported “" + t + "”."));
        EXPECT_EQ(find<QLabel>("teach-me-configure-heading")->textFormat(), Qt::PlainText);
        EXPECT_LE(sheet->width(), 480) << "a long title never widens the sheet";
    }
    vmp->reset();
    // The failure message takes another path to the screen than the title, so it is checked for
    // plain text separately.
    vmp->setPhase(TeachMePhase::failed(html));
    EXPECT_EQ(text("teach-me-phase-subtitle"), QString::fromStdString(html));
    EXPECT_EQ(find<QLabel>("teach-me-phase-subtitle")->textFormat(), Qt::PlainText);
}

// ---- closing

// A sheet, not shown, whose models go to `keeper` when it closes with work under way.
class KeptSheetTest : public TeachMeSheetTest {
public:
    // Like open(), but hands over a keeper, neither shows the sheet nor sets openBoard, and
    // ignores closing. It returns void, so ASSERT can be used.
    void openKept() {
        TeachMeSheetDependencies deps;
        deps.resolveProvider = [this] { return std::make_shared<KeyedProvider>(model, true); };
        deps.makeModels = [this](std::shared_ptr<AIProvider>) { return makeModels(); };
        deps.fileDialogs = &dialogs;
        deps.keeper = &keeper;
        sheet = new TeachMeSheet(design, std::move(deps), std::nullopt, [] {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->models().state != nullptr; }));
        vmp = sheet->models().state;
    }

    // Belongs to the derived class, so it is destroyed, along with any models still parented to
    // it, before the fixture's gate and other members.
    QObject keeper;
};

TEST_F(KeptSheetTest, ClosingTheSheetLeavesTheRunGoing) {
    openKept();
    // QPointer turns null when the model is destroyed, whereas vmp would be left dangling.
    QPointer<TeachMeViewModel> alive(vmp);
    scriptTree("Q", 2, 1);
    book->answer("Q.2", [g = gate.get()](std::stop_token stop) {
        g->pass(stop);
        return QueryOutcome::withPassages({{"x", 0.9, 1}});
    });
    vmp->setDraft(bookRecord("d", "D"));
    vmp->setRootQuestion("Q");
    sheet->models().run->startTeaching();
    ASSERT_TRUE(waitPhase(Kind::building));
    // The sheet is deleted only once the run is known to be inside the query for Q.2, so there is
    // work under way to keep.
    gate->awaitEntered();
    delete sheet;
    sheet = nullptr;
    ASSERT_TRUE(alive) << "the model outlives the sheet while it runs";
    EXPECT_EQ(alive->parent(), &keeper);
    gate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alive; }, 20000)) << "and goes once the run ended";
    // Q, Q.1 and Q.2: the concept that was still held when the sheet closed is stored as well.
    EXPECT_EQ(store->fetchAllNodes().size(), 3u) << "the whole run was stored";
}

TEST_F(KeptSheetTest, TheModelsGoOnlyOnceAllTheirWorkHasEnded) {
    // The source page asks for the library as the sheet opens; that load is held past the run's end.
    auto libraryGate = std::make_shared<Gate>();
    // The handler shares ownership of this gate, so the gate lives as long as the handler does,
    // even past the end of the test body.
    knowledge->onMyBooks = [libraryGate](std::stop_token stop) {
        libraryGate->pass(stop);
        return std::vector<MyBook>{myBook("a", "Cells")};
    };
    openKept();
    // Without this the sheet could be deleted before the load began, and the run would be the only
    // work left to wait for.
    libraryGate->awaitEntered();
    QPointer<TeachMeViewModel> alive(vmp);
    QPointer<TeachMeRunModel> run(sheet->models().run);
    scriptTree("Q", 2, 1);
    vmp->setDraft(bookRecord("d", "D"));
    vmp->setRootQuestion("Q");
    run->startTeaching();
    ASSERT_TRUE(waitPhase(Kind::building));
    delete sheet;
    sheet = nullptr;

    // The null check comes first because the run model may already be gone, in which case the next
    // assertion reports it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run || !run->isBusy(); }, 20000));
    // Carries out any pending deleteLater now. Otherwise a model already marked for deletion could
    // still look alive in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive) << "the run ended, but the library load still runs";
    // vmp is still valid here, as it points to the object just found alive.
    EXPECT_TRUE(vmp->phase().is(Kind::done));

    libraryGate->open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alive; }, 20000)) << "and all go once it ended";
}

// At a larger text size the sheet grows (within the screen), so each page's buttons are in view
// without scrolling.
TEST_F(TeachMeSheetTest, LargerTextKeepsEachPagesButtonsInView) {
    // Set before open() so that the sheet takes its first size from the larger text.
    design.accessibility().setTextScale(1.5);
    open();
    EXPECT_GT(sheet->width(), TeachMeSheet::kWidth);
    EXPECT_GT(sheet->height(), TeachMeSheet::kHeight);
    const QRect screen = sheet->screen()->availableGeometry();
    EXPECT_LE(sheet->height(), screen.height());
    const struct {
        const char* name;
        std::function<void()> reach;
        QStringList buttons;
    } rows[] = {
        {"configure",
         [&] {
             vmp->setSelectedLibraryBook(myBook("a", "Cell Biology", "archived"));
             vmp->setPhase(TeachMePhase::configure());
         },
         {"teach-me-start-teaching"}},
        {"failed",
         [&] {
             // A message of several lines pushes the buttons down, which makes this the demanding
             // case for the failed page.
             vmp->setPhase(
                 TeachMePhase::failed("Nothing was taught — the first concept could not be made. Something "
                                      "went wrong: Teach response was not valid JSON."));
         },
         {"teach-me-try-again", "teach-me-failed-close"}},
        {"done", [&] { vmp->setPhase(TeachMePhase::done(7)); }, {"teach-me-open-board", "teach-me-done"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        vmp->reset();
        row.reach();
        // Layout changes are handled through events, so the buttons have their final positions
        // only after these have been processed.
        QApplication::processEvents();
        auto* viewport = find<QScrollArea>("teach-me-content")->viewport();
        for (const QString& id : row.buttons) {
            auto* button = find<QAbstractButton>(id);
            ASSERT_TRUE(button) << id.toStdString();
            // The button's rectangle is mapped into the viewport's coordinates, and contains()
            // demands all of it, so a button cut off at the bottom fails.
            const QRect at(button->mapTo(viewport, QPoint()), button->size());
            EXPECT_TRUE(viewport->rect().contains(at))
                << id.toStdString() << " is out of view at y " << at.y();
        }
    }
    // The base size is multiplied by the scale, 480 x 1.5 = 720 and 520 x 1.5 = 780, and then
    // limited by the screen less a margin on both sides. On a screen 700 high only the height is
    // cut. The base size is the lower bound and wins over the screen limit, so a 400 x 400 screen
    // still gives 480 x 520.
    EXPECT_EQ(TeachMeSheet::sheetSize(1.0, QRect(0, 0, 1600, 1000)), QSize(480, 520));
    EXPECT_EQ(TeachMeSheet::sheetSize(1.5, QRect(0, 0, 1600, 1000)), QSize(720, 780));
    EXPECT_EQ(TeachMeSheet::sheetSize(1.5, QRect(0, 0, 1024, 700)),
              QSize(720, 700 - 2 * TeachMeSheet::kScreenMargin))
        << "never beyond the screen";
    EXPECT_EQ(TeachMeSheet::sheetSize(1.5, QRect(0, 0, 400, 400)), QSize(480, 520))
        << "nor below its size at 1";
}

// ---- pictures

TEST_F(TeachMeSheetTest, Pictures) {
    // Each pass walks one sheet through its pages at one text scale. The scale and the library are
    // set before open(), and the suffix keeps the second set of pictures from replacing the first.
    for (double scale : {1.0, 1.5}) {
        design.accessibility().setTextScale(scale);
        const QString suffix = scale == 1.0 ? QString() : QStringLiteral("-scaled");
        auto days = [](MyBook b, std::int64_t d) {
            b.daysToArchive = d;
            return b;
        };
        knowledge->setLibrary(
            {myBook("a", "Cell Biology", "archived"), days(myBook("b", "Plant Physiology"), 12),
             myBook("c", "Genetics notes", "draft"), myBook("d", "Shared ecology", "hidden", "reader")});
        open();
        vmp->setSourceTab(TeachMeSourceTab::library);
        ASSERT_TRUE(QTest::qWaitFor([&] { return vmp->myBooks().size() == 4; }));
        grabInBothAppearances(design, sheet, "teach-me-library" + suffix);

        vmp->setPickedFilePath("/d/A long book about botany.pdf");
        vmp->setPhase(TeachMePhase::uploading(0.4, 256, 320));
        grabInBothAppearances(design, sheet, "teach-me-uploading" + suffix);

        vmp->setPhase(TeachMePhase::failed("Build stopped: Your session has expired. Please log in again."));
        grabInBothAppearances(design, sheet, "teach-me-failed" + suffix);

        // Clears the picked file and the failure, so the configure picture shows only the library
        // book.
        vmp->reset();
        vmp->setSelectedLibraryBook(myBook("a", "Cell Biology", "archived"));
        vmp->setPhase(TeachMePhase::configure());
        grabInBothAppearances(design, sheet, "teach-me-configure" + suffix);

        vmp->reset();
        runHeldAt("Q.3.1");  // twelve concepts, then the run waits
        // Depth first, the run has made Q, two full branches of five and Q.3 by now: 1 + 5 + 5 + 1
        // = 12. The last titles may arrive after the gate was entered, so they are waited for.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return sheet->models().run->createdTitles().size() == 12; }, 20000));
        grabInBothAppearances(design, sheet, "teach-me-building" + suffix);
        gate->open();
        ASSERT_TRUE(waitPhase(Kind::done));
        settle();
        grabInBothAppearances(design, sheet, "teach-me-done" + suffix);

        // Ends this pass by hand. `sheet` is cleared because the fixture's own TearDown follows
        // after the last pass, and a new gate is needed because this one has been opened and the
        // next run must be held again.
        TearDown();
        sheet = nullptr;
        gate = std::make_unique<Gate>();
    }
}

}  // namespace
}  // namespace kelvra::test
