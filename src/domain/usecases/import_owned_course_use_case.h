#pragma once

// Importing a course the user bought on the market as boards of their own: the course's board
// document is downloaded and imported, and each new board is marked a purchased course. A failed
// import is logged with its own reason, which the user is not shown. A run blocks and runs on a
// worker.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "domain/entities/import_result.h"

namespace kelvra {

class CourseMarketAPI;
class DiagnosticLog;
class WorkspaceExporter;
class WorkspaceImporter;

class ImportOwnedCourseUseCase {
public:
    struct Dependencies {
        std::shared_ptr<CourseMarketAPI> market;  // none: nothing can be downloaded
        std::shared_ptr<const WorkspaceImporter> importer;
        // Marks the new boards purchased; none: they stay unmarked.
        std::shared_ptr<const WorkspaceExporter> exporter;
        std::shared_ptr<DiagnosticLog> logger;  // none: failures go unrecorded
    };

    // What an import gave: what it stored, or the text for the user.
    struct Outcome {
        std::optional<ImportResult> imported;
        std::optional<std::string> message;
    };

    static constexpr const char* kDownloadFailed = "Couldn't download the course. Try again.";
    // Every failure of the import itself: the document's own fault is not the buyer's to read.
    static constexpr const char* kImportFailed = "Couldn't import the board.";

    explicit ImportOwnedCourseUseCase(Dependencies deps);

    // Downloads the board document of the owned course `courseId` (the id goes into the request
    // as one path segment), imports it and marks each new board a purchased course.
    Outcome run(const std::string& courseId, const std::stop_token& stop) const;

private:
    Dependencies deps_;
};

}  // namespace kelvra
