#pragma once

// The list of keyboard shortcuts the settings window shows: text for people, built once per run.
// It registers nothing; the shortcuts that work are those of the menu commands.

#include <string>
#include <vector>

#include "shared/uuid.h"

namespace kelvra {

struct KeyboardShortcuts {
    struct Entry {
        Uuid id;
        std::string keys;
        std::string action;
        std::string description;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    struct Section {
        Uuid id;
        std::string title;
        std::vector<Entry> entries;
        friend bool operator==(const Section&, const Section&) = default;
    };

    // Built on first use (thread-safe) with fresh identifiers; the same list for the rest of
    // the run.
    static const std::vector<Section>& catalog();

    // A fresh build, with identifiers of its own.
    static std::vector<Section> build();
};

}  // namespace kelvra
