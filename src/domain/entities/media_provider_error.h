#pragma once

// The one failure of the media providers (video, speech, poster). Its texts are finished sentences
// shown to the user as they stand; `what()` is that text.

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace kelvra {

class MediaProviderError : public std::exception {
public:
    enum class Kind { noAPIKey, requestFailed };

    // Longest failure text of the media (in user-perceived characters, the ellipsis included) a
    // view shows or a log entry quotes; a longer one is cut with an ellipsis.
    static constexpr std::size_t kShownTextLimit = 300;

    // No key is stored for `provider` (its display name); `keyPageUrl` is where one is obtained.
    static MediaProviderError noAPIKey(std::string provider, std::string keyPageUrl);
    // Any other failure; `text` is shown unchanged.
    static MediaProviderError requestFailed(std::string text);

    Kind kind() const { return kind_; }
    const std::string& provider() const { return provider_; }  // noAPIKey
    const std::string& url() const { return url_; }            // noAPIKey
    const std::string& text() const { return text_; }          // requestFailed

    // "No API key for OpenAI Sora. Get one at https://…." or the request failure's own text.
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const MediaProviderError& a, const MediaProviderError& b) {
        return a.kind_ == b.kind_ && a.provider_ == b.provider_ && a.url_ == b.url_ && a.text_ == b.text_;
    }

private:
    explicit MediaProviderError(Kind kind) : kind_(kind) {}

    Kind kind_;
    std::string provider_;
    std::string url_;
    std::string text_;
    std::string description_;
};

// A failure text of the media (a provider's, or any error's own) as views show it and logs quote
// it: one line of at most MediaProviderError::kShownTextLimit characters (text::boundedLine). Only
// a bounded head of the text is read, so a text of megabytes costs no more than a short one.
std::string mediaFailureLine(std::string_view text);

}  // namespace kelvra
