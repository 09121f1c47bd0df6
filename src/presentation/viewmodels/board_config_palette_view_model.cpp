/*
 * Holds the working copy of one board's settings, in which an absent field means that the global
 * value or a fixed default applies; the getters resolve this on each call. Every edit changes a
 * copy of the configuration and passes it to apply(), which drops an edit without effect, or else
 * replaces the working copy, writes its stored form and signals. A change of the global settings
 * is passed on as the same signal, since inherited values may then read differently.
 */
#include "presentation/viewmodels/board_config_palette_view_model.h"

#include "presentation/viewmodels/board_config_writer.h"
#include "presentation/viewmodels/global_settings_feed.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// The limit counts graphemes, not bytes, so the cut never splits a character made of several
// bytes.
std::string cutToLimit(std::string_view typed) {
    return text::graphemePrefix(typed, BoardConfigPaletteViewModel::kTextLimit);
}

// What is stored for a working copy: none when it has no override (only the book link when the
// board has one), else the whole copy.
std::optional<BoardConfig> storedForm(const BoardConfig& working) {
    // isAllDefaults() can hold while a book is linked, so the link is checked separately;
    // returning none straight away would lose it.
    if (!working.isAllDefaults()) return working;
    if (!working.knowledgeBookId) return std::nullopt;
    BoardConfig linkOnly;
    linkOnly.knowledgeBookId = working.knowledgeBookId;
    return linkOnly;
}

}  // namespace

// The pending write has two levels of absence: no outer value means no write is under way, while
// an outer value without an inner one means the write under way stores no configuration, which
// reads as using the globals. graph_ is initialised before the body runs, so its identifier is
// read from the member, not from the moved parameter.
BoardConfigPaletteViewModel::BoardConfigPaletteViewModel(KnowledgeGraphInfo graph,
                                                         GlobalSettingsFeed& globals,
                                                         BoardConfigWriter& writer, QObject* parent)
    : QObject(parent), globals_(globals), writer_(writer), graph_(std::move(graph)) {
    // A write of this board still under way holds newer values than the record handed in.
    if (auto pending = writer_.unfinished(graph_.id))
        config_ = pending->value_or(BoardConfig::usingGlobals());
    else
        config_ = graph_.boardConfig.value_or(BoardConfig::usingGlobals());
    connect(&globals_, &GlobalSettingsFeed::changed, this, &BoardConfigPaletteViewModel::changed);
}

// The global value is looked up at each call and not copied into config_, so a later change of it
// shows here as long as the board has no value of its own.
AIResponseStyle BoardConfigPaletteViewModel::responseStyle() const {
    return config_.aiResponseStyle ? *config_.aiResponseStyle : globals_.current().aiResponseStyle;
}

ExpansionLevel BoardConfigPaletteViewModel::expansionLevel() const {
    return config_.expansionMode ? *config_.expansionMode : globals_.current().defaultExpansionLevel;
}

// The override is all or nothing: style, aspect ratio and duration come together either from the
// board or from the globals.
VideoComposeOptions BoardConfigPaletteViewModel::videoBase() const {
    return config_.videoComposeOverride ? *config_.videoComposeOverride : globals_.current().videoCompose;
}

VideoStyle BoardConfigPaletteViewModel::videoStyle() const {
    return videoBase().style;
}

AspectRatio BoardConfigPaletteViewModel::aspectRatio() const {
    return videoBase().aspectRatio;
}

VideoDuration BoardConfigPaletteViewModel::duration() const {
    return videoBase().duration;
}

AudioVoiceStyle BoardConfigPaletteViewModel::audioStyle() const {
    return config_.audioStyle ? *config_.audioStyle : globals_.current().audioVoiceStyle;
}

// Audience age and gender fall back to fixed values, not to the global settings.
AudienceAge BoardConfigPaletteViewModel::audienceAge() const {
    return config_.audienceAge.value_or(AudienceAge::allAges);
}

AudienceGender BoardConfigPaletteViewModel::audienceGender() const {
    return config_.audienceGender.value_or(AudienceGender::neutral);
}

// A stored identifier that the catalog does not know reads as none, but stays in config_ and is
// carried along by edits of other rows.
PersonaCatalog BoardConfigPaletteViewModel::persona() const {
    if (!config_.personaId) return PersonaCatalog::Case::none;
    return PersonaCatalog::fromRawValue(*config_.personaId).value_or(PersonaCatalog::Case::none);
}

// Choosing the value the globals already have still stores it: absent and equal are different to
// apply(), and the board then no longer follows the global style.
void BoardConfigPaletteViewModel::setResponseStyle(AIResponseStyle style) {
    BoardConfig next = config_;
    next.aiResponseStyle = style;
    apply(std::move(next));
}

void BoardConfigPaletteViewModel::setExpansionLevel(ExpansionLevel level) {
    BoardConfig next = config_;
    next.expansionMode = level;
    apply(std::move(next));
}

void BoardConfigPaletteViewModel::setVideoStyle(VideoStyle style) {
    BoardConfig next = config_;
    // Starts from the options in effect, so changing one keeps the other two. Without an override
    // this copies all three: after a change of style alone, a later change of the global aspect
    // ratio no longer reaches this board.
    next.videoComposeOverride = videoBase();
    next.videoComposeOverride->style = style;
    apply(std::move(next));
}

