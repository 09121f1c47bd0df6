#include "presentation/viewmodels/market/owned_course_import_model.h"

#include <utility>

#include "domain/repositories/course_market_api.h"
#include "domain/repositories/workspace_exporter.h"
#include "domain/repositories/workspace_importer.h"

namespace kelvra {

namespace {

struct OwnedCourseImport {
    std::optional<ImportResult> imported;
    std::optional<std::string> message;
};

}  // namespace

OwnedCourseImportModel::OwnedCourseImportModel(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), tasks_(deps_.pool) {}

OwnedCourseImportModel::~OwnedCourseImportModel() = default;

void OwnedCourseImportModel::setLastSummary(std::optional<std::string> summary) {
    if (summary == lastSummary_) return;
    lastSummary_ = std::move(summary);
    emit lastSummaryChanged();
}

void OwnedCourseImportModel::importOwnedCourse(const std::string& courseId,
                                               std::function<void(CourseImportResult)> done) {
    tasks_.start(
        this,
        [market = deps_.market, importer = deps_.importService, exporter = deps_.exportService,
         courseId](std::stop_token stop) {
            OwnedCourseImport out;
            std::optional<std::string> payload;
            if (market) payload = market->fetchCoursePayload(courseId, stop);
            if (!payload) {
                out.message = "Couldn't download the course. Try again.";
                return out;
            }
            try {
                out.imported = importer->importWorkspace(*payload);
            } catch (...) {
                // The document's own fault is not the buyer's to read: one text for every failure.
                out.message = "Couldn't import the board.";
                return out;
            }
            if (exporter) exporter->markPurchasedCourses(out.imported->importedGraphIds);
            return out;
        },
        [this, done = std::move(done)](TaskResult<OwnedCourseImport> result) {
            CourseImportResult outcome;
            if (!result.ok()) {
                outcome.message = "Couldn't import the board.";
            } else if (result.value().message) {
                outcome.message = result.value().message;
            } else {
                const ImportResult& imported = *result.value().imported;
                if (deps_.onWorkspaceChanged) deps_.onWorkspaceChanged();
                setLastSummary(imported.mapsImported >= 1
                                   ? std::optional<std::string>("Imported course (" +
                                                                std::to_string(imported.nodesImported) +
                                                                " concepts).")
                                   : std::nullopt);
                if (!imported.importedGraphIds.empty()) outcome.graphId = imported.importedGraphIds.front();
            }
            if (done) done(std::move(outcome));
            emit importFinished();
        });
}

}  // namespace kelvra
