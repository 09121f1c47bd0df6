// The course poster: the server draws and attaches one, else the user's own OpenAI key draws it
// and the image is uploaded and attached.

#include "data/backend/backend_api_client.h"
#include "data/backend/publish_endpoints.h"
#include "data/media_providers/poster_image_provider.h"
#include "data/services/workspace/export_service.h"
#include "domain/entities/media_provider_error.h"
#include "domain/repositories/api_key_store.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/export/course_publishing_model.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// A stop source that stops when either token does.
class EitherStop {
public:
    // A token that has already stopped runs its callback right here in the constructor, so token()
    // then reports a stop from the start. The callbacks hold `this`, so the object has to stay
    // where it was built for as long as its token is in use.
    EitherStop(const std::stop_token& a, const std::stop_token& b)
        : a_(a, [this] { source_.request_stop(); }), b_(b, [this] { source_.request_stop(); }) {}
    std::stop_token token() const { return source_.get_token(); }

private:
    // Declared before the callbacks because either of them may use it during construction. On the
    // way out the callbacks are unregistered first, so neither can reach a source that is gone.
    std::stop_source source_;
    std::stop_callback<std::function<void()>> a_, b_;
};

}  // namespace

// Rethrows the stored error to sort it by type. The handlers are tried in order, so std::exception
// has to stay behind the two specific ones; a null error, or one that is no std::exception, drops
// through to the last line.
std::string CoursePublishingModel::posterFailureMessage(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const MediaProviderError& e) {
        if (e.kind() == MediaProviderError::Kind::noAPIKey)
            return "No OpenAI key set (Settings \u2192 AI Provider).";
        return text::graphemePrefix(e.what(), 160);
    } catch (const PosterFlowTimeout&) {
        return "Timed out \u2014 tap Retry (image generation can take a minute).";
    } catch (const std::exception& e) {
        return text::graphemePrefix(e.what(), 160);
    } catch (...) {
    }
    return "Unknown error.";
}

// The retry path: it does nothing while a poster is being made or before a publish has given the
// course an id.
void CoursePublishingModel::regeneratePoster() {
    if (publishing_.posterState.kind == PosterState::Kind::generating || !publishing_.publishCourseId) return;
    runPosterFlow();
}

