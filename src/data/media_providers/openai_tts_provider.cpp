/*
 * Turns text into a saved MP3 with one POST to the speech endpoint. generate() settles the key and
 * model first, builds the JSON body, sends it through the shared endpoint, and writes a file only
 * after a 2xx status. A refusal becomes a MediaProviderError. The endpoint and limits are set at
 * construction and only read afterwards.
 */
#include "data/media_providers/openai_tts_provider.h"

#include "data/media/media_folders.h"
#include "domain/entities/media_provider_error.h"
#include "domain/media/openai_media_models.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "shared/text.h"
#include "shared/uuid.h"

namespace kelvra {

// Resolved once here, so the stored endpoint already has a transport when generate() sends through
// it.
OpenAITTSProvider::OpenAITTSProvider(OpenAIMediaEndpoint endpoint, Limits limits)
    : endpoint_(endpoint.resolved()), limits_(limits) {}

std::vector<ProviderModel> OpenAITTSProvider::availableModels() const {
    return openai_media::speechModels();
}

bool OpenAITTSProvider::isConfigured(APIKeyStore& keyStore) const {
    return openai_media::keyStored(keyStore);
}

std::string OpenAITTSProvider::chosenModel(const std::optional<std::string>& modelId) {
    return openai_media::listedOrDefault(openai_media::speechModels(), modelId);
}

std::filesystem::path OpenAITTSProvider::audioFolder() {
    return media::mediaFolderPath(media::MediaFolder::audio);
}

MediaGenerationResult OpenAITTSProvider::generate(const std::string& text, AudioVoiceStyle style,
                                                  double speed, const std::optional<std::string>& modelId,
                                                  APIKeyStore& keyStore, std::stop_token stop) {
    const std::string key = openai_media::requireKey(keyStore, std::string(kDisplayName));
    const std::string model = chosenModel(modelId);
    Json body = Json::object();
    body["model"] = model;
    body["input"] = text::graphemePrefix(text, kMaxInputCharacters);
    body["voice"] = std::string(voiceName(style));
    body["response_format"] = "mp3";
    body["speed"] = speed;

    HTTPRequest request = endpoint_.postJSON("audio/speech", key, body, limits_.requestTimeout);
    // A 2xx body past this cap makes send() throw the invalid response text below, so no oversized
    // audio reaches the disk.
    request.maxReplyBytes = limits_.maxAudioBytes;
    request.timeLimit = limits_.timeLimit;
    const HTTPReply reply = endpoint_.send(request, "OpenAI TTS: invalid response", stop);
    const int status = reply.response.statusCode;
    if (!openai_media::isSuccess(status)) {
        // The service's own sentence when it gave one; never its raw body.
        const auto message = openai_media::errorMessage(reply.body);
        // With tts-1, status 500 and no usable message this reads "OpenAI TTS (tts-1): the request
        // failed with status 500."
        throw MediaProviderError::requestFailed(openai_media::quotedLine(
            "OpenAI TTS (" + model + "): " +
            (message ? std::to_string(status) + " " + *message
                     : "the request failed with status " + std::to_string(status) + ".")));
    }

    // The id is made here, not taken from the service, and also names the file, so repeated calls
    // do not overwrite each other.
    const std::string jobId = Uuid::random().toString();
    const std::filesystem::path file =
        media::prepareMediaFolder(media::MediaFolder::audio) / (jobId + ".mp3");
    // Mode 0600 lets only the file's owner read or write the narration.
    files::writeAtomically(file, reply.body, 0600);
    return MediaGenerationResult{files::fileURL(file), jobId, std::string(kId)};
}

}  // namespace kelvra
