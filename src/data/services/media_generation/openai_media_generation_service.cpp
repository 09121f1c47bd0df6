/*
 * Makes a node's video and its speech through remote providers. A video request submits a job or
 * takes over an existing one, registers it under its node and starts a worker, then blocks until
 * the worker hands over an outcome or the caller's stop ends the waiting alone. The worker polls,
 * downloads, adds narration and subtitles, removes its registry entry and wakes the caller. State
 * needed by both sides lives in a core object that the service and its jobs own together. Speech
 * runs directly on the caller's thread.
 */
#include "data/services/media_generation/openai_media_generation_service.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "data/media/media_folders.h"
#include "data/media/module_media_tools.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "data/services/media_generation/job_registry.h"
#include "domain/entities/media_provider_error.h"
#include "domain/media/sora_prompt_builder.h"
#include "domain/repositories/diagnostic_log.h"
#include "shared/files.h"
#include "shared/strings.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

namespace fs = std::filesystem;
using End = MediaGenerationService::VideoOutcome::End;
using VideoOutcome = MediaGenerationService::VideoOutcome;

namespace {

// The text with white space and line breaks trimmed; none when nothing is left.
std::optional<std::string> nonBlank(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    std::string t = text::trimmed(*s);
    if (t.empty()) return std::nullopt;
    return t;
}

// The clip's length in seconds, as the provider asks for it.
int clipSeconds(VideoDuration duration) {
    // Parsing the provider's own string keeps the narration's word budget in step with the length
    // requested; a string without leading digits would make stoi throw.
    return std::stoi(SoraVideoProvider::seconds(duration));
}

// The path of a "file:" address for the log; the address itself for any other.
std::string pathText(const std::string& url) {
    if (auto path = FileMediaCleanupService::localPath(url)) return path->string();
    return url;
}

bool isWebAddress(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = url.substr(0, colon);
    return strings::equalsIgnoringAsciiCase(scheme, "http") ||
           strings::equalsIgnoringAsciiCase(scheme, "https");
}

}  // namespace

// What the workers share with the service; it outlives the service while a worker runs.
struct OpenAIMediaGenerationService::Core {
    // The same store as the service's keyStore_. It may be null, but generateVideo starts no
    // worker then, so the workers dereference it without a test.
    std::shared_ptr<APIKeyStore> keys;
    std::shared_ptr<DiagnosticLog> logger;
    MediaServiceSetup setup;
    // Not owned: a clock given in the setup must outlive the service and its workers.
    TimeSource* time = nullptr;
    JobRegistry jobs;
    // Stops the submissions under way when the service goes.
    std::stop_source shutdown;

    void log(LogLevel level, const std::string& message,
             std::optional<std::string> details = std::nullopt) const {
        if (logger) logger->log(level, LogCategory::ai, message, details);
    }
    // Makes a new provider for each video call. It is shared because the job polls through it
    // while the registry entry keeps it for deleting the remote job.
    std::shared_ptr<SoraVideoProvider> videoProvider() const {
        return std::make_shared<SoraVideoProvider>(setup.endpoint, setup.videoLimits);
    }
    OpenAITTSProvider speechProvider() const { return OpenAITTSProvider(setup.endpoint, setup.speechLimits); }
};

// One video call's job, handed from its worker to the waiting caller.
struct OpenAIMediaGenerationService::Job {
    std::shared_ptr<Core> core;
    std::shared_ptr<SoraVideoProvider> provider;
    std::string name;  // the provider's display name, at the start of the log messages
    std::string jobId;
    std::string conceptText;
    std::optional<std::string> videoTrailer;
    std::optional<std::string> llmNarration;
    VideoComposeOptions options;
    // A copy, since the worker goes on calling these callbacks after generateVideo has returned
    // stillRunning. Whatever they capture must live that long.
    VideoProgress progress;
    // Belongs to the stop source in the job's registry entry, so a cancel, a replacement and the
    // service's shutdown all arrive here. The stop token of the waiting caller is a different one.
    std::stop_token stop;

    std::mutex mutex;
    std::condition_variable_any changed;
    // `mutex` guards `done` and `outcome`; `outcome` is read only once `done` is set.
    bool done = false;
    VideoOutcome outcome;

