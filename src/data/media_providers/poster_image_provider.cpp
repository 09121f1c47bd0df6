/*
 * Gets a cover image by trying a short list of models until one delivers. generate() reads the
 * key, asks listImageModels() what it can use, orders and cuts that list, then calls request() for
 * one model after another. request() takes the image from the reply itself or, failing that,
 * through fetchImage(). A failed attempt arrives as an exception, which generate() turns into a
 * note; the notes surface only if no model succeeds. A stop ends the whole run instead.
 */
#include "data/media_providers/poster_image_provider.h"

#include <algorithm>

#include "domain/entities/media_provider_error.h"
#include "shared/base64.h"
#include "shared/json_read.h"
#include "shared/strings.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr std::string_view kProbeModel = "gpt-image-1";
constexpr std::string_view kPreferredPrefix = "gpt-image";

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

bool isWebAddress(std::string_view url) {
    const std::string lower = strings::asciiLowercased(url.substr(0, 8));
    const std::string_view head(lower);
    const std::size_t schemeLength = startsWith(head, "http://") ? 7 : startsWith(head, "https://") ? 8 : 0;
    // A host must follow, and nothing that would end the address or the request line.
    return schemeLength > 0 && url.size() > schemeLength &&
           url.find_first_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos;
}

MediaProviderError noImage(const std::string& model) {
    return MediaProviderError::requestFailed("Images (" + model + "): no image in response");
}

}  // namespace

PosterImageProvider::PosterImageProvider(OpenAIMediaEndpoint endpoint, Limits limits)
    : endpoint_(endpoint.resolved()), limits_(limits) {}

