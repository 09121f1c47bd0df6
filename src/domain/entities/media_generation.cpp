/*
 * Gives the display text of each video job stage, with the table in the enum's declaration order.
 */
#include "domain/entities/media_generation.h"

#include <array>

namespace kelvra {

std::string_view label(VideoGenerationStage stage) {
    static constexpr auto labels = std::to_array<std::string_view>(
        {"Queued", "Rendering", "Rendering (high detail)", "Finalizing", "Ready"});
    return caseText(labels, stage);
}

}  // namespace kelvra