    void stage(VideoGenerationStage s) const {
        if (progress.onStage) progress.onStage(s);
    }
    // Every failure text reaches the caller as one bounded line.
    void error(std::string_view text) const {
        if (progress.onError) progress.onError(mediaFailureLine(text));
    }
    // Waits `delay` on the service's clock; a stop ends the wait at once.
    void wait(std::chrono::seconds delay) const {
        try {
            core->time->sleepFor(delay, stop);
        } catch (const CancellationError&) {  // the caller of wait() looks at the stop itself
        }
    }

    VideoOutcome pollToCompletion();
    VideoOutcome postProcess(const MediaGenerationResult& result);
    // The worker's last step. Setting `done` under the mutex keeps the caller from missing the
    // wake-up between testing `done` and going to sleep.
    void finish(VideoOutcome o) {
        {
            std::lock_guard lock(mutex);
            outcome = std::move(o);
            done = true;
        }
        changed.notify_all();
    }
};

OpenAIMediaGenerationService::OpenAIMediaGenerationService(std::shared_ptr<APIKeyStore> keyStore,
                                                           std::shared_ptr<DiagnosticLog> logger,
                                                           MediaServiceSetup setup)
    : keyStore_(std::move(keyStore)), core_(std::make_shared<Core>()) {
    core_->keys = keyStore_;
    core_->logger = std::move(logger);
    core_->setup = std::move(setup);
    // Resolved once here, so the providers made later by Core all start from the same endpoint.
    core_->setup.endpoint = core_->setup.endpoint.resolved();
    core_->time = core_->setup.time ? core_->setup.time : &ContinuousTimeSource::shared();
    // Must come before the defaults of mux and burn: their lambdas copy this pointer, and a copy
    // taken earlier would be null. The copies also keep the tools alive as long as the lambdas.
    if (!core_->setup.tools)
        core_->setup.tools =
            std::make_shared<media::ModuleMediaTools>(media::ModuleMediaTools::besideExecutable());
    if (!core_->setup.mux)
        core_->setup.mux = [tools = core_->setup.tools](const fs::path& audio, const fs::path& video) {
            return tools->muxNarration(audio, video, media::mediaFolderPath(media::MediaFolder::video));
        };
    if (!core_->setup.burn)
        core_->setup.burn = [tools = core_->setup.tools](std::string_view text, const fs::path& video) {
            return tools->burnSubtitles(text, video, media::mediaFolderPath(media::MediaFolder::video));
        };
}

OpenAIMediaGenerationService::~OpenAIMediaGenerationService() {
    // The order matters. The first stop ends submissions that have no registry entry yet, the
    // second ends the registered jobs, and only then are the threads joined. The workers ignore
    // the group's own stop token, so joining without stopAll() could wait for the rest of a poll
    // window.
    core_->shutdown.request_stop();
    core_->jobs.stopAll();
    workers_.stopAndJoin();
}

std::optional<std::string> OpenAIMediaGenerationService::runningJobId(const Uuid& nodeId) const {
    return core_->jobs.jobId(nodeId);
}

