#pragma once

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
};

}  // namespace kelvra
