#pragma once

// The model of the board configuration palette: a working copy of one board's configuration,
// the value every control shows (the board's override where it has one, else the global setting
// or a fixed default), and the rules by which a choice, a typed text or a "Reset" changes it.
//
// Every change of the working copy (compared by value) is stored with the board at once through
// the run's BoardConfigWriter; a configuration with no overrides is stored as none, except that a
// board linked to a hosted book keeps that link. The working copy is taken from the board record
// (or from a write of that board still under way) when the model is made and is never re-read
// while it lives: a newer board record handed in later changes only graph().
//
// GUI thread only. `changed` fires after every change of the working copy and whenever the global
// settings change; views read every value again then.

#include <QObject>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "domain/entities/board_config.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/prompts/persona_catalog.h"

class QThreadPool;

namespace kelvra {

class BoardConfigWriter;
class BoardLibraryUseCase;
class GlobalSettingsFeed;

// What every palette of the run works with (the container keeps them for the run).
struct BoardConfigPaletteServices {
    GlobalSettingsFeed* globals = nullptr;
    BoardConfigWriter* writer = nullptr;
    std::shared_ptr<const BoardLibraryUseCase> boards;  // the loader's read of a board
    QThreadPool* pool = nullptr;                        // the loader's read; none: the global pool
};

class BoardConfigPaletteViewModel : public QObject {
    Q_OBJECT
public:
    // Both text fields keep at most this many characters (grapheme clusters).
    static constexpr std::size_t kTextLimit = 1000;
    // A custom persona shorter than this (after trimming) shows a hint.
    static constexpr std::size_t kPersonaMinimum = 3;

    // The palette's rows, in the order they are shown.
    enum class Row {
        responseStyle,
        expansionMode,
        video,
        audioVoice,
        audienceAge,
        audienceGender,
        persona,
        videoRules
    };
    static constexpr std::array<Row, 8> kRows = {Row::responseStyle, Row::expansionMode, Row::video,
                                                 Row::audioVoice,    Row::audienceAge,   Row::audienceGender,
                                                 Row::persona,       Row::videoRules};

    BoardConfigPaletteViewModel(KnowledgeGraphInfo graph, GlobalSettingsFeed& globals,
                                BoardConfigWriter& writer, QObject* parent = nullptr);

    const KnowledgeGraphInfo& graph() const { return graph_; }
    // A newer record of the same board from the view that shows the palette; the working copy stays.
    void setGraph(KnowledgeGraphInfo graph) { graph_ = std::move(graph); }
    const BoardConfig& config() const { return config_; }

    // The value each control shows.
    AIResponseStyle responseStyle() const;
    ExpansionLevel expansionLevel() const;
    VideoStyle videoStyle() const;
    AspectRatio aspectRatio() const;
    VideoDuration duration() const;
    AudioVoiceStyle audioStyle() const;
    AudienceAge audienceAge() const;
    AudienceGender audienceGender() const;
    // The board's persona; none also for a stored name that no persona has.
    PersonaCatalog persona() const;
    // The board's persona's one-line description.
    std::string_view personaDescription() const { return persona().description(); }

    // A choice always stores an override, also when it equals the value shown before.
    void setResponseStyle(AIResponseStyle style);
    void setExpansionLevel(ExpansionLevel level);
    // The first video choice of a board copies the whole global video options, then changes one field.
    void setVideoStyle(VideoStyle style);
    void setAspectRatio(AspectRatio ratio);
    void setDuration(VideoDuration duration);
    void setAudioStyle(AudioVoiceStyle style);
    void setAudienceAge(AudienceAge age);
    void setAudienceGender(AudienceGender gender);
    // none stores no persona and no text; another persona than custom drops the custom text.
    void setPersona(PersonaCatalog persona);

    // The text fields: stored as typed, cut to their first kTextLimit characters.
    std::string videoRules() const { return config_.videoGenRules.value_or(std::string()); }
    std::size_t videoRulesCount() const;
    void setVideoRules(std::string_view typed);
    std::string customPersonaText() const { return config_.customPersonaText.value_or(std::string()); }
    // Counted after trimming white space and line breaks at both ends.
    std::size_t customPersonaCount() const;
    bool customPersonaTooShort() const { return customPersonaCount() < kPersonaMinimum; }
    void setCustomPersonaText(std::string_view typed);
    bool showsCustomPersonaField() const { return persona() == PersonaCatalog(PersonaCatalog::Case::custom); }
    // Whether a counter reads as full (drawn in red).
    static bool counterFull(std::size_t count) { return count >= kTextLimit; }

    // Whether the board overrides the global value of the row ("Custom" rather than "Default").
    bool isOverridden(Row row) const;
    // Drops the row's override.
    void reset(Row row);
    // "Reset all to global" is offered while the working copy has any override.
    bool canResetAll() const { return !config_.isAllDefaults(); }
    // Drops every override; a link to a hosted book stays.
    void resetAllToGlobal();

signals:
    void changed();

private:
    void apply(BoardConfig next);
    VideoComposeOptions videoBase() const;

    GlobalSettingsFeed& globals_;
    BoardConfigWriter& writer_;
    KnowledgeGraphInfo graph_;
    BoardConfig config_;
};

}  // namespace kelvra
