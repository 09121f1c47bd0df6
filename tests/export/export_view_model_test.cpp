/*
 * Drives the export and import commands of ExportViewModel through a fixture that holds a SQLite
 * store, scripted file panels, a log and a status model. A typical test queues paths in
 * saveAnswers or openAnswers, starts a command inside finish, and then reads the summary, error
 * text, log records, analytics events, files and store contents. Imports also push steps on a
 * QUndoStack, whose undo goes back through the model and may ask the user first. The later tests
 * swap in spies that pause or fail the store work partway, so the order of building the spy, the
 * model and the gate matters there.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUndoStack>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "data/services/workspace/workspace_json.h"
#include "domain/entities/export_error.h"
#include "domain/entities/import_error.h"
#include "export_fixture.h"
#include "shared/files.h"
#include "workspace/import_store_fixture.h"

namespace kelvra::test {
namespace {

namespace fs = std::filesystem;

// These are compared whole with the status message, punctuation included, so a change of wording
// in the view model has to be repeated here.
const std::string kNothingToExport = "There's nothing to export yet \u2014 create a knowledge map first.";
const std::string kNotWritable = "Couldn't write the file. Check the destination is writable.";
const std::string kCorrupted = "Unable to read this file. It may be corrupted.";
const std::string kNewer = "This file was exported from a newer version of Kelvra.";

// Gives bare names rather than full paths, one level deep and unsorted, which is enough to check
// that a folder is empty or unchanged.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
    return out;
}

// A workspace document of boards made in a store of its own.
std::string emptyDocument() {
    // The board list is empty but the document is otherwise complete, so importing it succeeds
    // with zero counts instead of failing as corrupted.
    return WorkspaceJSON::encode(WorkspaceExport::make({}, Clock::now(), "1"));
}

std::string newerDocument() {
    std::string doc = documentOf({{"Cells", {}}});
    // The search starts at the version key so that the same text earlier in the document is not
    // hit. If the format version stops being 1.0, at becomes npos and replace throws, so the
    // helper fails loudly instead of returning an ordinary document.
    const auto at = doc.find("\"1.0\"", doc.find("\"version\""));
    // The 5 counts both quotes: the whole quoted value is swapped for another of the same length.
    doc.replace(at, 5, "\"2.1\"");
    return doc;
}

// Each forbidden character becomes one dash, with no merging, so "a:/b" gives "a--b". Blanks at
// the ends are dropped and inner spaces turn into underscores, while inner tabs and line breaks
// stay. A title of blanks gives an empty stem, which the callers have to cope with.
TEST(ExportFileNames, StemOfTitle) {
    const struct {
        const char* name;
        std::string title;
        std::string stem;
    } rows[] = {
        {"slash", "a/b", "a-b"},
        {"backslash", "a\\b", "a-b"},
        {"question mark", "a?b", "a-b"},
        {"percent", "a%b", "a-b"},
        {"asterisk", "a*b", "a-b"},
        {"bar", "a|b", "a-b"},
        {"double quote", "a\"b", "a-b"},
        {"less than", "a<b", "a-b"},
        {"greater than", "a>b", "a-b"},
        {"colon", "a:b", "a-b"},
        {"two in a row", "a:/b", "a--b"},
        {"spaced slash", "Cells / Tissues", "Cells_-_Tissues"},
        {"blanks at the ends", "  Calvin cycle \n", "Calvin_cycle"},
        {"tab and line break inside stay", "a\tb\nc", "a\tb\nc"},
        {"only blanks", "   ", ""},
        {"empty", "", ""},
        {"non-ASCII kept", "Zellatmung: Übersicht", "Zellatmung-_Übersicht"},
    };
    for (const auto& row : rows) EXPECT_EQ(ExportViewModel::fileStem(row.title), row.stem) << row.name;
}

TEST(ExportFileNames, DefaultNamesOfTheCommands) {
    ExportModelFixture f;
    // A title of blanks has an empty stem, so the expected names below are nothing but the suffix:
    // "_KnowledgeMap.pdf", ".md" and ".json".
    const Uuid blank = f.addBoard("   ");
    // Trimming comes first, then the colon and both angle brackets become dashes and the spaces
    // underscores, which gives "Cells-_an_-overview-" before the suffix.
    const Uuid named = f.addBoard(" Cells: an <overview> ");
    // No answers are queued, so each panel counts as cancelled. The test needs only the requests
    // the panels recorded.
    f.model->exportWorkspaceJSON();
    f.finish([&] { f.model->exportMapPDF(blank, std::nullopt); });
    f.finish([&] { f.model->exportMapMarkdown(blank, std::nullopt); });
    f.finish([&] { f.model->exportBoardJSON(blank); });
    f.finish([&] { f.model->exportMapPDF(named, std::nullopt); });
    std::vector<std::string> names;
    for (const auto& save : f.panels.saves) names.push_back(save.defaultName);
    // The order is that of the calls above, and the indexes used below depend on it. The day in
    // the first name is a literal, so the fixture has to supply a fixed today.
    EXPECT_EQ(names, (std::vector<std::string>{"Solvarine_Export_2025-03-03.json", "_KnowledgeMap.pdf", ".md",
                                               ".json", "Cells-_an_-overview-_KnowledgeMap.pdf"}));
    EXPECT_EQ(f.panels.saves[0].title, "Export All Maps (Workspace Backup)");
    EXPECT_EQ(f.panels.saves[0].message,
              "Exports all maps with content as a single JSON file. Empty boards are skipped.");
    EXPECT_EQ(f.panels.saves[3].title, "Export Board");
    EXPECT_EQ(f.panels.saves[1].type, ExportPanels::FileType::pdf);
    EXPECT_EQ(f.panels.saves[2].type, ExportPanels::FileType::markdown);
    EXPECT_FALSE(f.panels.saves[1].title.has_value());
}

TEST(ExportCommands, CancelledPanelsChangeNothing) {
    ExportModelFixture f;
    const Uuid board = f.addBoard("Cells");
    f.model->exportWorkspaceJSON();
    // Checked without waiting: the workspace export asks for its destination before it starts any
    // work, so a cancel is over when the call returns.
    EXPECT_FALSE(f.status.isBusy());
    f.finish([&] { f.model->exportMapPDF(board, std::nullopt); });
    f.finish([&] { f.model->exportMapMarkdown(board, std::nullopt); });
    // A board export records the same event name as a workspace export, which is why that name is
    // expected twice. The Markdown export records none.
    f.finish([&] { f.model->exportBoardJSON(board); });
    f.model->importBoard(nullptr);
    f.model->importWorkspace(nullptr);
    // The imports were called outside finish, so the pool is settled first; otherwise work started
    // by mistake could still be running when the checks are made.
    settle(f.pool);
    EXPECT_EQ(f.panels.saves.size(), 4u);
    EXPECT_EQ(f.panels.opens, 2);
    EXPECT_FALSE(f.status.isBusy());
    EXPECT_FALSE(f.status.errorMessage());
    EXPECT_FALSE(f.model->lastSummary());
    EXPECT_TRUE(f.log->records.empty());
    EXPECT_TRUE(filesIn(f.folder).empty());
    // The events of the workspace, PDF and board exports are recorded before their panels.
    EXPECT_EQ(f.eventNames(),
              (std::vector<std::string>{"export_workspace", "export_pdf", "export_workspace"}));
}

TEST(ExportCommands, WorkspaceExportRefusedWhileOneRuns) {
    ExportModelFixture f;
    f.addBoard("Cells");
    // Calls the command again from inside its own panel, before a destination is known. The export
    // must therefore count as running from before the panel opens, not only from when the writing
    // starts.
    f.panels.whileSaveOpen = [&] { f.model->exportWorkspaceJSON(); };
    f.panels.saveAnswers.push_back(f.folder / "all.json");
    f.finish([&] { f.model->exportWorkspaceJSON(); });
    // The refused call shows no panel and records no event, and it leaves the first export free to
    // finish normally.
    EXPECT_EQ(f.panels.saves.size(), 1u);
    EXPECT_EQ(f.eventNames(), std::vector<std::string>{"export_workspace"});
    EXPECT_EQ(f.model->lastSummary(), "Exported workspace to all.json.");
    EXPECT_FALSE(f.status.isBusy());
}

TEST(ExportCommands, WrittenFilesAndSummaries) {
    ExportModelFixture f;
    const Uuid board = f.addBoard("Cells / Tissues", {"Membrane", "Nucleus"});
    // Answers are used up in call order, so this list has to follow the order of the four exports
    // below.
    f.panels.saveAnswers = {f.folder / "all.json", f.folder / "board.json", f.folder / "map.pdf",
                            f.folder / "map.md"};
    f.finish([&] { f.model->exportWorkspaceJSON(); });
    EXPECT_EQ(f.model->lastSummary(), "Exported workspace to all.json.");
    f.finish([&] { f.model->exportBoardJSON(board); });
    EXPECT_EQ(f.model->lastSummary(), "Exported \u201CCells / Tissues\u201D to board.json.");
    f.finish([&] { f.model->exportMapPDF(board, std::nullopt); });
    EXPECT_EQ(f.model->lastSummary(), "Exported \u201CCells / Tissues\u201D to PDF.");
    f.finish([&] { f.model->exportMapMarkdown(board, std::nullopt); });
    EXPECT_EQ(f.model->lastSummary(), "Exported \u201CCells / Tissues\u201D to Markdown.");
    EXPECT_FALSE(f.status.errorMessage());

    // Only the signature every PDF starts with is checked; the page contents are not looked at.
    EXPECT_EQ(files::readAll(f.folder / "map.pdf")->substr(0, 5), "%PDF-");
    EXPECT_NE(files::readAll(f.folder / "map.md")->find("Nucleus"), std::string::npos);
    // Each JSON file reads back as the board it copied.
    for (const char* name : {"all.json", "board.json"}) {
        // A fresh store for each file, so the counts come from that file alone: one board whose
        // root and two children make 3 concepts.
        ExportStoreServices other;
        const auto result = other.importer->importWorkspace(*files::readAll(f.folder / name));
        EXPECT_EQ(result.mapsImported, 1) << name;
        EXPECT_EQ(result.nodesImported, 3) << name;
    }
}

// The tree is Cells with the children Organelles and Tissues, and Nucleus under Organelles.
// Exporting from Organelles must take Nucleus along and leave its sibling Tissues out, and the
// file name and summary use the title of the chosen concept instead of the board's.
TEST(ExportCommands, DetailPanelExportsHoldOnlyTheSubtree) {
    ExportModelFixture f;
    const TimePoint t = Clock::now();
    NodeInfo root = NodeInfo::makeNew("Cells", std::nullopt, 0, t);
    NodeInfo organelles = NodeInfo::makeNew("Organelles", root.id, 1, t + std::chrono::seconds(1));
    NodeInfo nucleus = NodeInfo::makeNew("Nucleus", organelles.id, 2, t + std::chrono::seconds(2));
    NodeInfo tissues = NodeInfo::makeNew("Tissues", root.id, 1, t + std::chrono::seconds(3));
    // Parents are stored before their children, and the root before the board that refers to it,
    // so no reference points at a row that is not there yet.
    for (const auto& n : {root, organelles, nucleus, tissues}) f.nodes->create(n);
    const auto board = KnowledgeGraphInfo::makeNew(root.id, "Cells", t);
    f.graphs->createGraph(board);
    f.panels.saveAnswers = {f.folder / "sub.md"};
    f.finish([&] { f.model->exportMapMarkdown(board.id, organelles.id); });
    EXPECT_EQ(f.panels.saves.back().defaultName, "Organelles.md");
    EXPECT_EQ(f.model->lastSummary(), "Exported \u201COrganelles\u201D to Markdown.");
    const std::string md = *files::readAll(f.folder / "sub.md");
    EXPECT_NE(md.find("Nucleus"), std::string::npos);
    EXPECT_EQ(md.find("Tissues"), std::string::npos);
}

TEST(ExportCommands, EmptyWorkspaceShowsThePanelThenSaysSo) {
    ExportModelFixture f;
    f.panels.saveAnswers = {f.folder / "all.json"};
    // The outer optional tells whether anything was logged at all; the inner one is the error
    // message as it stood at that moment, which is expected to be none.
    std::optional<std::optional<std::string>> errorWhenLogged;
    f.log->onLog = [&](const LogRecord&) { errorWhenLogged = f.status.errorMessage(); };
    f.finish([&] { f.model->exportWorkspaceJSON(); });
    // Emptiness is found out only after a destination was chosen, so the panel does appear, yet no
    // file may be created.
    EXPECT_EQ(f.panels.saves.size(), 1u);
    EXPECT_EQ(f.status.errorMessage(), kNothingToExport);
    EXPECT_TRUE(filesIn(f.folder).empty());
    ASSERT_EQ(f.log->records.size(), 1u);
    EXPECT_EQ(f.log->records[0].message, "Workspace export failed");
    EXPECT_EQ(f.log->records[0].level, LogLevel::error);
    EXPECT_EQ(f.log->records[0].category, LogCategory::export_);
    // Logged before the message was set.
    ASSERT_TRUE(errorWhenLogged);
    EXPECT_FALSE(*errorWhenLogged);
    EXPECT_FALSE(f.status.isBusy());
}

TEST(ExportCommands, UnwritableDestinationLeavesNoFile) {
    const struct {
        const char* name;
        std::function<fs::path(const fs::path&)> target;
    } rows[] = {
        {"a folder in the way",
         [](const fs::path& d) {
             fs::create_directory(d / "taken.json");
             return d / "taken.json";
         }},
        {"a missing folder", [](const fs::path& d) { return d / "gone" / "map.json"; }},
    };
    // Every row gets a new fixture, so log records and files of one case cannot satisfy the checks
    // of the next.
    for (const auto& row : rows) {
        ExportModelFixture f;
        const Uuid board = f.addBoard("Cells");
        const fs::path target = row.target(f.folder);
        // Taken after target() has run, because the first row creates a folder that belongs in the
        // picture before the export.
        const auto before = filesIn(f.folder);
        // The same path twice: once for the board export and once for the PDF export.
        f.panels.saveAnswers = {target, target};
        f.finish([&] { f.model->exportBoardJSON(board); });
        EXPECT_EQ(f.status.errorMessage(), kNotWritable) << row.name;
        EXPECT_EQ(f.log->records.back().message, "Board export failed") << row.name;
        // Cleared so that the second check cannot pass on the message left by the first export.
        f.status.setErrorMessage(std::nullopt);
        f.finish([&] { f.model->exportMapPDF(board, std::nullopt); });
        EXPECT_EQ(f.status.errorMessage(), kNotWritable) << row.name;
        EXPECT_EQ(f.log->records.back().message, "PDF export failed") << row.name;
        EXPECT_EQ(filesIn(f.folder), before) << row.name;  // no partial or temporary file
        EXPECT_FALSE(f.model->lastSummary()) << row.name;
    }
}

TEST(ExportCommands, MissingBoardEndsBeforeAnyPanel) {
    ExportModelFixture f;
    // A random id matches no board. The map is loaded before the panel is shown, so the failure
    // ends the command with no destination asked for, though the PDF event has already been
    // recorded.
    f.finish([&] { f.model->exportMapPDF(Uuid::random(), std::nullopt); });
    EXPECT_TRUE(f.panels.saves.empty());
    EXPECT_EQ(f.status.errorMessage(), "This map has no root concept and can't be exported.");
    EXPECT_EQ(f.log->records.back().message, "Loading map for export failed");
    EXPECT_EQ(f.eventNames(), std::vector<std::string>{"export_pdf"});
}

// Errors with a text of their own hide their details: the version numbers given to newerVersion do
// not appear. The others fall back to a fixed prefix followed by what(). Exception pointers let
// one table hold errors of unrelated types.
TEST(ExportCommands, UserMessages) {
    const struct {
        const char* name;
        std::exception_ptr error;
        std::string text;
    } rows[] = {
        {"missing root", std::make_exception_ptr(ExportError::missingRoot(Uuid::random())),
         "This map has no root concept and can't be exported."},
        {"empty workspace", std::make_exception_ptr(ExportError::emptyWorkspace()), kNothingToExport},
        {"PDF", std::make_exception_ptr(ExportError::pdfGenerationFailed()), "Couldn't generate the PDF."},
        {"write", std::make_exception_ptr(ExportError::writeFailed()), kNotWritable},
        {"newer", std::make_exception_ptr(ImportError::newerVersion("2.0", "1.0")), kNewer},
        {"malformed", std::make_exception_ptr(ImportError::malformed()), kCorrupted},
        {"encoding", std::make_exception_ptr(ExportError::encodingFailed()),
         std::string("Something went wrong: ") + ExportError::encodingFailed().what()},
        {"map without root", std::make_exception_ptr(ExportError::mapMissingRoot()),
         std::string("Something went wrong: ") + ExportError::mapMissingRoot().what()},
        {"other", std::make_exception_ptr(std::runtime_error("disk on fire")),
         "Something went wrong: disk on fire"},
    };
    for (const auto& row : rows) EXPECT_EQ(ExportViewModel::userMessage(row.error), row.text) << row.name;
}

// ---- import

struct ImportCase : ExportModelFixture {
    using ExportModelFixture::ExportModelFixture;
    // Members of a derived type are destroyed before those of its base, so the stack and its steps
    // go while the fixture's model still exists.
    QUndoStack stack;
    // Returns the path it wrote to, so the result can be queued directly as a panel's answer.
    fs::path file(const std::string& name, const std::string& bytes) {
        writeFile(folder / name, bytes);
        return folder / name;
    }
};

// Checks singular and plural wording along with the step names. The second file holds A with the
// child a1, and B alone, which makes 2 maps with 3 concepts. However many boards an import adds,
// it pushes one step, named after the command used.
TEST(ImportCommands, OneMapOfOneConceptIsOneUndoStep) {
    ImportCase f;
    f.panels.openAnswers = {f.file("cells.json", documentOf({{"Cells", {}}}))};
    f.finish([&] { f.model->importBoard(&f.stack); });
    EXPECT_EQ(f.model->lastSummary(), "Imported 1 map with 1 concept.");
    EXPECT_EQ(f.boardCount(), 1u);
    // One notice for the whole import.
    EXPECT_EQ(f.workspaceChanges, 1);
    ASSERT_EQ(f.stack.count(), 1);
    EXPECT_EQ(f.stack.undoText(), "Import Board");
    EXPECT_FALSE(f.status.isBusy());

    f.panels.openAnswers = {f.file("two.svjson", documentOf({{"A", {"a1"}}, {"B", {}}}))};
    f.finish([&] { f.model->importWorkspace(&f.stack); });
    EXPECT_EQ(f.model->lastSummary(), "Imported 2 maps with 3 concepts.");
    EXPECT_EQ(f.stack.undoText(), "Import Workspace");
    EXPECT_EQ(f.stack.count(), 2);
}

TEST(ImportCommands, EmptyDocumentRegistersNoUndo) {
    ImportCase f;
    f.panels.openAnswers = {f.file("empty.json", emptyDocument())};
    f.finish([&] { f.model->importWorkspace(&f.stack); });
    EXPECT_EQ(f.model->lastSummary(), "Imported 0 maps with 0 concepts.");
    // Nothing was added, so a step here would be an undo with no effect.
    EXPECT_EQ(f.stack.count(), 0);
}

// The stack is optional: with a null one the boards are stored and the summary is set as usual,
// but the import cannot be undone.
TEST(ImportCommands, WithoutAStackImportsAndRegistersNothing) {
    ImportCase f;
    f.panels.openAnswers = {f.file("cells.json", documentOf({{"Cells", {}}}))};
    f.finish([&] { f.model->importBoard(nullptr); });
    EXPECT_EQ(f.boardCount(), 1u);
    EXPECT_EQ(f.model->lastSummary(), "Imported 1 map with 1 concept.");
}

TEST(ImportCommands, WindowClosedWhileImportingGetsNoStep) {
    ImportCase f;
    // A bare pointer, so the test can destroy the stack while the import is under way. The model
    // has to notice that the stack is gone before it pushes a step; the import itself still
    // stands.
    auto* stack = new QUndoStack;
    f.panels.openAnswers = {f.file("cells.json", documentOf({{"Cells", {}}}))};
    f.finish([&] {
        f.model->importBoard(stack);
        delete stack;  // the window went before the import delivered
    });
    EXPECT_EQ(f.boardCount(), 1u);
    EXPECT_EQ(f.model->lastSummary(), "Imported 1 map with 1 concept.");
}

TEST(ImportCommands, NewerVersionIsRefusedAndStoresNothing) {
    for (bool board : {true, false}) {
        ImportCase f;
        // A summary set beforehand shows that a refused import leaves the previous one alone
        // instead of clearing it.
        f.model->setLastSummary("earlier");
        f.panels.openAnswers = {f.file("new.json", newerDocument())};
        // Both commands must refuse alike; they differ only in the logged message.
        f.finish([&] { board ? f.model->importBoard(&f.stack) : f.model->importWorkspace(&f.stack); });
        EXPECT_EQ(f.status.errorMessage(), kNewer);
        ASSERT_EQ(f.log->records.size(), 1u);
        EXPECT_EQ(f.log->records[0].message, board ? "Board import failed" : "Workspace import failed");
        EXPECT_EQ(f.boardCount(), 0u);
        EXPECT_EQ(f.stack.count(), 0);
        EXPECT_EQ(f.workspaceChanges, 0);
        EXPECT_EQ(f.model->lastSummary(), "earlier");
        EXPECT_FALSE(f.status.isBusy());
    }
}

TEST(ImportCommands, UndoRemovesTheImportedBoardsEvenWhenAlreadyGone) {
    for (bool deletedByHand : {false, true}) {
        ImportCase f;
        const Uuid mine = f.addBoard("Mine");
        f.panels.openAnswers = {f.file("two.json", documentOf({{"A", {"a1"}}, {"B", {}}}))};
        f.finish([&] { f.model->importWorkspace(&f.stack); });
        ASSERT_EQ(f.boardCount(), 3u);
        // Removes A and B directly, behind the back of the undo step. The undo then finds nothing
        // left to delete, but still ends normally and counts both maps in its summary.
        if (deletedByHand)
            for (const auto& g : f.graphs->fetchAllGraphs())
                if (g.id != mine) f.deleteBoard->execute(g.id);
        // Read after the deletions by hand, so that only the undo is measured. It is expected to
        // add one notice, whatever the number of boards.
        const int changes = f.workspaceChanges;
        f.finish([&] { f.stack.undo(); });
        EXPECT_EQ(f.model->lastSummary(), "Undid import (2 maps removed).");
        EXPECT_EQ(f.boardCount(), 1u);
        EXPECT_TRUE(f.graphs->fetchGraph(mine).has_value());
        EXPECT_EQ(f.workspaceChanges, changes + 1);
        // The step leaves the stack for good once undone: it is neither kept nor offered as a
        // redo.
        EXPECT_FALSE(f.stack.canRedo());
        EXPECT_EQ(f.stack.count(), 0);
    }
}

// An undo never removes work done after the import without asking: boards changed since are
// named, and the user removes them too, keeps them (only the others go) or keeps everything, in
// which case the step stays to be undone later.
TEST(ImportCommands, UndoAsksBeforeRemovingBoardsChangedSinceTheImport) {
    using Choice = UndoImportChoice;
    // asked is the expected outcome, while answer is what the callback would reply. The first row
    // has an answer that must never be requested, because no board changed.
    const struct {
        const char* name;
        std::function<void(ImportCase&, const std::map<std::string, Uuid>&)> laterWork;
        std::optional<Choice> answer;  // none: no one to ask
        bool asked;
        std::set<std::string> left;
        std::optional<std::string> summary;
    } rows[] = {
        {"nothing changed",
         [](ImportCase&, const auto&) {},
         Choice::removeAll,
         false,
         {"Mine"},
         "Undid import (3 maps removed)."},
        {"a rename, all removed",
         [](ImportCase& f, const auto& b) { f.graphs->updateGraphTitle(b.at("B"), "Bees"); },
         Choice::removeAll,
         true,
         {"Mine"},
         "Undid import (3 maps removed)."},
        {"a note, changed kept",
         [](ImportCase& f, const auto& b) {
             // A note on a concept counts as a change to its board, even though the row of the
             // board itself is not touched.
             f.notes->upsert(*f.graphs->fetchGraph(b.at("B"))->rootNodeId, "mine");
         },
         Choice::keepChanged,
         true,
         {"Mine", "B"},
         "Undid import (2 maps removed, 1 changed map kept)."},
        {"a duplicate, cancelled",
         [](ImportCase& f, const auto& b) {
             // A new concept under the root also makes the board count as changed, without any
             // edit to the existing concepts.
             const Uuid root = *f.graphs->fetchGraph(b.at("C"))->rootNodeId;
             f.nodes->create(NodeInfo::makeNew("copy", root, 1, Clock::now()));
         },
         Choice::cancel,
         true,
         {"Mine", "A", "B", "C"},
         std::nullopt},
        {"no one to ask keeps the changed",
         [](ImportCase& f, const auto& b) { f.graphs->updateGraphTitle(b.at("A"), "Ants"); },
         std::nullopt,
         false,
         {"Mine", "A"},
         "Undid import (2 maps removed, 1 changed map kept)."},
    };
    for (const auto& row : rows) {
        ImportCase f;
        f.addBoard("Mine");
        f.panels.openAnswers = {f.file("three.json", documentOf({{"A", {"a1"}}, {"B", {}}, {"C", {}}}))};
        f.finish([&] { f.model->importWorkspace(&f.stack); });
        // Titles are mapped to ids before laterWork runs, since that step may rename a board and
        // looks it up by its imported title.
        std::map<std::string, Uuid> boards;
        for (const auto& g : f.graphs->fetchAllGraphs()) boards[g.title] = g.id;
        row.laterWork(f, boards);

        std::vector<UndoImportQuestion> questions;
        // The callback is installed only when the row has an answer. Without one the undo must not
        // guess in favour of deletion, so it keeps the changed boards.
        if (row.answer)
            f.model->setAskBeforeUndo([&](const UndoImportQuestion& q) {
                questions.push_back(q);
                return *row.answer;
            });
        // A marker for the cancelled row: with no summary expected, this text must still be there
        // afterwards.
        f.model->setLastSummary("before");
        f.finish([&] { f.stack.undo(); });

        std::set<std::string> left;
        // The renamed boards are traced back to their imported letters, "Bees" to "B" and "Ants"
        // to "A", so that the expected sets can use the original titles.
        for (const auto& g : f.graphs->fetchAllGraphs())
            left.insert(g.title == "Bees" || g.title == "Ants" ? g.title.substr(0, 1) : g.title);
        EXPECT_EQ(left, row.left) << row.name;
        EXPECT_EQ(questions.size(), row.asked ? 1u : 0u) << row.name;
        if (row.asked && !questions.empty()) {
            EXPECT_EQ(questions[0].title, "Undo Import Workspace?") << row.name;
            EXPECT_NE(
                questions[0].message.find("1 of the 3 maps this import added has changed since: \u201C"),
                std::string::npos)
                << row.name << ": " << questions[0].message;
        }
        EXPECT_EQ(f.model->lastSummary(), row.summary.value_or("before")) << row.name;
        // Every hold has to be given back however the undo ends, including when it was cancelled.
        EXPECT_EQ(*f.backupHolds, 0) << row.name;
        EXPECT_EQ(f.backupHoldsTaken, 2) << row.name << ": the import and its undo held the backups";
        if (row.answer == Choice::cancel) {
            ASSERT_EQ(f.stack.count(), 1) << row.name << ": the step is back";
            EXPECT_EQ(f.stack.undoText(), "Import Workspace");
            EXPECT_TRUE(f.removedBoards.empty());
            // Replaces the callback that cancels; with the old one the second undo would be
            // cancelled too. The restored step must still know all three boards, so only "Mine" is
            // left.
            f.model->setAskBeforeUndo([](const UndoImportQuestion&) { return Choice::removeAll; });
            f.finish([&] { f.stack.undo(); });
            EXPECT_EQ(f.boardCount(), 1u) << row.name;
        } else {
            EXPECT_EQ(f.stack.count(), 0) << row.name;
            ASSERT_EQ(f.removedBoards.size(), 1u) << row.name;
            // There are four boards in total, "Mine" and the three imported ones. When "Mine" and
            // "B" are left, for example, the one notice of removal must list 4 - 2 = 2 boards.
            EXPECT_EQ(f.removedBoards[0].size(), 4 - row.left.size()) << row.name;
        }
    }
}

TEST(ImportCommands, UndoQuestionNamesTheChangedBoards) {
    // Builds a plan without a store: total random ids, of which the first changed ones are listed
    // as changed under the names "1", "2" and so on. gone counts boards that no longer exist; it
    // must leave room for the changed ones within total.
    const auto plan = [](std::size_t total, std::size_t changed, std::size_t gone) {
        UndoImportPlan p;
        for (std::size_t i = 0; i < total; ++i) p.boards.push_back(Uuid::random());
        for (std::size_t i = 0; i < changed; ++i) p.changed.push_back({p.boards[i], std::to_string(i + 1)});
        p.gone = gone;
        return p;
    };
    // Keeping the changed maps makes sense only if others remain to be removed, and gone ones do
    // not count. With 9 maps, 7 changed and 1 gone, 9 - 7 - 1 leaves one, hence "only the other
    // one". With 2 of 2 changed nothing remains, so the label for keeping is empty. At most five
    // names are listed: 7 changed gives five and "2 more".
    const struct {
        UndoImportPlan plan;
        std::string message;
        std::string keep;
    } rows[] = {
        {plan(1, 1, 0),
         "The map this import added has changed since: \u201C1\u201D. Undo removes it with everything done "
         "in it "
         "since.",
         ""},
        {plan(3, 2, 0),
         "2 of the 3 maps this import added have changed since: \u201C1\u201D and \u201C2\u201D. Undo "
         "removes "
         "them with everything done in them since. Keep the changed maps to remove only the other one.",
         "Keep Changed Maps"},
        {plan(9, 7, 1),
         "7 of the 9 maps this import added have changed since: \u201C1\u201D, \u201C2\u201D, \u201C3\u201D, "
         "\u201C4\u201D, \u201C5\u201D and 2 more. Undo removes them with everything done in them since. "
         "Keep "
         "the changed maps to remove only the other one.",
         "Keep Changed Maps"},
        {plan(2, 2, 0),
         "All 2 maps this import added have changed since: \u201C1\u201D and \u201C2\u201D. Undo removes "
         "them "
         "with everything done in them since.",
         ""},
    };
    for (const auto& row : rows) {
        const auto q = UndoImportUseCase::question(row.plan, "import", "Import Board");
        EXPECT_EQ(q.title, "Undo Import Board?");
        EXPECT_EQ(q.message, row.message);
        EXPECT_EQ(q.keepChanged, row.keep);
        EXPECT_EQ(q.removeAll, "Remove All");
        EXPECT_EQ(q.cancel, "Cancel");
    }
}

// Covers the singular, which the undo tests with two or three maps do not reach.
TEST(ImportCommands, UndoSummaryCountsOneMap) {
    EXPECT_EQ(ExportViewModel::undoSummary(1), "Undid import (1 map removed).");
}

TEST(ImportCommands, ImportRunsOffTheGuiThread) {
    ImportCase f;
    // Atomic because the spy sets them on the thread that stores the boards, while the test reads
    // them on its own.
    std::atomic<bool> storedOnGuiThread = false, stored = false;
    const auto gui = std::this_thread::get_id();
    // The spy reports each operation by name and passes it on to the real repository, so the
    // import still ends up in the fixture's store.
    auto spyGraphs = std::make_shared<SpyGraphs>(f.graphs, [&](const std::string& op) {
        if (op != "createGraph") return;
        stored = true;
        if (std::this_thread::get_id() == gui) storedOnGuiThread = true;
    });
    auto importer = std::make_shared<ImportService>(spyGraphs, f.nodes, f.chats, f.notes,
                                                    std::make_shared<SqliteUnitOfWork>(f.controller));
    // The model below is given its address, so it is declared first and destroyed last.
    ExportStatusModel status;
    // Most hooks are left empty on purpose of the check: an import has to work without logger,
    // analytics, backup holds or undo support.
    ExportViewModel model({.exportService = f.exporter,
                           .importService = importer,
                           .pdfExportService = std::make_shared<PDFExportService>(),
                           .deleteBoardUseCase = f.deleteBoard,
                           .onWorkspaceChanged = {},
                           .logger = {},
                           .analytics = {},
                           .panels = &f.panels,
                           .today = {},
                           .pool = &f.pool,
                           .importSizeCap = ExportViewModel::kImportSizeCap,
                           .status = &status,
                           .undoImport = {},
                           .holdBackups = {},
                           .onBoardsRemoved = {},
                           .releaseMemory = {}});
    f.panels.openAnswers = {f.file("cells.json", documentOf({{"Cells", {}}}))};
    model.importBoard(nullptr);
    EXPECT_TRUE(status.isBusy());
    // This model reports to the local status and not the fixture's, so the test waits on that one.
    // qWaitFor keeps the event loop running, which lets the result reach this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status.isBusy(); }, 20000));
    // Without this check the next one would also pass if no board had been stored at all.
    EXPECT_TRUE(stored);
    EXPECT_FALSE(storedOnGuiThread);
}

// The undo of an import shows the same busy state as the import, ends with its summary, and
// each of them gives back the memory it held once it ends.
TEST(ImportCommands, UndoShowsWorkingWhileItRunsAndEndsWithItsSummary) {
    ImportCase f;
    f.panels.openAnswers = {f.file("two.json", documentOf({{"A", {"a1"}}, {"B", {}}}))};
    f.finish([&] { f.model->importWorkspace(&f.stack); });
    // One release for the import; the undo below must bring the count to 2, so neither may skip it
    // or do it twice.
    EXPECT_EQ(f.memoryReleases, 1);
    std::vector<QString> said;
    QObject::connect(f.model.get(), &ExportViewModel::succeeded,
                     [&](const QString& s) { said.push_back(s); });
    std::vector<bool> busy;
    // Connected after the import has ended, so the list holds only the changes made by the undo.
    // Its two stages each switch busy on and off, which means a wait that stops at the first idle
    // moment could end between them.
    QObject::connect(&f.status, &ExportStatusModel::busyChanged, [&] { busy.push_back(f.status.isBusy()); });
    f.finish([&] {
        f.stack.undo();
        EXPECT_TRUE(f.status.isBusy()) << "busy from the moment the undo starts";
    });
    EXPECT_FALSE(f.status.isBusy());
    EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false}))
        << "the look at the boards, then the removal";
    EXPECT_EQ(said, std::vector<QString>{QStringLiteral("Undid import (2 maps removed).")});
    EXPECT_EQ(f.boardCount(), 0u);
    EXPECT_EQ(f.memoryReleases, 2);
}

// Quitting (the model goes) stops an import or its undo between boards, leaving the store as it
// was before the work; the stopped work delivers nothing.
TEST(ImportCommands, QuittingStopsAnImportOrItsUndoBetweenBoards) {
    // A, B and C hold 2, 1 and 3 concepts, 6 in all, which is where the node counts below come
    // from.
    const std::string threeBoards = documentOf({{"A", {"a1"}}, {"B", {}}, {"C", {"c1", "c2"}}});
    {
        SCOPED_TRACE("the import");
        ImportCase f;
        Gate gate;
        std::atomic<int> created = 0;
        auto graphs = std::make_shared<SpyGraphs>(f.graphs, [&](const std::string& op) {
            // Only the first board stops at the gate. Later ones are merely counted, so created
            // shows how far the import went.
            if (op == "createGraph" && ++created == 1) gate.arrive();
        });
        auto deps = f.dependencies();
        deps.importService = std::make_shared<ImportService>(
            graphs, f.nodes, f.chats, f.notes, std::make_shared<SqliteUnitOfWork>(f.controller));
        // The fixture's model is replaced by one built on the spied importer; everything else in
        // deps stays as the fixture made it.
        f.model = std::make_unique<ExportViewModel>(deps);
        f.panels.openAnswers = {f.file("three.json", threeBoards)};
        f.model->importWorkspace(&f.stack);
        // The worker must be stopped inside the first board before the model goes, otherwise the
        // quit might come before the work began or after it ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached.load(); }, 20000));
        // The model has to go before the gate opens, or the import could run to its end. It also
        // means that destroying the model must not wait for the worker, which is held until the
        // next line.
        f.model.reset();
        gate.open();
        // The stopped work is still unwinding on the pool; the store and the counters are read
        // only once it is done.
        f.pool.waitForDone();
        EXPECT_EQ(created, 1) << "stopped before the next board";
        // The board already begun is taken back too, so the store is empty and not one board
        // fuller.
        EXPECT_EQ(f.boardCount(), 0u);
        EXPECT_EQ(f.nodes->fetchAllNodes().size(), 0u);
        EXPECT_EQ(f.stack.count(), 0);
        EXPECT_EQ(f.memoryReleases, 1) << "a stopped import gives its memory back too";
    }
    {
        SCOPED_TRACE("its undo");
        ImportCase f;
        f.panels.openAnswers = {f.file("three.json", threeBoards)};
        f.finish([&] { f.model->importWorkspace(&f.stack); });
        ASSERT_EQ(f.boardCount(), 3u);
        Gate gate;
        std::atomic<int> deleted = 0;
        // The same technique on the way out: the undo is held at its first deleteGraph.
        auto graphs = std::make_shared<SpyGraphs>(f.graphs, [&](const std::string& op) {
            if (op == "deleteGraph" && ++deleted == 1) gate.arrive();
        });
        auto deps = f.dependencies();
        deps.deleteBoardUseCase = f.deleteBoardOver(graphs);
        // The step already on the fixture's stack was pushed for the model that is replaced next.
        // The new model gets a stack of its own, so the undo below reaches the spied deletion.
        auto stack = std::make_unique<QUndoStack>();
        f.model = std::make_unique<ExportViewModel>(deps);
        f.panels.openAnswers = {f.file("again.json", threeBoards)};
        f.finish([&] { f.model->importWorkspace(stack.get()); });
        // Importing the same document again adds new boards beside the first three instead of
        // replacing them.
        ASSERT_EQ(f.boardCount(), 6u);
        // Not wrapped in finish, because the undo is not meant to finish: the test waits for the
        // gate instead.
        stack->undo();
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached.load(); }, 20000));
        f.model.reset();
        gate.open();
        f.pool.waitForDone();
        EXPECT_EQ(deleted, 1) << "stopped before the next board";
        EXPECT_EQ(f.boardCount(), 6u) << "nothing of the undo was kept";
        // Two imports of 6 concepts each, with none of them missing.
        EXPECT_EQ(f.nodes->fetchAllNodes().size(), 12u);
    }
}

// While it lives, every store connection opened gets the SQL function row_goes(), which the
// trigger watch() adds to a store calls for each node row deleted: it counts the rows and hands
// each to `onRow` (on the thread deleting). (A temporary trigger would not do: a large unit of
// work changes where temporary tables are kept, which drops them.)
class NodeRowDeletions {
public:
    // Must be built before the store is opened, since SQLite runs automatic extensions only for
    // connections opened after they are registered. One instance at a time: active_ is shared by
    // the whole process.
    explicit NodeRowDeletions(std::function<void()> onRow) : onRow_(std::move(onRow)) {
        active_ = this;
        // SQLite takes the entry point as a plain function pointer without arguments and calls it
        // with the real ones, hence the cast. The destructor has to pass the same pointer to
        // cancel it.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&NodeRowDeletions::install));
    }
    ~NodeRowDeletions() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&NodeRowDeletions::install));
        // Connections still open keep the function, so clearing this turns later calls into no-ops
        // instead of letting them reach a destroyed object.
        active_ = nullptr;
    }
    NodeRowDeletions(const NodeRowDeletions&) = delete;
    NodeRowDeletions& operator=(const NodeRowDeletions&) = delete;

    // The trigger becomes part of the store's schema, so from then on every connection that
    // deletes nodes needs row_goes(), or the deletion fails. Calling this twice on one store fails
    // as well, because the trigger's name is taken.
    static void watch(PersistenceController& store) {
        store.runUnitOfWork([](StoreContext& ctx) {
            ctx.execute("CREATE TRIGGER NodeRowGoes AFTER DELETE ON Node BEGIN SELECT row_goes(); END");
        });
    }
    // Raised on the thread that deletes and read by the test on its own thread.
    std::atomic<int> rows{0};

private:
    // The result is handed back to SQLite: anything but success makes the opening of the
    // connection fail, so a missing function shows up at once.
    static int install(sqlite3* db, const char**, const sqlite3_api_routines*) {
        return sqlite3_create_function(db, "row_goes", 0, SQLITE_UTF8, nullptr, &NodeRowDeletions::rowGoes,
                                       nullptr, nullptr);
    }
    static void rowGoes(sqlite3_context* context, int, sqlite3_value**) {
        if (NodeRowDeletions* self = active_) {
            // Counted before onRow_ runs, since that call may block; a row held there is already
            // included in rows.
            ++self->rows;
            self->onRow_();
        }
        // The trigger's SELECT throws the value away; null is enough.
        sqlite3_result_null(context);
    }
    static inline NodeRowDeletions* active_ = nullptr;
    std::function<void()> onRow_;
};

// Quitting while the undo's rows leave the store ends that deletion where it is, not once every
// row has gone, and the store is as before the undo: every board and concept, and a text index
// that agrees with the rows.
TEST(ImportCommands, QuittingDuringTheUndosRowDeletionEndsItThere) {
    // Declared before the object whose callback refers to it, so it outlives that callback.
    Gate gate;
    NodeRowDeletions deletions([&] {
        // Only the first row stops here. Once the gate has been reached, later rows pass through
        // and are just counted.
        if (!gate.reached) gate.arrive();
    });
    // Comes after deletions so that the fixture's connections get row_goes(), and is destroyed
    // before it.
    ImportCase f;
    f.addBoard("Mine", {"m1", "m2"});
    std::vector<std::string> children;
    for (int i = 0; i < 300; ++i) children.push_back("concept " + std::to_string(i));
    f.panels.openAnswers = {
        f.file("three.json", documentOf({{"A", children}, {"B", children}, {"C", children}}))};
    f.finish([&] { f.model->importWorkspace(&f.stack); });
    ASSERT_EQ(f.boardCount(), 4u);
    // Three boards with a root and 300 children each: 3 * 301 = 903 rows for the undo to delete.
    constexpr int kImported = 3 * 301;
    // Added after the import, just before the deletion it is meant to observe.
    NodeRowDeletions::watch(*f.controller);

    f.stack.undo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gate.reached.load(); }, 20000)) << "no row went";
    // As in the test above, the quit comes while the worker is held, and only then is it let go.
    f.model.reset();
    gate.open();
    f.pool.waitForDone();
    // 903 / 10 is 90 in whole numbers. Some rows may still go before the deletion notices the
    // quit, so the limit is loose, yet far below the 301 rows of a single board.
    EXPECT_LT(deletions.rows, kImported / 10) << "the deletion went on after the quit";

    EXPECT_EQ(f.boardCount(), 4u);
    // The 3 concepts of "Mine" and the 903 imported ones: rows already deleted must have come
    // back.
    EXPECT_EQ(f.nodes->fetchAllNodes().size(), 3u + kImported);
    f.controller->runUnitOfWork([](StoreContext& ctx) {
        // The integrity check is a command of FTS5, written as an insert. With rank 1 it also
        // compares the index with the table it takes its content from, and it raises an error when
        // they disagree.
        EXPECT_NO_THROW(
            ctx.execute("INSERT INTO NodeSearchIndex(NodeSearchIndex, rank) VALUES ('integrity-check', 1)"));
        auto indexed = ctx.prepare("SELECT count(*) FROM NodeSearchIndex");
        ASSERT_TRUE(indexed.step());
        EXPECT_EQ(indexed.integerOr(0, -1), 3 + kImported);
    });
}

// An undo that fails removes nothing (it is one unit of store work), says why, and can be tried
// again.
TEST(ImportCommands, AFailedUndoRemovesNothingAndCanBeTriedAgain) {
    ImportCase f;
    std::atomic<int> deletes = 0;
    auto graphs = std::make_shared<SpyGraphs>(f.graphs, [&](const std::string& op) {
        // Throws on the second deletion only, when one board has already gone. The count runs on
        // across undos, so the retry makes deletions 3 and 4 and meets no error.
        if (op == "deleteGraph" && ++deletes == 2) throw RepositoryError::persistenceError("disk full");
    });
    auto deps = f.dependencies();
    deps.deleteBoardUseCase = f.deleteBoardOver(graphs);
    f.model = std::make_unique<ExportViewModel>(deps);
    f.panels.openAnswers = {f.file("two.json", documentOf({{"A", {"a1"}}, {"B", {}}}))};
    f.finish([&] { f.model->importWorkspace(&f.stack); });
    f.finish([&] { f.stack.undo(); });
    EXPECT_EQ(f.boardCount(), 2u) << "the first board's deletion was undone with the second's failure";
    EXPECT_TRUE(f.status.errorMessage());
    ASSERT_FALSE(f.log->records.empty());
    EXPECT_EQ(f.log->records.back().message, "Undo import failed");
    // Boards whose deletion was rolled back must not be announced as removed.
    EXPECT_TRUE(f.removedBoards.empty());
    ASSERT_EQ(f.stack.count(), 1) << "the step is back";
    EXPECT_TRUE(f.stack.canUndo());

    // The same model and the same step are used again, which shows that the failure left neither
    // of them unusable.
    f.finish([&] { f.stack.undo(); });
    EXPECT_EQ(f.boardCount(), 0u);
    EXPECT_EQ(f.model->lastSummary(), "Undid import (2 maps removed).");
}

TEST(ImportCommands, BadFilesFailClearly) {
    // The superuser can read a file whatever its permissions are, so the expected text of the
    // unreadable row depends on this.
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        std::function<fs::path(const fs::path&)> make;
        std::string text;  // empty: "Something went wrong: " and a reason
        // Rows that leave this out get the ordinary limit; one row lowers it so that a tiny file
        // is already too large.
        std::size_t cap = ExportViewModel::kImportSizeCap;
    } rows[] = {
        {"a folder",
         [](const fs::path& d) {
             fs::create_directory(d / "dir.json");
             return d / "dir.json";
         },
         ""},
        {"a character device", [](const fs::path&) { return fs::path("/dev/zero"); }, ""},
        {"a FIFO",
         [](const fs::path& d) {
             ::mkfifo((d / "pipe.json").c_str(), 0600);
             // Nothing writes to this pipe, so a plain blocking open for reading would wait
             // forever. The import has to fail instead of hanging the pool.
             return d / "pipe.json";
         },
         ""},
        {"a file over the cap",
         [](const fs::path& d) {
             // 64 bytes against that row's cap of 32.
             writeFile(d / "big.json", std::string(64, ' '));
             return d / "big.json";
         },
         "", 32},
        {"a missing file", [](const fs::path& d) { return d / "gone.json"; }, ""},
        {"unreadable",
         [](const fs::path& d) {
             // Valid JSON but not a workspace document. Where permissions do not stop the read,
             // the import therefore fails as corrupted and not for want of access.
             writeFile(d / "locked.json", "{}");
             fs::permissions(d / "locked.json", fs::perms::none);
             return d / "locked.json";
         },
         root ? kCorrupted : ""},
        {"empty",
         [](const fs::path& d) {
             writeFile(d / "empty.json", "");
             return d / "empty.json";
         },
         kCorrupted},
        {"garbage",
         [](const fs::path& d) {
             // The extension is one that imports accept, so it is the contents that must be
             // refused.
             writeFile(d / "x.svjson", "\x89PNG\r\n garbage");
             return d / "x.svjson";
         },
         kCorrupted},
    };
    for (const auto& row : rows) {
        // The cap goes in through the constructor that ImportCase inherits from the fixture.
        ImportCase f(row.cap);
        f.panels.openAnswers = {row.make(f.folder)};
        f.finish([&] { f.model->importBoard(&f.stack); });
        ASSERT_TRUE(f.status.errorMessage()) << row.name;
        if (row.text.empty()) {
            EXPECT_TRUE(f.status.errorMessage()->starts_with("Something went wrong: ")) << row.name;
            // The text has to be more than five characters longer than the prefix, so that an
            // empty reason does not pass.
            EXPECT_GT(f.status.errorMessage()->size(), std::string("Something went wrong: ").size() + 5)
                << row.name;
        } else {
            EXPECT_EQ(f.status.errorMessage(), row.text) << row.name;
        }
        ASSERT_EQ(f.log->records.size(), 1u) << row.name;
        EXPECT_EQ(f.log->records[0].message, "Board import failed") << row.name;
        EXPECT_EQ(f.boardCount(), 0u) << row.name;
        EXPECT_EQ(f.stack.count(), 0) << row.name;
    }
}

}  // namespace
}  // namespace kelvra::test
