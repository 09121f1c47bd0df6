#pragma once

// The export model over a private in-memory store with its real export, import, PDF and
// board-deletion services, fake panels that answer from a queue and record what they were asked,
// and a log and usage events kept in memory. Files go to the test's own home.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QThreadPool>
#include <QUndoStack>
#include <QtTest/QTest>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_board_fingerprints.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/diagnostics/analytics_service.h"
#include "data/services/pdf_export/pdf_export_service.h"
#include "data/services/workspace/export_service.h"
#include "data/services/workspace/import_service.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/repositories/media_cleanup_service.h"
#include "domain/usecases/delete_board_use_case.h"
#include "presentation/viewmodels/export/export_view_model.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "support/memory_event_repository.h"
#include "support/task_waits.h"
#include "support/temp_home.h"

namespace kelvra::test {

// Answers each panel from a queue (an empty queue: cancelled) and keeps every request.
class FakeExportPanels final : public ExportPanels {
public:
    std::deque<std::optional<std::filesystem::path>> saveAnswers, openAnswers;
    std::vector<SaveRequest> saves;
    int opens = 0;
    std::function<void()> whileSaveOpen;  // runs while a save panel is up

    std::optional<std::filesystem::path> save(const SaveRequest& request) override {
        saves.push_back(request);
        if (whileSaveOpen) std::exchange(whileSaveOpen, {})();
        if (saveAnswers.empty()) return std::nullopt;
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    std::optional<std::filesystem::path> open() override {
        ++opens;
        if (openAnswers.empty()) return std::nullopt;
        auto answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
};

struct LogRecord {
    LogLevel level;
    LogCategory category;
    std::string message;
    std::optional<std::string> details;
};

// Keeps every entry; `onLog` sees each as it is written.
class MemoryLog final : public DiagnosticLog {
public:
    std::vector<LogRecord> records;
    std::function<void(const LogRecord&)> onLog;
    void log(LogLevel level, LogCategory category, const std::string& message,
             const std::optional<std::string>& details) override {
        records.push_back({level, category, message, details});
        if (onLog) onLog(records.back());
    }
};

class NoMedia final : public MediaCleanupService {
public:
    void deleteMedia(const std::vector<NodeInfo>&, const std::vector<std::string>&) override {}
    MediaHold holdMedia(const std::vector<NodeInfo>&, const std::vector<std::string>&) override { return {}; }
    void restoreMedia(const MediaHold&) override {}
    void releaseMedia(const MediaHold&, const std::vector<std::string>&) override {}
};

struct ExportStoreServices {
    std::shared_ptr<PersistenceController> controller = std::make_shared<PersistenceController>(true);
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(controller);
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(controller);
    std::shared_ptr<SqliteChatRepository> chats = std::make_shared<SqliteChatRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> notes = std::make_shared<SqliteNoteRepository>(controller);
    std::shared_ptr<ExportService> exporter = std::make_shared<ExportService>(
        graphs, nodes, chats, notes,
        ExportService::Options{.loadSettings = {}, .clock = {}, .trace = [](std::string_view) {}});
    std::shared_ptr<ImportService> importer = std::make_shared<ImportService>(
        graphs, nodes, chats, notes, std::make_shared<SqliteUnitOfWork>(controller));
    // The deletion of boards as one unit of store work, its boards read and deleted through `over`
    // (the store itself, a spy on it, one that fails).
    std::shared_ptr<DeleteBoardUseCase> deleteBoardOver(std::shared_ptr<GraphRepository> over) const {
        return std::make_shared<DeleteBoardUseCase>(
            std::move(over), nodes, chats, notes, std::make_shared<SqliteNodeVersionRepository>(controller),
            std::make_shared<SqliteQuizRepository>(controller), std::make_shared<NoMedia>(),
            std::make_shared<SqliteUnitOfWork>(controller));
    }
    std::shared_ptr<DeleteBoardUseCase> deleteBoard = deleteBoardOver(graphs);
    std::shared_ptr<UndoImportUseCase> undoImport =
        std::make_shared<UndoImportUseCase>(std::make_shared<SqliteBoardFingerprints>(controller));
    // What the models report: the boards each undo removed, and the automatic backups held (how
    // many holds are out now, and how many were taken).
    std::vector<std::vector<Uuid>> removedBoards;
    std::shared_ptr<int> backupHolds = std::make_shared<int>(0);
    int backupHoldsTaken = 0;
    std::shared_ptr<void> backupHold() {
        ++*backupHolds;
        ++backupHoldsTaken;
        return std::shared_ptr<void>(nullptr, [holds = backupHolds](void*) { --*holds; });
    }

    // A board whose root is `title`, with `children` concepts under it.
    Uuid addBoard(const std::string& title, const std::vector<std::string>& children = {}) {
        const TimePoint t = Clock::now();
        NodeInfo root = NodeInfo::makeNew(title, std::nullopt, 0, t);
        nodes->create(root);
        int i = 0;
        for (const auto& child : children)
            nodes->create(NodeInfo::makeNew(child, root.id, 1, t + std::chrono::seconds(++i)));
        const auto board = KnowledgeGraphInfo::makeNew(root.id, title, t);
        graphs->createGraph(board);
        return board.id;
    }
    std::size_t boardCount() { return graphs->fetchAllGraphs().size(); }
};

// Holds a worker at one point of its work until the test lets it go on.
struct Gate {
    std::atomic<bool> reached{false};
    std::promise<void> opening;
    std::shared_future<void> opened = opening.get_future().share();
    void arrive() {
        reached = true;
        opened.wait();
    }
    void open() { opening.set_value(); }
};

struct ExportModelFixture : ExportStoreServices {
    TaskPool pool;
    FakeExportPanels panels;
    std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
    std::shared_ptr<MemoryEventRepository> events = std::make_shared<MemoryEventRepository>();
    int workspaceChanges = 0;
    TempDir dir;
    std::filesystem::path folder = dir.path();
    ExportStatusModel status;
    std::unique_ptr<ExportViewModel> model;

    // Work that ended and gave back its memory (imports and undos).
    std::atomic<int> memoryReleases{0};

    explicit ExportModelFixture(std::size_t importSizeCap = ExportViewModel::kImportSizeCap)
        : model(std::make_unique<ExportViewModel>(dependencies(importSizeCap))) {}
    // The model's dependencies: the services of the store above.
    ExportViewModel::Dependencies dependencies(std::size_t importSizeCap = ExportViewModel::kImportSizeCap) {
        return {
            .exportService = exporter,
            .importService = importer,
            .pdfExportService = std::make_shared<PDFExportService>(),
            .deleteBoardUseCase = deleteBoard,
            .onWorkspaceChanged = [this] { ++workspaceChanges; },
            .logger = log,
            .analytics = std::make_shared<AnalyticsService>(events),
            .panels = &panels,
            .today = [] { return QDate(2025, 3, 3); },
            .pool = &pool,
            .importSizeCap = importSizeCap,
            .status = &status,
            .undoImport = undoImport,
            .holdBackups = [this] { return backupHold(); },
            .onBoardsRemoved = [this](const std::vector<Uuid>& ids) { removedBoards.push_back(ids); },
            .releaseMemory = [this] { ++memoryReleases; },
        };
    }
    ~ExportModelFixture() { pool.waitForDone(); }

    // Runs `command` and waits until its work has delivered.
    template <class F>
    void finish(F command) {
        int finished = 0;
        auto c = QObject::connect(model.get(), &ExportViewModel::commandFinished, [&] { ++finished; });
        command();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished > 0; }, 20000)) << "the command never finished";
        QObject::disconnect(c);
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }
    std::vector<std::string> eventNames() {
        std::vector<std::string> out;
        for (const auto& row : events->rows) out.push_back(row.eventType);
        return out;
    }
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The exported document of a workspace of these boards (title, child titles).
inline std::string documentOf(const std::vector<std::pair<std::string, std::vector<std::string>>>& boards) {
    ExportStoreServices source;
    for (const auto& [title, children] : boards) source.addBoard(title, children);
    return source.exporter->exportWorkspace();
}

}  // namespace kelvra::test
