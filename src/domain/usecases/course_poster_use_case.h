#pragma once

// The poster of a published course: the server is asked to draw and attach one; when it gives
// none, the user's own OpenAI key draws it, and the image is uploaded and attached. Each of the
// two long calls has its time limit. Runs on a worker; the steps' status lines go to the caller.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "domain/repositories/diagnostic_log.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

class APIKeyStore;
class CoursePublishing;
class CourseSource;
class DeadlineWatch;

class CoursePosterUseCase {
public:
    // The poster's image bytes for a prompt, drawn with the key the store holds for "openai".
    using PosterGenerator =
        std::function<std::string(const std::string& prompt, APIKeyStore& keyStore, std::stop_token stop)>;
    struct Limits {
        std::chrono::duration<double> serverAttempt{115};
        std::chrono::duration<double> generation{240};
    };

    struct Dependencies {
        std::shared_ptr<CoursePublishing> publishing;  // none: not signed in
        std::shared_ptr<const CourseSource> courses;
        std::shared_ptr<APIKeyStore> keyStore;  // none: no own-key poster
        PosterGenerator generator;
        std::shared_ptr<DiagnosticLog> logger;  // none: nothing is logged
        Limits limits;
        TimeSource* clock = nullptr;  // none: the system's
    };

    // A call that ran past its time limit.
    class Timeout : public std::runtime_error {
    public:
        Timeout() : std::runtime_error("The operation timed out.") {}
    };

    struct Request {
        std::string courseId, title, overview;
        std::optional<Uuid> graphId;  // its video style styles the poster
    };

    // Ready: the poster's address; failed: the text for the user.
    struct Outcome {
        bool ready = false;
        std::string text;
    };

    explicit CoursePosterUseCase(Dependencies deps);
    ~CoursePosterUseCase();

    // Draws and attaches the poster; `status` hears each step's line ("Asking the server to
    // generate…") on this thread.
    Outcome run(const Request& request, const std::function<void(std::string)>& status,
                const std::stop_token& stop) const;

    // The user's text of a failed poster.
    static std::string failureMessage(const std::exception_ptr& error);

private:
    void log(LogLevel level, const std::string& message,
             const std::optional<std::string>& details = std::nullopt) const;

    Dependencies deps_;
    std::shared_ptr<DeadlineWatch> deadlines_;
};

}  // namespace kelvra