VideoOutcome OpenAIMediaGenerationService::generateVideo(const VideoRequest& request,
                                                         const VideoProgress& progress,
                                                         std::stop_token stop) {
    Core& core = *core_;
    const std::shared_ptr<SoraVideoProvider> provider = core.videoProvider();
    const std::string name = provider->displayName();
    // Reports the failure to the caller and gives the matching outcome; submission errors and a
    // thread that cannot start both end through it.
    auto fail = [&](std::string_view text) {
        if (progress.onError) progress.onError(mediaFailureLine(text));
        return VideoOutcome::ended(End::failed);
    };

    // The null test comes first because everything below, the worker included, dereferences the
    // key store.
    if (!keyStore_ || !provider->isConfigured(*keyStore_)) {
        const std::string text = name + " API key not set. Add it in Settings → AI Provider.";
        core.log(LogLevel::error, "Video generation skipped: " + text, "Get one at " + provider->apiKeyURL());
        // Only the report is wanted here; the returned `failed` is dropped in favour of
        // notConfigured.
        fail(text);
        return VideoOutcome::ended(End::notConfigured);
    }

    // A new request for a node replaces its running job, the remote one included.
    core.jobs.cancel(request.nodeId, *keyStore_);

    std::string jobId;
    // A job taken over is not submitted again: its known id goes straight to polling, and prompt
    // and model are left unused.
    if (request.existingJobId) {
        jobId = *request.existingJobId;
        core.log(LogLevel::info, name + " resuming job " + jobId + " after restart");
    } else {
        const std::string prompt = SoraPromptBuilder::composeOverview(
            request.conceptText, request.audienceToken, request.videoGenRules, request.options);
        try {
            // Runs on the caller's thread with the shutdown token, not with `stop`: the caller's
            // stop does not interrupt a submission, it only ends the wait at the end of this
            // method.
            jobId = provider->generate(prompt, request.options, request.modelId, *keyStore_,
                                       core.shutdown.get_token());
        } catch (const CancellationError&) {
            return VideoOutcome::ended(End::cancelled);  // the service is going away
        } catch (const std::exception& e) {
            core.log(LogLevel::error, name + " submit failed", mediaFailureLine(e.what()));
            return fail(e.what());
        }
    }
    // Reported before the worker starts, for new and resumed jobs alike, so the id is known to the
    // caller ahead of any stage.
    if (progress.onJobId) progress.onJobId(jobId);

    // Shared between this call and the worker, because either may finish first: the caller can
    // leave on its stop while the worker still needs the job.
    auto job = std::make_shared<Job>();
    job->core = core_;
    job->provider = provider;
    job->name = name;
    job->jobId = jobId;
    job->conceptText = request.conceptText;
    job->videoTrailer = request.videoTrailer;
    job->llmNarration = request.llmNarration;
    job->options = request.options;
    job->progress = progress;

    JobRegistry::Entry entry{std::stop_source(), jobId, provider};
    // The token has to be taken before the entry is moved into the registry, since a moved-from
    // stop source no longer has a stop state.
    job->stop = entry.stop.get_token();
    JobRegistry::Registered registered = core.jobs.registerJob(request.nodeId, std::move(entry));
    // Two requests for one node that crossed: the older job goes as a cancel would take it.
    if (registered.replaced && registered.replaced->provider)
        registered.replaced->provider->cancel(registered.replaced->jobId, *keyStore_, {});

    bool started = false;
    try {
        // The lambda leaves the group's token unnamed and relies on job->stop. The job, the node
        // id and the ticket are captured by value, as the request may be gone before the worker
        // ends.
        started = workers_.start(
            [job, nodeId = request.nodeId, ticket = registered.ticket](std::stop_token) mutable {
                VideoOutcome outcome;
                try {
                    outcome = job->pollToCompletion();
                } catch (const std::exception& e) {
                    const std::string line = mediaFailureLine(e.what());
                    job->core->log(LogLevel::error, job->name + " generation failed", line);
                    job->error(line);
                }
                // Only this job's own entry: a newer job of the node stays cancellable.
                job->core->jobs.remove(nodeId, ticket);
                // Comes after the removal, so a caller woken by it no longer finds this job
                // through runningJobId.
                job->finish(std::move(outcome));
            });
    } catch (const std::system_error& e) {
        // No worker will run to remove the entry, so it is removed here. The ticket spares an
        // entry that another request for the node has registered since.
        core.jobs.remove(request.nodeId, registered.ticket);
        core.log(LogLevel::error, name + " generation failed", mediaFailureLine(e.what()));
        return fail(e.what());
    }
    if (!started) {  // the service is going away
        core.jobs.remove(request.nodeId, registered.ticket);
        return VideoOutcome::ended(End::cancelled);
    }

    std::unique_lock lock(job->mutex);
    // The wait gives the value of `done`: false means the caller's stop came first, and the worker
    // carries on without a listener. A job already done yields its outcome even when the stop was
    // requested too.
    if (!job->changed.wait(lock, stop, [&] { return job->done; }))
        return VideoOutcome::ended(End::stillRunning);
    return job->outcome;
}

