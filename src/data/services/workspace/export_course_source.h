/*
 * Lets code that knows only the CourseSource interface get its answers from the export service.
 */
#pragma once

#include <memory>

#include "domain/repositories/course_source.h"

namespace kelvra {

class ExportService;

// A board read as a course through the export service.
class ExportCourseSource final : public CourseSource {
public:
    explicit ExportCourseSource(std::shared_ptr<const ExportService> exporter);

    std::vector<NodeInfo> boardConcepts(const Uuid& graphId) const override;
    std::vector<NodeInfo> includedConcepts(const Uuid& graphId) const override;
    std::string courseDocument(const Uuid& graphId, bool includeMedia,
                               const MediaResolver& resolve) const override;
    std::string videoStyle(const std::optional<Uuid>& graphId) const override;

private:
    // Shared, so the service lives at least as long as this object. Must not be null: the methods
    // use it without a check.
    std::shared_ptr<const ExportService> exporter_;
};

}  // namespace kelvra
