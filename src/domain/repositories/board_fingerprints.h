#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shared/uuid.h"

namespace kelvra {

// What one board holds, reduced to a digest: its record, every concept of it (also past the
// first 2,000) and every chat turn, note, version and quiz of those concepts. Two fingerprints of
// a board are equal when nothing of it changed between the two reads.
struct BoardFingerprint {
    std::string title;                     // the board's own title
    std::optional<std::string> rootTitle;  // none when the root concept is not stored
    std::int64_t concepts = 0;
    std::uint64_t digest = 0;

    friend bool operator==(const BoardFingerprint&, const BoardFingerprint&) = default;
};

// Reads board fingerprints. Every call is one unit of store work, may block, and throws
// RepositoryError.
class BoardFingerprints {
public:
    virtual ~BoardFingerprints() = default;
    // None when no board has the id.
    virtual std::optional<BoardFingerprint> fingerprint(const Uuid& graphId) = 0;
};

}  // namespace kelvra
