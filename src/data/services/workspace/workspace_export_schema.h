#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace kelvra {

// The version text of the workspace document.
class WorkspaceExportSchema {
public:
    WorkspaceExportSchema() = delete;

    // (major, minor) of a version text: the text is split at every "." with empty pieces
    // dropped, then every piece that is not a decimal integer (an optional "+" or "-", then one
    // or more digits 0-9, within the 64-bit signed range) is dropped; exactly two integers must
    // remain. Nothing otherwise.
    static std::optional<std::pair<std::int64_t, std::int64_t>> parse(std::string_view version);
};

}  // namespace kelvra
