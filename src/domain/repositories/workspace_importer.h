#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string_view>

#include "domain/entities/import_result.h"

namespace kelvra {

// Reads a workspace document (the JSON a workspace, board or backup export wrote) and stores
// each of its maps as a new board under fresh identifiers; nothing that exists is changed.
// Blocking: callers run it on a worker.
class WorkspaceImporter {
public:
    virtual ~WorkspaceImporter() = default;

    // Stores every map of the document as one unit of store work: a failure leaves no board of
    // this import behind. Throws ImportError for a document that cannot be read or is of a newer
    // version (the store untouched), and the store's RepositoryError unchanged.
    virtual ImportResult importWorkspace(std::string_view bytes) const = 0;

    // Gives a document's text piece by piece, in order: fills at most `capacity` bytes of
    // `buffer` and answers how many, 0 at the end of the text. What it throws passes on.
    using Source = std::function<std::size_t(char* buffer, std::size_t capacity)>;
    // A new reading of the document from its start.
    using OpenSource = std::function<Source()>;
    // The same, the document read board by board: no more than one board of it is held at once.
    // It is read through once to be checked and once more as its boards are stored. A stop, seen
    // between boards, ends the import with CancellationError and the store as it was before; a
    // failure of the source passes on, the store also as before.
    virtual ImportResult importWorkspace(const OpenSource& open, std::stop_token stop) const = 0;
};

}  // namespace kelvra
