/*
 * Runs download, import and marking in that order, and stops at the first of the first two that
 * fails, with a fixed text in the outcome. On success `imported` is set and `message` stays empty.
 */
#include "domain/usecases/import_owned_course_use_case.h"

#include <exception>
#include <utility>

#include "domain/repositories/course_market_api.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/repositories/workspace_exporter.h"
#include "domain/repositories/workspace_importer.h"

namespace kelvra {

ImportOwnedCourseUseCase::ImportOwnedCourseUseCase(Dependencies deps) : deps_(std::move(deps)) {}

ImportOwnedCourseUseCase::Outcome ImportOwnedCourseUseCase::run(const std::string& courseId,
                                                                const std::stop_token& stop) const {
    Outcome out;
    std::optional<std::string> payload;
    if (deps_.market) payload = deps_.market->fetchCoursePayload(courseId, stop);
    if (!payload) {
        out.message = kDownloadFailed;
        return out;
    }
    try {
        out.imported = deps_.importer->importWorkspace(*payload);
    } catch (...) {
        if (deps_.logger) {
            std::string reason = "An unknown error occurred.";
            try {
                // Rethrows the exception being handled to learn its type, since a catch-all gives
                // no object to read a reason from.
                throw;
            } catch (const std::exception& e) {
                reason = e.what();
            } catch (...) {  // no text of its own: the general one above
            }
            deps_.logger->log(LogLevel::error, LogCategory::export_, "Owned course import failed",
                              "Course " + courseId + ": " + reason);
        }
        out.message = kImportFailed;
        return out;
    }
    // Stands outside the try block, so trouble while marking is not reported as a failed import.
    // `imported` is set on every path that gets here.
    if (deps_.exporter) deps_.exporter->markPurchasedCourses(out.imported->importedGraphIds);
    return out;
}

}  // namespace kelvra