VideoOutcome OpenAIMediaGenerationService::Job::pollToCompletion() {
    // Counts from the start of polling, not from the submission, so a resumed job also begins as
    // processing and turns to rendering only after more than 30 s here.
    const MonotonicTime start = core->time->monotonicNow();
    stage(VideoGenerationStage::queued);
    VideoGenerationStage current = VideoGenerationStage::queued;
    std::chrono::seconds delay = kFirstWait;
    const auto cancelled = [] { return VideoOutcome::ended(End::cancelled); };

    // The waits are 2, 4, 8 and 16 s, then 36 times 30 s: 30 + 1080 = 1110 s, about 18.5 minutes
    // plus the time the polls take. kTimedOutText names this window, so a change to the limits has
    // to change the text as well.
    for (int attempt = 0; attempt < kMaxPollAttempts; ++attempt) {
        if (stop.stop_requested()) return cancelled();
        std::optional<PollResult> answer;
        try {
            answer = provider->poll(jobId, *core->keys, stop);
        } catch (const CancellationError&) {
            return cancelled();
        } catch (const std::exception& e) {
            // A failed poll says nothing about the remote job, so `answer` stays empty and the
            // loop waits and asks again. The attempt still counts towards the limit.
            core->log(LogLevel::error, name + " poll error", mediaFailureLine(e.what()));
        }
        if (answer) {
            const bool ready = answer->kind() == PollResult::Kind::ready;
            const VideoGenerationStage derived = ready ? VideoGenerationStage::finalizing
                                                       : (core->time->monotonicNow() - start > kRenderingAfter
                                                              ? VideoGenerationStage::rendering
                                                              : VideoGenerationStage::processing);
            // A stage is reported when it changes, not at each poll. With quick answers the polls
            // fall at about 0, 2, 6, 14, 30 and 60 s, so several in a row derive the same stage.
            if (derived != current) {
                current = derived;
                stage(derived);
            }
            if (ready) {
                stage(VideoGenerationStage::finalizing);
                return postProcess(*answer->result());
            }
            // Unlike a poll that throws, this is the provider's own verdict on the job, so there
            // is no retry.
            if (answer->kind() == PollResult::Kind::failed) {
                core->log(LogLevel::error, name + " generation failed",
                          mediaFailureLine(answer->failureMessage()));
                error(answer->failureMessage());
                return VideoOutcome::ended(End::failed);
            }
        }
        if (stop.stop_requested()) return cancelled();
        wait(delay);
        // wait() swallows the cancellation, so this test is what turns an interrupted wait into a
        // cancelled outcome.
        if (stop.stop_requested()) return cancelled();
        if (attempt == kMaxPollAttempts - 1) break;
        // Doubling 16 s gives 32 s, which is capped at 30 s; from there the delay stays the same.
        delay = std::min(delay * 2, std::chrono::seconds(kLongestWait));
    }
    core->log(LogLevel::error, name + " generation timed out",
              "Job " + jobId + " did not finish within the poll window.");
    error(std::string(kTimedOutText));
    // Not `failed`, although an error text was reported: the remote job is left in place and may
    // still finish, and a later request can take it over through existingJobId.
    return VideoOutcome::ended(End::stillRunning);
}

