#pragma once

// The process-wide board configuration in force while a generation entry point runs.
//
// Builds should receive the board's configuration explicitly (PromptBuilder's overloads that take
// one): two generations on different boards that overlap would otherwise take each other's
// persona, audience and style from this one shared value. It stays for callers that have not
// said which board they build for; only the root, expansion and quote builders without an
// explicit configuration read it.

#include <optional>

#include "domain/entities/board_config.h"

namespace kelvra {

class BoardConfigOverride {
public:
    // The value in force (none at start). Reads and writes replace the whole value atomically.
    static std::optional<BoardConfig> current();
    static void set(std::optional<BoardConfig> config);

    // Sets a value for its lifetime and puts the previous one back when it ends.
    class Scope {
    public:
        explicit Scope(std::optional<BoardConfig> config);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::optional<BoardConfig> saved_;
    };
};

}  // namespace kelvra
