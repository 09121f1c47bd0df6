/*
 * Free functions that turn model values into what the media section draws. They hold no state of
 * their own and can be called in any order. An absent value is an ordinary input here: no node
 * hides the section, and no stage gives an indeterminate bar.
 */
#include "presentation/views/concept/concept_media.h"

#include "domain/media/sora_cost_estimate.h"

namespace kelvra::concept_media {

bool sectionShown(const std::optional<NodeInfo>& node, const std::optional<std::string>& content) {
    if (!node) return false;
    // Content that is present but empty counts as no explanation, so only media or a title can
    // then show the section.
    return node->videoStatus != MediaStatus::none || node->audioStatus != MediaStatus::none ||
           (content && !content->empty()) || !node->title.empty();
}

StageLook stageLook(const std::optional<VideoGenerationStage>& stage) {
    if (!stage) return {QStringLiteral("Generating video…"), std::nullopt, true};
    switch (*stage) {
        case VideoGenerationStage::queued:
            return {QStringLiteral("Queued"), 0.1, true};
        case VideoGenerationStage::processing:
            return {QStringLiteral("Rendering"), 0.25, true};
        case VideoGenerationStage::rendering:
            return {QStringLiteral("Rendering (high detail)"), 0.5, true};
        case VideoGenerationStage::finalizing:
            // Cancel goes off from this stage on. The fractions are fixed per stage, not measured,
            // and rise in order: 0.1, 0.25, 0.5, 0.85, 1.0.
            return {QStringLiteral("Finalizing"), 0.85, false};
        case VideoGenerationStage::ready:
            return {QStringLiteral("Ready"), 1.0, false};
    }
    // Reached only by a value outside the enumerators, which is shown like a job without a stage.
    return {QStringLiteral("Generating video…"), std::nullopt, true};
}

QString costPreview(const VideoComposeOptions& options, const std::optional<std::string>& videoModel) {
    int seconds = 12;
    switch (options.duration) {
        case VideoDuration::fourSeconds:
            seconds = 4;
            break;
        case VideoDuration::eightSeconds:
            seconds = 8;
            break;
        case VideoDuration::twelveSeconds:
            seconds = 12;
            break;
    }
    // The seconds enter as an integer, so no binary floating point touches the price: a rate of
    // 0.10 over 8 seconds gives exactly 0.80.
    const Decimal cost = SoraCostEstimate::rate(videoModel) * static_cast<std::int64_t>(seconds);
    const QString orientation = options.aspectRatio == AspectRatio::vertical9x16
                                    ? QStringLiteral("Vertical (9:16 / Shorts)")
                                    : QStringLiteral("Landscape (16:9)");
    const QString dot = QStringLiteral(" \u00B7 ");
    return QStringLiteral("~$") + QString::fromStdString(SoraCostEstimate::formatted(cost)) + dot +
           orientation + dot + QString::number(seconds) + QStringLiteral("s");
}

}  // namespace kelvra::concept_media
