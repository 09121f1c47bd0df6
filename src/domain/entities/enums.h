#pragma once

// The small enums shared across features. Each is stored and exchanged by the text of its case
// name (see enum_names.h for conversion; JSON coding lives with the records that carry them).

#include <string>
#include <string_view>

#include "domain/entities/enum_names.h"

namespace kelvra {

// The kind of an AI generation; keys the prompt templates.
enum class GenerationMode { root, expansion, chat, quote, quiz, teachRoot, teachExpansion };

// The tab shown in the node detail panel.
enum class DetailTab { concept_, more, notes, quiz };  // `concept_` is stored as "concept"

// How deep and detailed an expansion is.
enum class ExpansionLevel { beginner, intermediate, advanced };

// Where a node stands.
enum class NodeState { preview, expanded, generating, flagged };

// The style of the AI's explanations.
enum class AIResponseStyle { shortInformative, longDetailed, manyExamples, explainSimply, deepProfessional };
// The label every picker of the style shows ("Explain like I'm 5").
std::string_view pickerLabel(AIResponseStyle style);

// The language in which the AI answers. `auto_` is stored as "auto".
enum class AIResponseLanguage {
    auto_,
    english,
    spanish,
    french,
    german,
    italian,
    portuguese,
    russian,
    armenian,
    dutch,
    polish,
    turkish,
    ukrainian,
    swedish,
    czech,
    romanian,
    greek,
    hungarian,
    arabic,
    hebrew,
    hindi,
    indonesian,
    vietnamese,
    thai,
    japanese,
    korean,
    chineseSimplified,
    chineseTraditional,
};

// The name shown for a language ("Chinese (Simplified)").
std::string_view displayName(AIResponseLanguage language);
// The help text shown with the language setting.
std::string description(AIResponseLanguage language);

// Why a version of a node was saved.
enum class ChangeReason { aiGeneration, userEdit, regeneration, mergeFrom, restore, expansionModeChange };

// The author of a chat turn.
enum class ChatRole { user, assistant, system };

// Severity of a diagnostic log entry.
enum class LogLevel { error, warning, info };

// The area of the application that wrote a diagnostic log entry. `export_` is stored as "export";
// crash records always use `app`.
enum class LogCategory { ai, persistence, export_, app, skills, general };

}  // namespace kelvra

KELVRA_ENUM_NAMES(kelvra::GenerationMode, "root", "expansion", "chat", "quote", "quiz", "teachRoot",
                  "teachExpansion");
KELVRA_ENUM_NAMES(kelvra::DetailTab, "concept", "more", "notes", "quiz");
KELVRA_ENUM_NAMES(kelvra::ExpansionLevel, "beginner", "intermediate", "advanced");
KELVRA_ENUM_NAMES(kelvra::NodeState, "preview", "expanded", "generating", "flagged");
KELVRA_ENUM_NAMES(kelvra::AIResponseStyle, "shortInformative", "longDetailed", "manyExamples",
                  "explainSimply", "deepProfessional");
KELVRA_ENUM_NAMES(kelvra::AIResponseLanguage, "auto", "english", "spanish", "french", "german", "italian",
                  "portuguese", "russian", "armenian", "dutch", "polish", "turkish", "ukrainian", "swedish",
                  "czech", "romanian", "greek", "hungarian", "arabic", "hebrew", "hindi", "indonesian",
                  "vietnamese", "thai", "japanese", "korean", "chineseSimplified", "chineseTraditional");
KELVRA_ENUM_NAMES(kelvra::ChangeReason, "aiGeneration", "userEdit", "regeneration", "mergeFrom", "restore",
                  "expansionModeChange");
KELVRA_ENUM_NAMES(kelvra::ChatRole, "user", "assistant", "system");
KELVRA_ENUM_NAMES(kelvra::LogLevel, "error", "warning", "info");
KELVRA_ENUM_NAMES(kelvra::LogCategory, "ai", "persistence", "export", "app", "skills", "general");
