#pragma once

#include <memory>

#include "domain/repositories/board_fingerprints.h"

namespace kelvra {

class PersistenceController;

// Board fingerprints read straight from the store's tables, row by row, without holding a board
// in memory.
class SqliteBoardFingerprints final : public BoardFingerprints {
public:
    explicit SqliteBoardFingerprints(std::shared_ptr<PersistenceController> controller);
    std::optional<BoardFingerprint> fingerprint(const Uuid& graphId) override;

private:
    std::shared_ptr<PersistenceController> controller_;
};

}  // namespace kelvra
