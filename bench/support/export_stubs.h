#pragma once

// Stand-ins for the window's parts that an import or an undo of one asks for, for the benchmarks
// that drive the export view model: no media files to remove, and an open panel that always
// answers the same document.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain/repositories/media_cleanup_service.h"
#include "presentation/viewmodels/export/export_panels.h"

namespace kelvra::bench {

class NoMedia final : public MediaCleanupService {
public:
    void deleteMedia(const std::vector<NodeInfo>&, const std::vector<std::string>&) override {}
    MediaHold holdMedia(const std::vector<NodeInfo>&, const std::vector<std::string>&) override { return {}; }
    void restoreMedia(const MediaHold&) override {}
    void releaseMedia(const MediaHold&, const std::vector<std::string>&) override {}
};

class OpenOnly final : public ExportPanels {
public:
    std::filesystem::path file;
    std::optional<std::filesystem::path> save(const SaveRequest&) override { return std::nullopt; }
    std::optional<std::filesystem::path> open() override { return file; }
};

}  // namespace kelvra::bench
