/*
 * Answers each course question with one call to the export service, adding no check, cache or
 * error handling of its own, so whatever the service throws reaches the caller.
 */
#include "data/services/workspace/export_course_source.h"

#include <utility>

#include "data/services/workspace/export_service.h"
#include "domain/entities/map_snapshot.h"

namespace kelvra {

ExportCourseSource::ExportCourseSource(std::shared_ptr<const ExportService> exporter)
    : exporter_(std::move(exporter)) {}

std::vector<NodeInfo> ExportCourseSource::boardConcepts(const Uuid& graphId) const {
    // Uses the default start and extent: the board's own root, and at most kSnapshotLimit
    // concepts. Throws missingRoot when the board or its root concept is not stored.
    return exporter_->fetchMap(graphId).nodes;
}

std::vector<NodeInfo> ExportCourseSource::includedConcepts(const Uuid& graphId) const {
    return exporter_->includedCourseNodes(graphId);
}

std::string ExportCourseSource::courseDocument(const Uuid& graphId, bool includeMedia,
                                               const MediaResolver& resolve) const {
    return exporter_->exportCourseJSON(graphId, includeMedia, resolve);
}

std::string ExportCourseSource::videoStyle(const std::optional<Uuid>& graphId) const {
    return exporter_->resolvedVideoStyleTokens(graphId);
}

}  // namespace kelvra
