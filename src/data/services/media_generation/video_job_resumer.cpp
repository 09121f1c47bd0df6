/*
 * Carries on video jobs that stored nodes still hold an id for, and writes each result back to its
 * node. The nodes are collected first; each one then becomes a request with its existing job id,
 * goes through the media service and is updated in the store by a separate modify call. Only an
 * outcome of made or failed changes a node.
 */
#include "data/services/media_generation/video_job_resumer.h"

#include <vector>

#include "domain/entities/node_info.h"
#include "domain/repositories/media_generation_service.h"
#include "domain/repositories/node_repository.h"
#include "shared/text.h"

namespace kelvra {

namespace {

using End = MediaGenerationService::VideoOutcome::End;

void resumeOne(NodeRepository& nodes, MediaGenerationService& media, const NodeInfo& node,
               const VideoComposeOptions& defaults, std::stop_token stop) {
    MediaGenerationService::VideoRequest request;
    request.nodeId = node.id;
    // Content that is missing or blank gives way to the title; otherwise the content is sent
    // untrimmed.
    const bool explained = node.content && !text::trimmed(*node.content).empty();
    request.conceptText = explained ? *node.content : node.title;
    request.options = node.videoComposeOptions.value_or(defaults);
    request.existingJobId = node.videoJobID;
    const MediaGenerationService::VideoOutcome outcome = media.generateVideo(request, {}, stop);
    // Not asked (no usable key), cancelled or still running: the job stays for the next launch.
    if (outcome.end != End::made && outcome.end != End::failed) return;
    try {
        nodes.modify(node.id, [&](NodeInfo& stored) {
            // An outcome of made without a url takes the else branch, so ready is never stored
            // here without one.
            if (outcome.end == End::made && outcome.url) {
                stored.videoTutorialURL = outcome.url;
                stored.videoStatus = MediaStatus::ready;
            } else {
                stored.videoStatus = MediaStatus::failed;
            }
            stored.videoJobID.reset();
        });
    } catch (const std::exception&) {  // an unwritable store keeps the job for the next launch
    }
}

}  // namespace

void resumePendingVideoJobs(NodeRepository& nodes, MediaGenerationService& media,
                            const VideoComposeOptions& defaults, std::stop_token stop) {
    // The list is complete before the first job runs, so changes made by resumeOne do not affect
    // which nodes are visited.
    std::vector<NodeInfo> pending;
    try {
        for (NodeInfo& node : nodes.fetchNodesMakingVideos())
            if (node.videoJobID && !node.videoJobID->empty()) pending.push_back(std::move(node));
    } catch (const std::exception&) {  // an unreadable store has nothing to resume this time
        return;
    }
    for (const NodeInfo& node : pending) {
        if (stop.stop_requested()) return;
        resumeOne(nodes, media, node, defaults, stop);
    }
}

}  // namespace kelvra
