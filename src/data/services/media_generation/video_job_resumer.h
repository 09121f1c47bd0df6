#pragma once

#include <stop_token>

#include "domain/entities/media_options.h"

namespace kelvra {

class MediaGenerationService;
class NodeRepository;

// Takes over, at launch, every video still being made when the program last ended: each stored
// node with the video status processing and a job id is polled again (its stored options, else
// `defaults`; its explanation, else its title), all at once, each on a thread of its own. A
// finished video is stored with the status ready, a failed one gets the status failed; both lose
// their job id. A job still running after its poll window, or stopped by `stop`, keeps its status
// and id for the next launch. Returns when every job has ended; store failures are passed over.
void resumePendingVideoJobs(NodeRepository& nodes, MediaGenerationService& media,
                            const VideoComposeOptions& defaults, std::stop_token stop);

}  // namespace kelvra
