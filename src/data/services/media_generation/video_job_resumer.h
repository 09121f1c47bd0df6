#pragma once

#include <stop_token>

#include "domain/entities/media_options.h"

namespace kelvra {

class MediaGenerationService;
class NodeRepository;

// Takes over, at launch, every video still being made when the program last ended: each stored
// node with the video status processing and a job id is polled again (its stored options, else
// `defaults`; its explanation, else its title), one after another, each node finished before the
// next is started. A finished video is stored with the status ready, one the provider failed gets
// the status failed; both lose their job id. A job still running after its poll window, one that
// could not be asked for lack of a usable key (none stored, or the key store failed), or one
// stopped by `stop`, keeps its status and id for the next launch. Returns when every job has
// ended or `stop` was asked; store failures are passed over.
void resumePendingVideoJobs(NodeRepository& nodes, MediaGenerationService& media,
                            const VideoComposeOptions& defaults, std::stop_token stop);

}  // namespace kelvra
