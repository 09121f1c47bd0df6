#pragma once

// Importing a course the user bought on the market as boards of their own
// (ImportOwnedCourseUseCase), then reloading the library. Records no undo step. Its fields change
// on the GUI thread only.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "presentation/tasks/task_group.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class ImportOwnedCourseUseCase;

class OwnedCourseImportModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<const ImportOwnedCourseUseCase> useCase;
        // Called on the GUI thread after a course was imported (the library reloads).
        std::function<void()> onWorkspaceChanged;
        QThreadPool* pool = nullptr;  // none: the global pool
    };

    // What importing an owned course gave: the first board it made, or the text for the user.
    struct CourseImportResult {
        std::optional<Uuid> graphId;
        std::optional<std::string> message;
    };

    explicit OwnedCourseImportModel(Dependencies deps, QObject* parent = nullptr);
    ~OwnedCourseImportModel() override;

    // "Imported course (n concepts)." after the last import that made a board; none after one
    // that made none.
    const std::optional<std::string>& lastSummary() const { return lastSummary_; }

    // Imports the owned course `courseId` as purchased boards, reloads the library and sets the
    // summary; `done` gets the outcome on the GUI thread. The run goes on when its caller goes
    // away.
    void importOwnedCourse(const std::string& courseId, std::function<void(CourseImportResult)> done);

signals:
    void lastSummaryChanged();
    // An import's work delivered (tests wait for it).
    void importFinished();

private:
    void setLastSummary(std::optional<std::string> summary);

    Dependencies deps_;
    std::optional<std::string> lastSummary_;
    TaskGroup tasks_;
};

}  // namespace kelvra