// A marker may stand anywhere in the name, so "gpt-image-1" passes through "image" and "dall-e-3"
// through "dall"; an id without one is left out of discovery.
bool PosterImageProvider::isImageModel(std::string_view modelId) {
    const std::string lower = text::lowercased(modelId);
    for (std::string_view marker :
         {"image", "dall", "flux", "seedream", "imagen", "recraft", "ideogram", "sdxl", "stable", "banana"})
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

std::string PosterImageProvider::size(std::string_view modelId) {
    if (startsWith(modelId, kPreferredPrefix)) return "1536x1024";
    if (modelId == "dall-e-3") return "1792x1024";
    return "1024x1024";
}

std::vector<std::string> PosterImageProvider::preferred(std::vector<std::string> models) {
    // The partition must be stable to keep the order inside both groups: dall-e-3, gpt-image-1,
    // dall-e-2 becomes gpt-image-1, dall-e-3, dall-e-2, and generate() then drops the last.
    std::stable_partition(models.begin(), models.end(),
                          [](const std::string& id) { return startsWith(id, kPreferredPrefix); });
    return models;
}

std::string PosterImageProvider::generate(const std::string& prompt, APIKeyStore& keyStore,
                                          std::stop_token stop) const {
    // Read outside the loop's try, so a missing key or a failing store reaches the caller directly
    // instead of as a note.
    const std::string key = openai_media::requireKey(keyStore, std::string(kDisplayName));
    std::vector<std::string> notes;
    std::vector<std::string> models = listImageModels(key, stop);
    if (models.empty()) {
        notes.emplace_back(kDiscoveryNote);
        models = {std::string(kProbeModel)};
    } else {
        models = preferred(std::move(models));
    }
    // The cut must follow the ordering, or a gpt-image model listed third would be dropped.
    if (models.size() > kMaxTries) models.resize(kMaxTries);

    for (const std::string& model : models) {
        try {
            return request(model, prompt, key, stop);
        } catch (const CancellationError&) {
            // Handled ahead of the general case, so a stop does not count as a failed try and
            // start the next model.
            throw;
        } catch (const std::exception& e) {
            notes.push_back(model + ": " + text::graphemePrefix(e.what(), kNoteCharacters));
        }
    }
    throw MediaProviderError::requestFailed(
        "Poster generation failed — " + strings::joined(notes, " | ") + ". " +
        "Check that this OpenAI key has an image model available (Settings → AI Provider).");
}

std::vector<std::string> PosterImageProvider::listImageModels(const std::string& key,
                                                              std::stop_token stop) const {
    HTTPReply reply;
    try {
        // authorized() stays inside the try: a refused address gives an empty list here, and
        // request() then meets the same refusal, whose text generate() keeps as a note.
        HTTPRequest request = endpoint_.authorized("GET", "models", key, limits_.listTimeout);
        request.maxReplyBytes = limits_.maxListBytes;
        request.timeLimit = limits_.listTimeLimit;
        reply = endpoint_.transport->send(request, stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {  // discovery never fails the poster: no list means the probe model
        return {};
    }
    if (reply.response.statusCode != 200) return {};
    const std::optional<Json> parsed = json::parse(reply.body);
    if (!parsed) return {};
    const Json* data = json::member(*parsed, "data");
    if (!data || !data->is_array()) return {};
    std::vector<std::string> models;
    for (const Json& entry : *data) {
        // One entry that is not an object voids the whole list, whereas an object without a text
        // id is merely passed over.
        if (!entry.is_object()) return {};
        const Json* id = json::member(entry, "id");
        if (id && id->is_string() && isImageModel(id->get_ref<const std::string&>()))
            models.push_back(id->get<std::string>());
    }
    return models;
}

std::string PosterImageProvider::request(const std::string& model, const std::string& prompt,
                                         const std::string& key, std::stop_token stop) const {
    Json body = Json::object();
    body["model"] = model;
    body["prompt"] = prompt;
    body["size"] = size(model);
    body["n"] = 1;
    HTTPRequest request = endpoint_.postJSON("images/generations", key, body, limits_.generationTimeout);
    // Base64 takes four characters for three bytes, so a 64 MiB image needs about 85.3 MiB of text
    // and fits the default 96 MiB cap.
    request.maxReplyBytes = limits_.maxGenerationBytes;
    request.timeLimit = limits_.generationTimeLimit;
    const HTTPReply reply = endpoint_.send(request, "Images: invalid response", stop);
    const int status = reply.response.statusCode;
    if (!openai_media::isSuccess(status))
        throw MediaProviderError::requestFailed(
            openai_media::quotedLine("Images (" + model + ") failed: " + std::to_string(status) + " " +
                                     openai_media::bodyText(reply.body, "unknown")));
    const std::optional<Json> parsed = json::parse(reply.body);
    if (!parsed)
        throw MediaProviderError::requestFailed("Images (" + model + "): the response is not valid JSON");
    const Json* data = json::member(*parsed, "data");
    // The empty check is needed beside all_of, which is true for an empty array, because element 0
    // is read next.
    if (!data || !data->is_array() || data->empty() ||
        !std::all_of(data->begin(), data->end(), [](const Json& e) { return e.is_object(); }))
        throw noImage(model);

    const Json& first = (*data)[0];
    if (const Json* b64 = json::member(first, "b64_json"); b64 && b64->is_string()) {
        std::optional<std::string> bytes = base64::decodeStrict(b64->get_ref<const std::string&>());
        // Inline data that is undecodable, empty or too large is not an error yet; control falls
        // through to the url field.
        if (bytes && !bytes->empty() && bytes->size() <= limits_.maxImageBytes) return std::move(*bytes);
    }
    if (const Json* url = json::member(first, "url"); url && url->is_string())
        return fetchImage(url->get<std::string>(), model, stop);
    throw noImage(model);
}

std::string PosterImageProvider::fetchImage(const std::string& url, const std::string& model,
                                            std::stop_token stop) const {
    // Only web addresses are fetched (a file or other scheme never is), never with the key.
    if (!isWebAddress(url)) throw noImage(model);
    HTTPRequest request;
    request.url = url;
    request.timeout = limits_.fetchTimeout;
    request.timeLimit = limits_.fetchTimeLimit;
    request.maxReplyBytes = limits_.maxImageBytes;
    request.maxRedirects = limits_.maxRedirects;
    const HTTPReply reply = endpoint_.send(request, "Images: invalid response", stop);
    // Only a 200 with a body counts; unlike the 2xx test in request(), a 204 or 206 is refused.
    if (reply.response.statusCode == 200 && !reply.body.empty()) return reply.body;
    throw noImage(model);
}

}  // namespace kelvra
