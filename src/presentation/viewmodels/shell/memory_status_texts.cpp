/*
 * Turns a memory status into the words, numbers and sentences shown for it. The sentences are put
 * together from levelWord() and gigabytes(), so wording and rounding agree between them. Functions
 * that take an optional status also answer without one, with a calm default or a placeholder text.
 */
#include "presentation/viewmodels/shell/memory_status_texts.h"

#include <charconv>

namespace kelvra {

QString MemoryStatusTexts::gigabyteNumber(std::int64_t megabytes) {
    // The factor is exactly 1/1024, so 1,300 MB gives 1.2695 and is shown as "1.3", and 16,384 MB
    // gives "16.0".
    const double gigabytes = static_cast<double>(megabytes) * 0.0009765625;
    // Ample for the whole range: the largest 64-bit count gives 16 digits before the point, so
    // with a sign, the point and one decimal it takes 19 characters.
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, gigabytes, std::chars_format::fixed, 1);
    if (ec != std::errc()) return QStringLiteral("0.0");
    // std::to_chars writes no terminating zero, so the length has to come from `end`.
    return QString::fromLatin1(buffer, static_cast<int>(end - buffer));
}

QString MemoryStatusTexts::gigabytes(std::int64_t megabytes) {
    return gigabyteNumber(megabytes) + QStringLiteral(" GB");
}

// The green default agrees with isHighLevel(), which is false without a status.
MemoryManager::Indicator MemoryStatusTexts::level(const std::optional<Status>& status) {
    return status ? status->indicator : MemoryManager::Indicator::green;
}

bool MemoryStatusTexts::isHighLevel(const std::optional<Status>& status) {
    return status && (status->indicator == MemoryManager::Indicator::orange ||
                      status->indicator == MemoryManager::Indicator::red);
}

QString MemoryStatusTexts::levelWord(MemoryManager::Indicator level) {
    switch (level) {
        case MemoryManager::Indicator::green:
            return QStringLiteral("Healthy");
        case MemoryManager::Indicator::yellow:
            return QStringLiteral("Moderate");
        case MemoryManager::Indicator::orange:
            return QStringLiteral("High");
        case MemoryManager::Indicator::red:
            return QStringLiteral("Critical");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new level is added and not handled here; the other switches follow the same pattern.
    return {};
}

QString MemoryStatusTexts::levelEmoji(MemoryManager::Indicator level) {
    switch (level) {
        case MemoryManager::Indicator::green:
            return QStringLiteral("\U0001F7E2");
        case MemoryManager::Indicator::yellow:
            return QStringLiteral("\U0001F7E1");
        case MemoryManager::Indicator::orange:
            return QStringLiteral("\U0001F7E0");
        case MemoryManager::Indicator::red:
            return QStringLiteral("\U0001F534");
    }
    return {};
}

QString MemoryStatusTexts::pressureText(const std::optional<Status>& status) {
    // No status reads as nominal, so this text is not empty while the first snapshot is awaited.
    switch (status ? status->pressure : MemoryManager::Pressure::nominal) {
        case MemoryManager::Pressure::nominal:
            return QStringLiteral("System memory nominal");
        case MemoryManager::Pressure::warning:
            return QStringLiteral("Elevated system pressure");
        case MemoryManager::Pressure::critical:
            return QStringLiteral("Critical system pressure");
    }
    return {};
}

QString MemoryStatusTexts::stageName(MemoryManager::EvictionStage stage) {
    switch (stage) {
        case MemoryManager::EvictionStage::p1:
            return QStringLiteral("Light (cache trim)");
        case MemoryManager::EvictionStage::p2:
            return QStringLiteral("Medium (cache clear)");
        case MemoryManager::EvictionStage::p3:
            return QStringLiteral("Full");
    }
    return {};
}

// For a yellow status with 1,300 MB used and 4,300 MB available this gives "Moderate memory", the
// dash, then "1.3 GB used, 4.2 GB available".
QString MemoryStatusTexts::helpText(const std::optional<Status>& status) {
    if (!status) return QStringLiteral("Memory status");
    return levelWord(status->indicator) + QStringLiteral(" memory \u2014 ") + gigabytes(status->usedMB) +
           QStringLiteral(" used, ") + gigabytes(status->availableMB) + QStringLiteral(" available");
}

// Unlike the tooltip it also names the total RAM, and it uses full stops and commas where the
// tooltip has a dash.
QString MemoryStatusTexts::accessibilityLabel(const std::optional<Status>& status) {
    if (!status) return QStringLiteral("Memory status loading");
    return QStringLiteral("Memory ") + levelWord(status->indicator) + QStringLiteral(". ") +
           gigabytes(status->usedMB) + QStringLiteral(" used of ") + gigabytes(status->systemRAMMB) +
           QStringLiteral(" system RAM, ") + gigabytes(status->availableMB) + QStringLiteral(" available.");
}

}  // namespace kelvra
