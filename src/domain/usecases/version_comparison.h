#pragma once

// Line-by-line comparison of two versions of a text.

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/enum_names.h"
#include "shared/uuid.h"

namespace kelvra {

enum class DiffLineType { same, added, removed };

// One line of a comparison. Every comparison gives every line a fresh id.
struct DiffLine {
    Uuid id;
    DiffLineType type = DiffLineType::same;
    // The line without its line feed.
    std::string text;

    friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

// Compares an old and a new text line by line (longest common subsequence of whole lines,
// compared exactly) and lists the lines of both in reading order. Within a changed stretch the
// removed lines come before the added ones that replace them.
struct VersionDiffer {
    // Lines are the pieces between line feeds; empty pieces count (a trailing line feed gives an
    // empty last line). An absent and an empty text have no lines. Memory grows with the product
    // of the line counts at one bit per pair of lines. CancellationError when stopped.
    static std::vector<DiffLine> diff(const std::optional<std::string>& oldText,
                                      const std::optional<std::string>& newText, std::stop_token stop = {});
};

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::DiffLineType, "same", "added", "removed");