// Turns the provider's result into the final local file. Only a video that cannot be saved makes
// the job fail; trouble with narration or subtitles is logged and the video goes on without them.
VideoOutcome OpenAIMediaGenerationService::Job::postProcess(const MediaGenerationResult& result) {
    std::optional<fs::path> local;
    try {
        local = OpenAIMediaGenerationService::downloadToLocal(result.url, "mp4", core->setup, stop);
    } catch (const CancellationError&) {
        return VideoOutcome::ended(End::cancelled);
    }
    if (!local) {
        core->log(LogLevel::error, name + " " + std::string(kSaveFailedText), "Remote URL: " + result.url);
        error(std::string(kSaveFailedText));
        return VideoOutcome::ended(End::failed);
    }
    // The newest good version of the video. Muxing and burning each return a new file and assign
    // it here only on success, so after an exception this still names the version before that
    // step.
    fs::path current = *local;

    // The narration track: the written script, else the trailer, else the concept's essence.
    const std::string narration =
        nonBlank(llmNarration)
            .value_or(
                nonBlank(videoTrailer)
                    .value_or(text::trimmed(narrationScript(conceptText, clipSeconds(options.duration)))));
    bool narrated = false;
    std::optional<std::string> narrationFailure;
    // Empty when neither script, trailer nor concept has any text left after trimming. The speech
    // request is then skipped, and the log below carries no failure details.
    if (!narration.empty()) {
        // Without a usable key the speech provider refuses before any request.
        try {
            // Uses a fixed voice at normal speed and names no model. The job's stop token is
            // passed on, so a cancel can also interrupt the speech request.
            const MediaGenerationResult audio = core->speechProvider().generate(
                narration, AudioVoiceStyle::narrator, 1.0, std::nullopt, *core->keys, stop);
            const std::optional<fs::path> audioPath = FileMediaCleanupService::localPath(audio.url);
            // Audio that is not a local file cannot be muxed; the video then stays silent and no
            // failure text is recorded.
            if (audioPath) {
                current = core->setup.mux(*audioPath, current);
                narrated = true;
                core->log(LogLevel::info, name + " narration muxed in", current.string());
            }
        } catch (const CancellationError&) {
            // A stop is not treated as missing narration: the job ends as cancelled even though
            // the video is already on disk.
            return VideoOutcome::ended(End::cancelled);
        } catch (const std::exception& e) {  // no narration: the video goes on without a track
            narrationFailure = mediaFailureLine(e.what());
        }
    }
    if (!narrated)
        core->log(LogLevel::info, name + " narration skipped (TTS unavailable or failed)", narrationFailure);

    if (options.subtitles == SubtitleMode::exact) {
        try {
            // Burns the concept text itself, not the narration, which may be a script or a
            // shortened text. burn takes no stop token, so from here the job runs to its end, and
            // the service's destructor waits for it.
            current = core->setup.burn(conceptText, current);
            core->log(LogLevel::info, name + " video ready (subtitles burned)", current.string());
            stage(VideoGenerationStage::ready);
            return VideoOutcome::made(files::fileURL(current));
        } catch (const std::exception& e) {
            core->log(LogLevel::error, "Subtitle burn failed — keeping the un-burned video",
                      mediaFailureLine(e.what()));
        }
    }
    core->log(LogLevel::info, name + " video ready", current.string());
    stage(VideoGenerationStage::ready);
    return VideoOutcome::made(files::fileURL(current));
}

