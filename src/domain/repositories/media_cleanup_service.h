#pragma once

#include <string>
#include <vector>

#include "domain/entities/node_info.h"
#include "shared/uuid.h"

namespace kelvra {

// Media files set aside by MediaCleanupService::holdMedia: still on disk, out of the nodes'
// reach, until they are put back or released.
struct MediaHold {
    Uuid id;
    // The file addresses that were moved aside, in the order taken.
    std::vector<std::string> addresses;

    bool empty() const { return addresses.empty(); }
    friend bool operator==(const MediaHold&, const MediaHold&) = default;
};

// Removes the local video and narration files of nodes that are being deleted. Only regular
// files inside the application's own media folders are ever touched: an address pointing
// anywhere else (another folder, a link, a folder) is left alone, whatever a node record says.
// Every operation is synchronous, never fails and never changes node records; safe to call
// from any thread.
class MediaCleanupService {
public:
    virtual ~MediaCleanupService() = default;

    // For each node: removes the file at `videoTutorialURL`, then the one at
    // `audioNarrationURL`, when the address is present and a local file address. Removal
    // failures are ignored.
    virtual void deleteMedia(const std::vector<NodeInfo>& nodes) = 0;

    // Moves the same files aside instead of removing them, for a deletion that may still be
    // undone. A file that cannot be moved stays where it is.
    virtual MediaHold holdMedia(const std::vector<NodeInfo>& nodes) = 0;
    // Puts the files of a hold back where they were (never over a file that took the place
    // meanwhile). A hold that was already put back or released is ignored.
    virtual void restoreMedia(const MediaHold& hold) = 0;
    // Removes the files of a hold for good: the deletion can no longer be undone.
    virtual void releaseMedia(const MediaHold& hold) = 0;
};

}  // namespace kelvra