// Also called straight from the publish run's end, so it checks both conditions itself. The
// `generating` state doubles as the lock: it is set here before the task starts, and a second call
// returns until the flow has moved it on.
void CoursePublishingModel::runPosterFlow() {
    if (!publishing_.publishCourseId) return;
    if (publishing_.posterState.kind == PosterState::Kind::generating) return;
    setField(&PublishingState::posterState, PosterState{PosterState::Kind::generating, {}});

    auto relay = relay_;
    const auto& services = deps_;
    // The listing fields are copied into the task, so edits made in the sheet meanwhile don't
    // reach the poster, and the worker doesn't read `publishing_`. Without a clock in the
    // dependencies the system one times the attempts.
    tasks_.start(
        this,
        [this, relay, courseId = *publishing_.publishCourseId, title = publishing_.publishTitle,
         overview = publishing_.publishOverview, graphId = publishing_.publishGraphId,
         exporter = deps_.exportService, logger = deps_.logger, client = services.apiClient,
         keyStore = services.keyStore, generator = services.posterGenerator, limits = services.posterLimits,
         clock = services.clock ? services.clock : &SystemTimeSource::shared()](std::stop_token stop) {
            auto log = [&logger](LogLevel level, const std::string& message,
                                 const std::optional<std::string>& details = std::nullopt) {
                if (logger) logger->log(level, LogCategory::export_, "[publish] " + message, details);
            };
            // Runs on the worker; the write to the field itself is posted through the relay.
            auto status = [this, relay](std::string line) {
                relay->post(
                    [this, line = std::move(line)] { setField(&PublishingState::posterStatusLine, line); });
            };
            // Ends the flow for the sheet: the status line is cleared and the state set in one
            // posted step. `text` is the poster's address when ready and the message to show when
            // failed.
            auto finish = [this, relay](PosterState::Kind kind, std::string text) {
                relay->post([this, kind, text = std::move(text)] {
                    setField(&PublishingState::posterStatusLine, std::string());
                    setField(&PublishingState::posterState, PosterState{kind, text});
                });
            };
            // The same style goes to the server and into the prompt for the user's key, so the
            // fallback is settled once, before both.
            std::string styleText = exporter->resolvedVideoStyleTokens(graphId);
            if (styleText.empty()) styleText = "cinematic";
            // Without an address the server is asked to make the poster itself; with one it is
            // asked to attach that image. An empty answer means no poster was attached.
            auto attachWith = [&](const std::optional<std::string>& posterUrl, const std::stop_token& s) {
                if (!client) throw std::runtime_error("Not signed in.");
                return PublishEndpoints(client).attachCoursePoster(courseId, title, overview, styleText,
                                                                   posterUrl, s);
            };
            log(LogLevel::info, "poster flow started",
                "course=" + courseId + " style=" + text::graphemePrefix(styleText, 80));

            status("Asking the server to generate\u2026");
            std::optional<std::string> address;
            try {
                // The attempt has its own time limit. `own` belongs to this attempt and `stop` to
                // the whole task, and the request has to end on either, hence the joined token.
                address = withTimeout<std::optional<std::string>>(
                    limits.serverAttempt,
                    [&](std::stop_token own) {
                        EitherStop either(own, stop);
                        return attachWith(std::nullopt, either.token());
                    },
                    *clock);
            } catch (...) {
                // A failure here is logged but not shown: `address` stays empty and the flow goes
                // on to the user's key, just as when the server answers without a poster.
                log(LogLevel::warning, "poster: server attach FAILED",
                    "request=POST /api/courses/" + courseId +
                        "/poster-attach {title, overview, style} \u2192 " +
                        describe(std::current_exception()));
            }
            if (address) {
                finish(PosterState::Kind::ready, *address);
                log(LogLevel::info, "poster: server attach OK \u2192 " + *address);
                return;
            }
            log(LogLevel::warning,
                "poster: server returned no poster \u2014 falling back to your OpenAI key");

            if (!keyStore) {
                finish(PosterState::Kind::failed,
                       "Server poster failed and no OpenAI key is set in Settings \u2192 AI Provider.");
                log(LogLevel::error, "poster: BYOK fallback unavailable (no key store)");
                return;
            }
            // A store that throws while being read counts as having no key, so the user gets the
            // same hint to add one.
            bool hasKey = false;
            try {
                hasKey = keyStore->readAPIKey("openai").has_value();
            } catch (const std::exception&) {
            }
            if (!hasKey) {
                finish(PosterState::Kind::failed,
                       "Server poster failed \u2014 add an OpenAI key in Settings \u2192 AI "
                       "Provider to generate it with your own key.");
                log(LogLevel::error, "poster: BYOK fallback unavailable (no OpenAI key stored)");
                return;
            }

            status("Generating with your OpenAI key\u2026");
            const std::string prompt = PosterImageProvider::posterPrompt(title, overview, styleText);
            try {
                // The time limit covers drawing the image alone; the upload and the attach after
                // it run outside it and listen to the task's own stop token.
                const std::string image = withTimeout<std::string>(
                    limits.generation,
                    [&](std::stop_token own) {
                        EitherStop either(own, stop);
                        if (!generator) throw std::runtime_error("No poster image provider.");
                        return generator(prompt, *keyStore, either.token());
                    },
                    *clock);
                log(LogLevel::info, "poster: BYOK image generated",
                    kilobytes(image.size()) + " KB \u2014 uploading to R2");
                status("Uploading poster to the cloud\u2026");
                // The flow can get here without a client, since the first attempt's "Not signed
                // in." was caught above and led on to the user's key.
                if (!client) throw std::runtime_error("Not signed in.");
                const std::string uploaded =
                    PublishEndpoints(client).uploadCourseMediaData(image, "png", {}, stop);
                log(LogLevel::info, "poster: uploaded", uploaded);
                status("Attaching to the course\u2026");
                // An empty answer is no exception, so it needs its own failure; the uploaded
                // address goes to the log because the image is already stored.
                if (const auto attached = attachWith(uploaded, stop)) {
                    finish(PosterState::Kind::ready, *attached);
                    log(LogLevel::info, "poster: attached OK", *attached);
                } else {
                    finish(PosterState::Kind::failed, "The server didn't accept the uploaded poster.");
                    log(LogLevel::error, "poster: attach returned no URL", "posterUrl=" + uploaded);
                }
            } catch (...) {
                const auto error = std::current_exception();
                // Whatever was thrown while drawing, uploading or attaching ends as a failed
                // poster: the sheet gets the short message, the log the technical one with the
                // start of the prompt.
                finish(PosterState::Kind::failed, posterFailureMessage(error));
                log(LogLevel::error, "poster: BYOK path failed",
                    describe(error) + " prompt=" + text::graphemePrefix(prompt, 300));
            }
        },
        [this](TaskResult<void> result) {
            // Catches an error that escaped the worker before finish() ran, for instance from
            // reading the style. Left at `generating`, the state would make runPosterFlow() refuse
            // later attempts. A result that finish() has already set is kept.
            if (!result.ok() && publishing_.posterState.kind == PosterState::Kind::generating) {
                setField(&PublishingState::posterStatusLine, std::string());
                setField(&PublishingState::posterState,
                         PosterState{PosterState::Kind::failed, posterFailureMessage(result.error())});
            }
            emit posterFinished();
        });
}

}  // namespace kelvra