void BoardConfigPaletteViewModel::setAspectRatio(AspectRatio ratio) {
    BoardConfig next = config_;
    next.videoComposeOverride = videoBase();
    next.videoComposeOverride->aspectRatio = ratio;
    apply(std::move(next));
}

void BoardConfigPaletteViewModel::setDuration(VideoDuration duration) {
    BoardConfig next = config_;
    next.videoComposeOverride = videoBase();
    next.videoComposeOverride->duration = duration;
    apply(std::move(next));
}

void BoardConfigPaletteViewModel::setAudioStyle(AudioVoiceStyle style) {
    BoardConfig next = config_;
    next.audioStyle = style;
    apply(std::move(next));
}

void BoardConfigPaletteViewModel::setAudienceAge(AudienceAge age) {
    BoardConfig next = config_;
    next.audienceAge = age;
    apply(std::move(next));
}

void BoardConfigPaletteViewModel::setAudienceGender(AudienceGender gender) {
    BoardConfig next = config_;
    next.audienceGender = gender;
    apply(std::move(next));
}

// The custom text lives only with the custom persona: choosing any other one, or none, drops it,
// so switching away and back starts without text.
void BoardConfigPaletteViewModel::setPersona(PersonaCatalog persona) {
    BoardConfig next = config_;
    if (persona == PersonaCatalog(PersonaCatalog::Case::none)) {
        next.personaId.reset();
        next.customPersonaText.reset();
    } else {
        next.personaId = std::string(persona.rawValue());
        if (persona != PersonaCatalog(PersonaCatalog::Case::custom)) next.customPersonaText.reset();
    }
    apply(std::move(next));
}

std::size_t BoardConfigPaletteViewModel::videoRulesCount() const {
    return config_.videoGenRules ? text::graphemeCount(*config_.videoGenRules) : 0;
}

// An emptied field is kept as an empty string, not as absent; only reset() or resetAllToGlobal()
// removes the value.
void BoardConfigPaletteViewModel::setVideoRules(std::string_view typed) {
    BoardConfig next = config_;
    next.videoGenRules = cutToLimit(typed);
    apply(std::move(next));
}

// Counts without surrounding blanks, unlike videoRulesCount(): two spaces and "ab" count 2 here
// and would count 4 there.
std::size_t BoardConfigPaletteViewModel::customPersonaCount() const {
    return config_.customPersonaText ? text::graphemeCount(text::trimmed(*config_.customPersonaText)) : 0;
}

// The cut is made on the text as typed, blanks included, so the trimmed count can stay below the
// limit when the cut has taken effect. The persona's identifier is not touched.
void BoardConfigPaletteViewModel::setCustomPersonaText(std::string_view typed) {
    BoardConfig next = config_;
    next.customPersonaText = cutToLimit(typed);
    apply(std::move(next));
}

bool BoardConfigPaletteViewModel::isOverridden(Row row) const {
    switch (row) {
        case Row::responseStyle:
            return config_.aiResponseStyle.has_value();
        case Row::expansionMode:
            return config_.expansionMode.has_value();
        case Row::video:
            return config_.videoComposeOverride.has_value();
        case Row::audioVoice:
            return config_.audioStyle.has_value();
        case Row::audienceAge:
            return config_.audienceAge.has_value();
        case Row::audienceGender:
            // A stored neutral reads as the default it equals.
            return config_.audienceGender && *config_.audienceGender != AudienceGender::neutral;
        case Row::persona:
            // Asks the resolved persona, so an unknown stored identifier does not count as an
            // override.
            return persona() != PersonaCatalog(PersonaCatalog::Case::none);
        case Row::videoRules:
            // Rules made only of blanks do not count as an override.
            return !text::trimmed(videoRules()).empty();
    }
    return false;
}

// Resetting a row that has no stored value leaves the copy equal to config_, so apply() neither
// writes nor signals.
void BoardConfigPaletteViewModel::reset(Row row) {
    BoardConfig next = config_;
    switch (row) {
        case Row::responseStyle:
            next.aiResponseStyle.reset();
            break;
        case Row::expansionMode:
            next.expansionMode.reset();
            break;
        case Row::video:
            // Style, aspect ratio and duration return to the globals together.
            next.videoComposeOverride.reset();
            break;
        case Row::audioVoice:
            next.audioStyle.reset();
            break;
        case Row::audienceAge:
            next.audienceAge.reset();
            break;
        case Row::audienceGender:
            next.audienceGender.reset();
            break;
        case Row::persona:
            next.personaId.reset();
            next.customPersonaText.reset();
            break;
        case Row::videoRules:
            next.videoGenRules.reset();
            break;
    }
    apply(std::move(next));
}

void BoardConfigPaletteViewModel::resetAllToGlobal() {
    BoardConfig next = BoardConfig::usingGlobals();
    // The book link is not one of the rows, so it is carried over; without this line the write
    // would drop the board's book.
    next.knowledgeBookId = config_.knowledgeBookId;
    apply(std::move(next));
}

// The working copy is replaced before the signal, so a listener that calls the getters sees the
// new values. storedForm() shapes only what is written; config_ keeps the whole copy.
void BoardConfigPaletteViewModel::apply(BoardConfig next) {
    if (next == config_) return;
    config_ = std::move(next);
    writer_.write(graph_.id, storedForm(config_));
    emit changed();
}

}  // namespace kelvra
