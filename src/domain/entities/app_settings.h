#pragma once

// The application-wide settings record. Storing it is the preference layer's business; this
// record only knows its JSON document.

#include <cstdint>
#include <optional>
#include <string>

#include "domain/entities/enums.h"
#include "domain/entities/media_options.h"
#include "shared/json.h"

namespace kelvra {

struct AppSettings {
    bool particlesEnabled = true;
    bool conceptIconsEnabled = true;
    bool showSuccessToasts = true;
    bool quizzesEnabled = true;
    bool includeWebLinks = false;
    AIResponseStyle aiResponseStyle = AIResponseStyle::longDetailed;
    AIResponseLanguage aiResponseLanguage = AIResponseLanguage::english;
    std::optional<std::string> selectedVideoModelId;
    bool autoGenerateVideoOnExpand = false;
    bool autoGenerateAudioOnExpand = false;
    VideoComposeOptions videoCompose;
    std::optional<std::string> selectedAudioModelId;
    AudioVoiceStyle audioVoiceStyle = AudioVoiceStyle::conversational;
    double audioSpeed = 1.0;
    ExpansionLevel defaultExpansionLevel = ExpansionLevel::beginner;
    std::int64_t defaultDepth = 6;
    std::optional<std::string> selectedProviderId;
    std::optional<std::string> selectedModelId;
    bool reduceAnimations = false;
    std::int64_t memoryBudgetMB = defaultMemoryBudget();
    bool showTokenCost = true;
    double costWarningThreshold = 10.0;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;

    // The keys of documents written before "videoCompose" existed: read only when "videoCompose"
    // is missing or null, never written.
    struct LegacyVideoKeys {
        static constexpr const char* videoStyle = "videoStyle";
        static constexpr const char* videoCustomPrompt = "videoCustomPrompt";
    };

    // The default record (the memory budget of this machine).
    static AppSettings defaults() { return AppSettings{}; }

    // Every key in its fixed order; absent optional texts leave their keys out.
    Json toJson() const;
    // A default for every missing or null key, the legacy video keys when "videoCompose" is
    // missing; a present value of the wrong type or an unknown case name throws JsonDecodeError
    // (no partial record).
    static AppSettings fromJson(const Json& object);

    // The recommended canvas memory budget of this machine in megabytes: 512, 1024, 1536 or 2048.
    static std::int64_t defaultMemoryBudget();
    // The same for a given physical memory size in bytes (8, 16 and 32 GiB belong to the higher band).
    static std::int64_t memoryBudgetFor(std::uint64_t physicalMemoryBytes);
};

}  // namespace kelvra
