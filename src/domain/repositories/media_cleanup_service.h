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
// Two concepts may point at one file (an export imported back on the same computer keeps its
// addresses): each removal is given the media addresses the concepts that stay stored point at
// (`stored`, as NodeRepository::fetchMediaAddresses() reads them), and a file one of them names,
// however its address is spelled, is neither moved aside nor removed.
// Every operation is synchronous, never fails and never changes node records; safe to call
// from any thread.
class MediaCleanupService {
public:
    virtual ~MediaCleanupService() = default;

    // For each node: removes the file at `videoTutorialURL`, then the one at
    // `audioNarrationURL`, when the address is present and a local file address and no address
    // of `stored` names the file. Removal failures are ignored.
    virtual void deleteMedia(const std::vector<NodeInfo>& nodes, const std::vector<std::string>& stored) = 0;

    // Moves the same files aside instead of removing them, for a deletion that may still be
    // undone; `stored` are the addresses of the concepts outside the deletion. A file that cannot
    // be moved stays where it is.
    virtual MediaHold holdMedia(const std::vector<NodeInfo>& nodes,
                                const std::vector<std::string>& stored) = 0;
    // Puts the files of a hold back where they were (never over a file that took the place
    // meanwhile). A hold that was already put back or released is ignored.
    virtual void restoreMedia(const MediaHold& hold) = 0;
    // Removes the files of a hold for good: the deletion can no longer be undone. A held file
    // that an address of `stored` names (a concept stored since points at it) goes back to its
    // place instead, as restoreMedia() puts it back.
    virtual void releaseMedia(const MediaHold& hold, const std::vector<std::string>& stored) = 0;
};

}  // namespace kelvra
