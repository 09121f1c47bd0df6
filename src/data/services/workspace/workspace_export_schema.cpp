/*
 * Reads a version text such as "1.0" into a pair of integers, ignoring pieces that are not
 * numbers.
 */
#include "data/services/workspace/workspace_export_schema.h"

#include <charconv>
#include <vector>

namespace kelvra {

namespace {

std::optional<std::int64_t> decimalInteger(std::string_view piece) {
    // from_chars takes a leading "-" but no "+"; a "+" before a "-" must still fail.
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (piece.empty() || piece.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = piece.data() + piece.size();
    auto [ptr, ec] = std::from_chars(piece.data(), end, value);
    // Stopping short of the end means trailing characters, so "1a" is rejected instead of being
    // read as 1.
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> WorkspaceExportSchema::parse(std::string_view version) {
    std::vector<std::int64_t> numbers;
    std::size_t start = 0;
    while (start <= version.size()) {
        std::size_t dot = version.find('.', start);
        if (dot == std::string_view::npos) dot = version.size();
        std::string_view piece = version.substr(start, dot - start);
        if (!piece.empty()) {
            if (auto n = decimalInteger(piece)) {
                numbers.push_back(*n);
                // A third integer settles the result early: "1.0.2" fails here, while "1.0.beta"
                // still gives (1, 0).
                if (numbers.size() > 2) return std::nullopt;
            }
        }
        // After the last piece dot equals size(), so start becomes size() + 1 and the loop ends.
        start = dot + 1;
    }
    if (numbers.size() != 2) return std::nullopt;
    return std::pair{numbers[0], numbers[1]};
}

}  // namespace kelvra
