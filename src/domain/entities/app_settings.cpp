/*
 * Turns the settings record into a JSON object and back, and derives a memory budget from the
 * machine's physical memory. Reading starts from a default record and replaces a field only when
 * its key holds a value, so documents that lack newer keys still load. The default of
 * memoryBudgetMB comes from defaultMemoryBudget, so fromJson queries the system even when the
 * document then supplies its own number.
 */
#include "domain/entities/app_settings.h"

#include <unistd.h>

#include "domain/entities/json_coding.h"

namespace kelvra {

namespace {

// Leaves the field untouched when there is no value, which is what keeps its default. T is deduced
// from the field, so changing a field's type also changes which JSON values are accepted for it.
template <class T>
void readStrict(const Json& object, const char* key, T& field) {
    if (auto v = json::optionalStrict<T>(object, key)) field = *std::move(v);
}

template <class E>
void readEnum(const Json& object, const char* key, E& field) {
    if (auto v = coding::optionalEnum<E>(object, key)) field = *v;
}

void putOptional(Json& o, const char* key, const std::optional<std::string>& value) {
    if (value) o[key] = *value;
}

}  // namespace

Json AppSettings::toJson() const {
    Json o = Json::object();
    o["particlesEnabled"] = particlesEnabled;
    o["conceptIconsEnabled"] = conceptIconsEnabled;
    o["showSuccessToasts"] = showSuccessToasts;
    o["quizzesEnabled"] = quizzesEnabled;
    o["includeWebLinks"] = includeWebLinks;
    o["aiResponseStyle"] = coding::enumValue(aiResponseStyle);
    o["aiResponseLanguage"] = coding::enumValue(aiResponseLanguage);
    o["videoCompose"] = videoCompose.toJson();
    putOptional(o, "selectedVideoModelId", selectedVideoModelId);
    o["autoGenerateVideoOnExpand"] = autoGenerateVideoOnExpand;
    o["autoGenerateAudioOnExpand"] = autoGenerateAudioOnExpand;
    putOptional(o, "selectedAudioModelId", selectedAudioModelId);
    o["audioVoiceStyle"] = coding::enumValue(audioVoiceStyle);
    o["audioSpeed"] = audioSpeed;
    o["defaultExpansionLevel"] = coding::enumValue(defaultExpansionLevel);
    o["defaultDepth"] = defaultDepth;
    putOptional(o, "selectedProviderId", selectedProviderId);
    putOptional(o, "selectedModelId", selectedModelId);
    o["reduceAnimations"] = reduceAnimations;
    // Written even when it is still the computed default, so a document loaded on another machine
    // keeps this number.
    o["memoryBudgetMB"] = memoryBudgetMB;
    o["showTokenCost"] = showTokenCost;
    o["costWarningThreshold"] = costWarningThreshold;
    return o;
}

AppSettings AppSettings::fromJson(const Json& object) {
    coding::requireObject(object, "AppSettings");
    AppSettings s;
    readStrict(object, "particlesEnabled", s.particlesEnabled);
    readStrict(object, "conceptIconsEnabled", s.conceptIconsEnabled);
    readStrict(object, "showSuccessToasts", s.showSuccessToasts);
    readStrict(object, "quizzesEnabled", s.quizzesEnabled);
    readStrict(object, "includeWebLinks", s.includeWebLinks);
    readEnum(object, "aiResponseStyle", s.aiResponseStyle);
    readEnum(object, "aiResponseLanguage", s.aiResponseLanguage);
    const Json* compose = json::member(object, "videoCompose");
    // An explicit null counts as missing and leads to the legacy keys. Any other value wins
    // outright, and the legacy keys are then not looked at.
    if (compose && !compose->is_null()) {
        s.videoCompose = VideoComposeOptions::fromJson(*compose);
    } else {
        // Documents from before the video options existed name only the style and a prompt.
        VideoComposeOptions migrated;
        readEnum(object, LegacyVideoKeys::videoStyle, migrated.style);
        readStrict(object, LegacyVideoKeys::videoCustomPrompt, migrated.customPrompt);
        s.videoCompose = std::move(migrated);
    }
    // Optional fields are assigned directly: readStrict would deduce T as the optional type
    // itself. A missing key simply gives nullopt.
    s.selectedVideoModelId = json::optionalStrict<std::string>(object, "selectedVideoModelId");
    readStrict(object, "autoGenerateVideoOnExpand", s.autoGenerateVideoOnExpand);
    readStrict(object, "autoGenerateAudioOnExpand", s.autoGenerateAudioOnExpand);
    s.selectedAudioModelId = json::optionalStrict<std::string>(object, "selectedAudioModelId");
    readEnum(object, "audioVoiceStyle", s.audioVoiceStyle);
    readStrict(object, "audioSpeed", s.audioSpeed);
    readEnum(object, "defaultExpansionLevel", s.defaultExpansionLevel);
    readStrict(object, "defaultDepth", s.defaultDepth);
    s.selectedProviderId = json::optionalStrict<std::string>(object, "selectedProviderId");
    s.selectedModelId = json::optionalStrict<std::string>(object, "selectedModelId");
    readStrict(object, "reduceAnimations", s.reduceAnimations);
    readStrict(object, "memoryBudgetMB", s.memoryBudgetMB);
    readStrict(object, "showTokenCost", s.showTokenCost);
    readStrict(object, "costWarningThreshold", s.costWarningThreshold);
    return s;
}

// Each limit is exclusive, and the size is what the system reports, not the nominal one: exactly
// 16 GiB gives 1536, but a machine reporting 15.6 GiB gets 1024.
std::int64_t AppSettings::memoryBudgetFor(std::uint64_t physicalMemoryBytes) {
    const double gib = static_cast<double>(physicalMemoryBytes) / static_cast<double>(1ull << 30);
    if (gib < 8) return 512;
    if (gib < 16) return 1024;
    if (gib < 32) return 1536;
    return 2048;
}

std::int64_t AppSettings::defaultMemoryBudget() {
    // sysconf returns -1 when it cannot tell. The signs are checked before the casts, since -1 as
    // an unsigned number would be huge and select the top band; bytes stays 0 instead and gives
    // 512.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::uint64_t bytes = 0;
    // Both factors are widened first so the product is computed in 64 bits even where long has 32:
    // 4194304 pages of 4096 bytes make 16 GiB, hence 1536.
    if (pages > 0 && pageSize > 0)
        bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
    return memoryBudgetFor(bytes);
}

}  // namespace kelvra
