/*
 * Gets a poster for a published course in two attempts. run first asks the server to draw and
 * attach one; when that gives no address, for whatever reason, it draws the image with the user's
 * own OpenAI key, uploads it and attaches the uploaded address. The server attempt and the drawing
 * run under time limits kept by a shared DeadlineWatch. Failures of these calls end as an Outcome
 * with a text for the user, while the details go to the log.
 */
#include "domain/usecases/course_poster_use_case.h"

#include <utility>

#include "domain/entities/media_provider_error.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/api_key_store.h"
#include "domain/repositories/course_publishing.h"
#include "domain/repositories/course_source.h"
#include "domain/usecases/publish_course_use_case.h"
#include "shared/deadline_watch.h"
#include "shared/text.h"

namespace kelvra {

// The initialisers read deps_, not the parameter, which has been moved from by then. This relies
// on deps_ being declared before deadlines_.
CoursePosterUseCase::CoursePosterUseCase(Dependencies deps)
    : deps_(std::move(deps)),
      deadlines_(std::make_shared<DeadlineWatch>(deps_.clock ? *deps_.clock : SystemTimeSource::shared())) {}

CoursePosterUseCase::~CoursePosterUseCase() = default;

// Rethrows the stored error to sort it by type. Timeout is a std::runtime_error, so its handler
// must stand before the one for std::exception, or the hint to retry would be lost. A null pointer
// throws nothing and falls through to the last line.
std::string CoursePosterUseCase::failureMessage(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const MediaProviderError& e) {
        if (e.kind() == MediaProviderError::Kind::noAPIKey)
            return "No OpenAI key set (Settings \u2192 AI Provider).";
        // Cut to 160 user-perceived characters, so a long provider message stays short and no
        // character is split.
        return text::graphemePrefix(e.what(), 160);
    } catch (const Timeout&) {
        return "Timed out \u2014 tap Retry (image generation can take a minute).";
    } catch (const std::exception& e) {
        return text::graphemePrefix(e.what(), 160);
    } catch (...) {
    }
    return "Unknown error.";
}

void CoursePosterUseCase::log(LogLevel level, const std::string& message,
                              const std::optional<std::string>& details) const {
    if (deps_.logger) deps_.logger->log(level, LogCategory::export_, "[publish] " + message, details);
}

CoursePosterUseCase::Outcome CoursePosterUseCase::run(const Request& request,
                                                      const std::function<void(std::string)>& status,
                                                      const std::stop_token& stop) const {
    const auto describe = &PublishCourseUseCase::describe;
    const auto publishing = deps_.publishing;
    // The limits are seconds held as doubles, and chrono does not turn these into whole
    // nanoseconds without an explicit cast: 115 becomes 115,000,000,000.
    const auto limit = [](std::chrono::duration<double> seconds) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(seconds);
    };
    std::string styleText = deps_.courses->videoStyle(request.graphId);
    if (styleText.empty()) styleText = "cinematic";
    // Serves both attempts: without an address it asks the server to draw the poster itself, with
    // one it attaches the image already uploaded.
    auto attachWith = [&](const std::optional<std::string>& posterUrl, const std::stop_token& s) {
        if (!publishing) throw std::runtime_error("Not signed in.");
        return publishing->attachCoursePoster(request.courseId, request.title, request.overview, styleText,
                                              posterUrl, s);
    };
    log(LogLevel::info, "poster flow started",
        "course=" + request.courseId + " style=" + text::graphemePrefix(styleText, 80));

    status("Asking the server to generate\u2026");
    // Stays empty both when the server answers without a poster and when the call throws, so both
    // cases lead to the same fallback.
    std::optional<std::string> address;
    try {
        // The call receives the token the deadline watch hands it, not the caller's stop, so that
        // it can be ended by the time limit too.
        address = deadlines_->call(
            limit(deps_.limits.serverAttempt), stop,
            [&](std::stop_token own) { return attachWith(std::nullopt, own); }, [] { return Timeout(); });
    } catch (...) {
        // The failure, a timeout included, is logged and not passed on, which lets the attempt
        // with the user's key follow.
        log(LogLevel::warning, "poster: server attach FAILED",
            "request=POST /api/courses/" + request.courseId +
                "/poster-attach {title, overview, style} \u2192 " + describe(std::current_exception()));
    }
    if (address) {
        log(LogLevel::info, "poster: server attach OK \u2192 " + *address);
        return {true, *address};
    }
    log(LogLevel::warning, "poster: server returned no poster \u2014 falling back to your OpenAI key");

    if (!deps_.keyStore) {
        log(LogLevel::error, "poster: BYOK fallback unavailable (no key store)");
        return {false, "Server poster failed and no OpenAI key is set in Settings \u2192 AI Provider."};
    }
    bool hasKey = false;
    try {
        // Only the presence of a key is asked here; the generator is given the store itself, not
        // the key.
        hasKey = deps_.keyStore->readAPIKey("openai").has_value();
    } catch (const std::exception&) {
        // An unreadable key store is a store without the key: the message below says what to do.
    }
    if (!hasKey) {
        log(LogLevel::error, "poster: BYOK fallback unavailable (no OpenAI key stored)");
        return {false,
                "Server poster failed \u2014 add an OpenAI key in Settings \u2192 AI Provider to generate it "
                "with your own key."};
    }

    status("Generating with your OpenAI key\u2026");
    const std::string prompt = PromptBuilder::coursePosterPrompt(request.title, request.overview, styleText);
    // One try covers drawing, uploading and attaching, so a failure in any of them becomes a
    // failed Outcome.
    try {
        // Only the drawing has a time limit here. The upload and the attaching below run with the
        // caller's stop token alone.
        const std::string image = deadlines_->call(
            limit(deps_.limits.generation), stop,
            [&](std::stop_token own) -> std::string {
                // Calling an empty std::function would throw std::bad_function_call; this check
                // gives the user a readable text instead, by way of failureMessage.
                if (!deps_.generator) throw std::runtime_error("No poster image provider.");
                return deps_.generator(prompt, *deps_.keyStore, own);
            },
            [] { return Timeout(); });
        log(LogLevel::info, "poster: BYOK image generated",
            PublishCourseUseCase::kilobytes(image.size()) + " KB \u2014 uploading to R2");
        status("Uploading poster to the cloud\u2026");
        if (!publishing) throw std::runtime_error("Not signed in.");
        const std::string uploaded = publishing->uploadCourseMedia(image, "png", stop);
        log(LogLevel::info, "poster: uploaded", uploaded);
        status("Attaching to the course\u2026");
        // The address returned by the attach call goes to the caller, not the one from the upload.
        // An empty answer counts as a refusal, even though the image is uploaded by then.
        if (const auto attached = attachWith(uploaded, stop)) {
            log(LogLevel::info, "poster: attached OK", *attached);
            return {true, *attached};
        }
        log(LogLevel::error, "poster: attach returned no URL", "posterUrl=" + uploaded);
        return {false, "The server didn't accept the uploaded poster."};
    } catch (...) {
        // The same error is used twice: described for the log with the first 300 characters of the
        // prompt, and turned into a short text for the user.
        const auto error = std::current_exception();
        log(LogLevel::error, "poster: BYOK path failed",
            describe(error) + " prompt=" + text::graphemePrefix(prompt, 300));
        return {false, failureMessage(error)};
    }
}

}  // namespace kelvra