std::optional<fs::path> OpenAIMediaGenerationService::downloadToLocal(const std::string& url,
                                                                      std::string_view ext,
                                                                      const MediaServiceSetup& setup,
                                                                      std::stop_token stop) {
    // The video provider already puts finished videos into the media folder.
    if (auto local = FileMediaCleanupService::localPath(url)) {
        // A relative path would depend on the current directory, so it counts as not saved.
        if (local->is_absolute()) return local;
        return std::nullopt;
    }
    // Only the web: no other scheme the transport might know is fetched.
    if (!isWebAddress(url)) return std::nullopt;
    HTTPRequest request;
    request.url = url;
    request.maxReplyBytes = setup.maxDownloadBytes;
    request.timeLimit = setup.downloadTimeLimit;
    request.maxRedirects = 5;
    HTTPReply reply;
    try {
        // Resolved here as well, because this static method can be called with a setup that has
        // not been through the constructor. In a setup from the service this is a repeat.
        reply = setup.endpoint.resolved().transport->send(request, stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {  // any failure of the download is "not saved"
        return std::nullopt;
    }
    // A reply can arrive without an exception and still carry an error status, so anything outside
    // 200 to 299 is turned away before the body is looked at.
    if (reply.response.statusCode < 200 || reply.response.statusCode > 299) return std::nullopt;
    // An MP4 begins with its "ftyp" box; anything else (an error page sent as a success) is no video.
    if (ext == "mp4" && (reply.body.size() < 8 || reply.body.compare(4, 4, "ftyp") != 0)) return std::nullopt;
    fs::path target;
    try {
        // The fresh UUID gives each download its own name, so a repeated download of one address
        // does not overwrite an earlier file.
        target = media::prepareMediaFolder(media::MediaFolder::video) /
                 (Uuid::random().toString() + "." + std::string(ext));
        // Mode 0600 lets only the owner read and write the file.
        files::writeAtomically(target, reply.body, 0600);
    } catch (const std::exception&) {  // an unwritable folder is "not saved"
        return std::nullopt;
    }
    return target;
}

void OpenAIMediaGenerationService::cancelVideo(const Uuid& nodeId) {
    // Without a key store generateVideo registers no job, so there is nothing to cancel. Otherwise
    // the worker notices the stop and a generateVideo still waiting gets its outcome. The log line
    // is written even when the node had no job.
    if (keyStore_) core_->jobs.cancel(nodeId, *keyStore_);
    core_->log(LogLevel::info, "Video generation cancelled by user", "nodeId: " + nodeId.toString());
}

MediaGenerationResult OpenAIMediaGenerationService::narrate(const std::string& text, AudioVoiceStyle style,
                                                            double speed,
                                                            const std::optional<std::string>& modelId,
                                                            std::stop_token stop) {
    OpenAITTSProvider speech = core_->speechProvider();
    std::optional<std::string> key;
    try {
        // The key serves only to test that one exists; the speech provider is given the store, not
        // this value.
        if (keyStore_) key = keyStore_->readAPIKey(std::string(OpenAIMediaEndpoint::kKeyAccount));
    } catch (const std::exception&) {  // a failing read counts as no key
    }
    if (!key) {
        core_->log(LogLevel::error, "Audio generation skipped: no OpenAI API key set",
                   "Add your OpenAI key in Settings → AI Provider. TTS reuses the same key.");
        throw MediaProviderError::noAPIKey(speech.displayName(), speech.apiKeyURL());
    }
    try {
        // A key was read above, so keyStore_ cannot be null at this point.
        MediaGenerationResult result = speech.generate(text, style, speed, modelId, *keyStore_, stop);
        core_->log(LogLevel::info, speech.displayName() + " audio ready", pathText(result.url));
        return result;
    } catch (const CancellationError&) {
        // A stop is passed on without an error entry in the log, as it is no failure of the
        // provider.
        throw;
    } catch (const std::exception& e) {
        core_->log(LogLevel::error, speech.displayName() + " audio generation failed",
                   mediaFailureLine(e.what()));
        // Rethrows the same exception with its type intact, so callers of narrate() can tell the
        // causes apart.
        throw;
    }
}

std::optional<std::string> OpenAIMediaGenerationService::generateAudio(
    const std::string& conceptText, AudioVoiceStyle style, double speed,
    const std::optional<std::string>& modelId, std::stop_token stop) {
    try {
        // A stop ends as none too, so callers that must tell it from a failure have to use
        // narrate().
        return narrate(conceptText, style, speed, modelId, stop).url;
    } catch (...) {  // narrate() has logged the failure; this form answers none
        return std::nullopt;
    }
}

std::string OpenAIMediaGenerationService::narrationScript(std::string_view conceptText, int seconds) {
    // Multiplying before dividing keeps the 2.4 words per second in whole numbers: 12 s give 288 /
    // 10 = 28 words, and 3 s give 7, which is raised to 8.
    const std::size_t budget = static_cast<std::size_t>(std::max(8, seconds * 24 / 10));
    const std::string essence = SoraPromptBuilder::essence(conceptText);
    // These are views into `essence`, which must stay unchanged while they are in use.
    std::vector<std::string_view> words;
    std::string_view rest = essence;
    while (!rest.empty()) {
        // Only the space character separates words. Two spaces in a row produce an empty piece,
        // which is skipped, so "a  b" counts as two words. Without a further space the rest is the
        // last word.
        const auto space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        if (!word.empty()) words.push_back(word);
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    // A text within the budget is returned as it is, with its own spacing and no ellipsis.
    if (words.size() <= budget) return essence;
    std::string joined;
    for (std::size_t i = 0; i < budget; ++i) {
        if (i > 0) joined += ' ';
        joined += words[i];
    }
    std::string cut = text::trimmed(joined);
    // Decoded to whole code points because the last byte of UTF-8 text may be only part of a
    // letter. A cut ending in "word" becomes "word…", while one ending in "word." or "word," stays
    // as it is.
    const std::u32string code = text::toUtf32(cut);
    if (!code.empty() && text::isLetterOrNumber(code.back())) cut += "…";
    return cut;
}

}  // namespace kelvra
