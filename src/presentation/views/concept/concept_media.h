#pragma once

// What the media section of the Concept tab shows, as plain rules: whether the section is there,
// the generating bar's stage line, progress and Cancel, and its cost preview.

#include <QString>
#include <optional>
#include <string>

#include "domain/entities/media_generation.h"
#include "domain/entities/media_options.h"
#include "domain/entities/node_info.h"

namespace kelvra::concept_media {

// Whether the section is built: a concept is loaded and it has media in any state, an
// explanation, or a title.
bool sectionShown(const std::optional<NodeInfo>& node, const std::optional<std::string>& content);

struct StageLook {
    QString label;                   // after "🎬 "
    std::optional<double> progress;  // none: indeterminate
    bool cancelEnabled;
};
StageLook stageLook(const std::optional<VideoGenerationStage>& stage);

// "~$0.80 · Landscape (16:9) · 8s": the rate of `videoModel` (the fallback rate when it has none)
// times the clip's seconds, in decimal arithmetic, rounded only when written.
QString costPreview(const VideoComposeOptions& options, const std::optional<std::string>& videoModel);

}  // namespace kelvra::concept_media
