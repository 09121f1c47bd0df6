/*
 * Exercises the board palette at three depths: the value a control shows, the configuration the
 * view model holds, and the one that reaches the database. A control shows the board's own field
 * if it has one and otherwise falls back to a global setting or a fixed default, so many tests
 * change both sides and see which wins. Setters act at once in memory while the write follows on a
 * pool, which is why settleWrites() comes before any look at the store. A check that nothing was
 * written needs that wait as well, or it would pass too early.
 */
#include <QSignalSpy>

#include "palette_fixture.h"
#include "shared/text.h"

using namespace kelvra;
using namespace kelvra::test::palette;
using Row = BoardConfigPaletteViewModel::Row;

namespace {

PersonaCatalog persona(PersonaCatalog::Case c) {
    return PersonaCatalog(c);
}

// Repeats the bytes of the unit unchanged, so a unit may be one visible character made of several
// code points.
std::string repeat(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

}  // namespace

// ---- effective values ---------------------------------------------------------------------

TEST_F(PaletteTest, WithoutConfigurationEveryControlShowsTheGlobalOrFixedDefault) {
    // Values other than the defaults, which are longDetailed and beginner for the first two; a
    // palette that ignored the settings would fail here.
    settings.aiResponseStyle = AIResponseStyle::manyExamples;
    settings.defaultExpansionLevel = ExpansionLevel::advanced;
    settings.videoCompose.style = VideoStyle::anime;
    settings.videoCompose.aspectRatio = AspectRatio::vertical9x16;
    settings.videoCompose.duration = VideoDuration::fourSeconds;
    settings.audioVoiceStyle = AudioVoiceStyle::narrator;
    globals.notifyChanged();
    auto m = open(storeBoard());

    EXPECT_EQ(m->responseStyle(), AIResponseStyle::manyExamples);
    EXPECT_EQ(m->expansionLevel(), ExpansionLevel::advanced);
    EXPECT_EQ(m->videoStyle(), VideoStyle::anime);
    EXPECT_EQ(m->aspectRatio(), AspectRatio::vertical9x16);
    EXPECT_EQ(m->duration(), VideoDuration::fourSeconds);
    EXPECT_EQ(m->audioStyle(), AudioVoiceStyle::narrator);
    // Age, gender and persona have no global setting behind them, so they fall back to fixed
    // values whatever the settings say.
    EXPECT_EQ(m->audienceAge(), AudienceAge::allAges);
    EXPECT_EQ(m->audienceGender(), AudienceGender::neutral);
    EXPECT_EQ(m->persona(), persona(PersonaCatalog::Case::none));
    EXPECT_EQ(m->personaDescription(), "Patient, encouraging teacher \u2014 the default.");
    for (Row row : BoardConfigPaletteViewModel::kRows)
        EXPECT_FALSE(m->isOverridden(row)) << static_cast<int>(row);
    EXPECT_FALSE(m->canResetAll());
    EXPECT_FALSE(m->showsCustomPersonaField());
    settleWrites();
    EXPECT_TRUE(graphs->writes().empty()) << "opening stores nothing";
}

// A global change reaches every control whose board field is absent, and no other.
TEST_F(PaletteTest, AGlobalChangeReachesOnlyControlsWithoutOverride) {
    // Only this field is set, so every other control still follows the globals.
    BoardConfig config;
    config.aiResponseStyle = AIResponseStyle::shortInformative;
    auto m = open(storeBoard(config));
    // The spy is attached after opening, so it counts just what the global changes cause.
    QSignalSpy changed(m.get(), &BoardConfigPaletteViewModel::changed);

    changeGlobals([](AppSettings& s) {
        s.aiResponseStyle = AIResponseStyle::deepProfessional;
        s.defaultExpansionLevel = ExpansionLevel::intermediate;
        s.videoCompose.style = VideoStyle::claymation;
        s.audioVoiceStyle = AudioVoiceStyle::warm;
    });
    // Four settings changed in one notification make one signal, not four.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(m->responseStyle(), AIResponseStyle::shortInformative) << "the board's own value";
    EXPECT_EQ(m->expansionLevel(), ExpansionLevel::intermediate);
    EXPECT_EQ(m->videoStyle(), VideoStyle::claymation);
    EXPECT_EQ(m->audioStyle(), AudioVoiceStyle::warm);

    // The palette compares the record with the one it last saw, so a notification without a
    // difference is not passed on.
    globals.notifyChanged();  // the same record again
    EXPECT_EQ(changed.count(), 1);
    settleWrites();
    EXPECT_TRUE(graphs->writes().empty()) << "a global change stores nothing";
}

// ---- set rules ----------------------------------------------------------------------------

// Choosing the value a control already shows through the fallback still stores an override.
TEST_F(PaletteTest, ChoosingTheShownValueStoresAnOverride) {
    // Separates two questions that look alike: whether the row reads as custom and whether a field
    // is stored. Neutral gender is stored and enables the reset, although its row still reads as
    // default.
    struct Case {
        const char* name;
        std::function<void(BoardConfigPaletteViewModel&)> choose;  // chooses the value shown
        Row row;
        bool rowReadsCustom;
        std::function<bool(const BoardConfig&)> storedAsChosen;
    };
    // The settings are untouched here, so the value each control shows is its default, and the
    // check names that default. For video, one choice stores the whole option set, which equals a
    // default-constructed one.
    const std::vector<Case> cases = {
        {"response style", [](auto& m) { m.setResponseStyle(m.responseStyle()); }, Row::responseStyle, true,
         [](const BoardConfig& c) { return c.aiResponseStyle == AIResponseStyle::longDetailed; }},
        {"expansion level", [](auto& m) { m.setExpansionLevel(m.expansionLevel()); }, Row::expansionMode,
         true, [](const BoardConfig& c) { return c.expansionMode == ExpansionLevel::beginner; }},
        {"video style", [](auto& m) { m.setVideoStyle(m.videoStyle()); }, Row::video, true,
         [](const BoardConfig& c) { return c.videoComposeOverride == VideoComposeOptions{}; }},
        {"audio voice", [](auto& m) { m.setAudioStyle(m.audioStyle()); }, Row::audioVoice, true,
         [](const BoardConfig& c) { return c.audioStyle == AudioVoiceStyle::conversational; }},
        {"age: all ages reads Custom", [](auto& m) { m.setAudienceAge(m.audienceAge()); }, Row::audienceAge,
         true, [](const BoardConfig& c) { return c.audienceAge == AudienceAge::allAges; }},
        {"gender: neutral reads Default", [](auto& m) { m.setAudienceGender(m.audienceGender()); },
         Row::audienceGender, false,
         [](const BoardConfig& c) { return c.audienceGender == AudienceGender::neutral; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board without configuration for each case, so the reset check cannot be
        // satisfied by a field from an earlier case.
        const KnowledgeGraphInfo board = storeBoard();
        auto m = open(board);
        c.choose(*m);
        EXPECT_EQ(m->isOverridden(c.row), c.rowReadsCustom);
        EXPECT_TRUE(m->canResetAll()) << "any stored field enables Reset all";
        settleWrites();
        const auto s = stored(board.id);
        ASSERT_TRUE(s) << "the board now stores a configuration";
        EXPECT_TRUE(c.storedAsChosen(*s));
    }
}

TEST_F(PaletteTest, ChoosingTheStoredValueAgainStoresNothing) {
    BoardConfig config;
    config.audienceAge = AudienceAge::teens;
    auto m = open(storeBoard(config));
    m->setAudienceAge(AudienceAge::teens);
    // No persona is stored as an absent field, so choosing none on this board changes nothing
    // either.
    m->setPersona(persona(PersonaCatalog::Case::none));  // no persona already
    settleWrites();
    EXPECT_TRUE(graphs->writes().empty());
}

TEST_F(PaletteTest, RowResetsDropOnlyTheirOwnOverride) {
    // Every row gets an override, so a reset that reached too far would show in another row. The
    // book link belongs to no row and has to survive all of the resets.
    BoardConfig full;
    full.aiResponseStyle = AIResponseStyle::explainSimply;
    full.expansionMode = ExpansionLevel::advanced;
    // Equal to the defaults in every option, yet its presence alone makes the row an override.
    full.videoComposeOverride = VideoComposeOptions{};
    full.videoGenRules = "Sunset";
    full.knowledgeBookId = "book-1";
    full.audioStyle = AudioVoiceStyle::warm;
    full.audienceAge = AudienceAge::kids;
    full.audienceGender = AudienceGender::female;
    full.personaId = "custom";
    full.customPersonaText = "A pirate";
    for (Row row : BoardConfigPaletteViewModel::kRows) {
        SCOPED_TRACE(static_cast<int>(row));
        // Each pass starts again from the full configuration, so the result does not depend on
        // which rows were reset before.
        auto m = open(storeBoard(full));
        ASSERT_TRUE(m->isOverridden(row));
        m->reset(row);
        EXPECT_FALSE(m->isOverridden(row));
        for (Row other : BoardConfigPaletteViewModel::kRows) {
            if (other != row) {
                EXPECT_TRUE(m->isOverridden(other)) << static_cast<int>(other);
            }
        }
        EXPECT_EQ(m->config().knowledgeBookId, "book-1");
        // The persona row owns two fields, the id and the custom text, and its reset clears both.
        if (row == Row::persona) {
            EXPECT_EQ(m->config().customPersonaText, std::nullopt);
        }
    }
}

// ---- video options ------------------------------------------------------------------------

TEST_F(PaletteTest, TheFirstVideoChoiceCopiesEveryGlobalVideoOption) {
    // The first choice copies the complete global set and then changes one field, so options such
    // as camera and seed come along with an aspect ratio.
    settings.videoCompose.style = VideoStyle::watercolor;
    settings.videoCompose.camera = CameraMotion::orbit;
    settings.videoCompose.mood = VideoMood::mysterious;
    settings.videoCompose.subtitles = SubtitleMode::exact;
    settings.videoCompose.customPrompt = "foggy harbour";
    settings.videoCompose.seed = 42;
    globals.notifyChanged();
    const KnowledgeGraphInfo board = storeBoard();
    auto m = open(board);

    m->setAspectRatio(AspectRatio::vertical9x16);
    VideoComposeOptions expected = settings.videoCompose;
    expected.aspectRatio = AspectRatio::vertical9x16;
    EXPECT_EQ(m->config().videoComposeOverride, expected);

    // Both changes come after the copy was made. The palette keeps watercolor and twelve seconds,
    // while the globals now say anime and eight.
    changeGlobals([](AppSettings& s) {
        s.videoCompose.style = VideoStyle::anime;
        s.videoCompose.duration = VideoDuration::eightSeconds;
    });
    EXPECT_EQ(m->videoStyle(), VideoStyle::watercolor) << "pinned at the first choice";
    EXPECT_EQ(m->duration(), VideoDuration::twelveSeconds);
    m->setDuration(VideoDuration::fourSeconds);
    expected.duration = VideoDuration::fourSeconds;
    EXPECT_EQ(m->config().videoComposeOverride, expected)
        << "later choices change one field of the board's own";

    // Resetting removes the whole copied set, so the controls fall back to the current globals at
    // once.
    m->reset(Row::video);
    EXPECT_EQ(m->config().videoComposeOverride, std::nullopt) << "camera, mood, prompt and seed go too";
    EXPECT_EQ(m->videoStyle(), VideoStyle::anime);
    EXPECT_EQ(m->duration(), VideoDuration::eightSeconds);
    m->setVideoStyle(VideoStyle::lowPoly);
    // Expected is rebuilt from the changed settings: anime and eight seconds are copied first,
    // then the style becomes lowPoly and the duration stays at eight.
    expected = settings.videoCompose;
    expected.style = VideoStyle::lowPoly;
    EXPECT_EQ(m->config().videoComposeOverride, expected) << "a new override starts from the globals of now";
    settleWrites();
    EXPECT_EQ(stored(board.id)->videoComposeOverride, expected);
}

// ---- persona ------------------------------------------------------------------------------

TEST_F(PaletteTest, PersonaChoicesFollowTheirRules) {
    auto m = open(storeBoard());
    m->setPersona(persona(PersonaCatalog::Case::custom));
    EXPECT_EQ(m->config().personaId, "custom");
    EXPECT_TRUE(m->showsCustomPersonaField());
    EXPECT_EQ(m->personaDescription(), "Write your own persona.");
    m->setCustomPersonaText("A patient pirate");
    // Choosing custom a second time is no change and must not clear the text, unlike a detour
    // through another persona.
    m->setPersona(persona(PersonaCatalog::Case::custom));
    EXPECT_EQ(m->config().customPersonaText, "A patient pirate") << "custom keeps its text";

    m->setPersona(persona(PersonaCatalog::Case::mentor));
    EXPECT_EQ(m->config().personaId, "mentor");
    EXPECT_EQ(m->config().customPersonaText, std::nullopt) << "another persona drops the text";
    EXPECT_FALSE(m->showsCustomPersonaField());
    EXPECT_TRUE(m->isOverridden(Row::persona));

    m->setPersona(persona(PersonaCatalog::Case::custom));
    EXPECT_EQ(m->customPersonaText(), "") << "back to custom starts empty";
    // Gives the next step a text to drop; without it, the check after choosing none would prove
    // nothing.
    m->setCustomPersonaText("Coach Carter");

    m->setPersona(persona(PersonaCatalog::Case::none));
    EXPECT_EQ(m->config().personaId, std::nullopt) << "none is stored as no persona, not \"none\"";
    EXPECT_EQ(m->config().customPersonaText, std::nullopt);
    EXPECT_FALSE(m->isOverridden(Row::persona));
}

// A stored persona name that no persona has, or "none", shows as the default and stays stored
// until the user picks a persona.
TEST_F(PaletteTest, UnknownOrNoneStoredPersonaShowsTheDefaultAndStaysStored) {
    // Shown and stored values part here: the control falls back to the default persona while the
    // stored name remains. The two reset checks differ as well, because a name like "wizard"
    // leaves its row at default and still enables the reset of everything.
    for (const char* stored_ : {"none", "wizard", "Tutor", ""}) {
        SCOPED_TRACE(stored_);
        BoardConfig config;
        config.personaId = stored_;
        config.customPersonaText = "kept text";
        const KnowledgeGraphInfo board = storeBoard(config);
        auto m = open(board);
        EXPECT_EQ(m->persona(), persona(PersonaCatalog::Case::none));
        EXPECT_FALSE(m->isOverridden(Row::persona));
        EXPECT_FALSE(m->showsCustomPersonaField());
        EXPECT_EQ(m->personaDescription(), "Patient, encouraging teacher \u2014 the default.");
        // Only "none" counts as no persona for "Reset all to global", which thus clears an unknown name.
        EXPECT_EQ(m->canResetAll(), std::string_view(stored_) != "none");

        // Changing another control writes the complete configuration, so the unreadable name must
        // be carried along instead of being replaced by what the control shows.
        m->setAudioStyle(AudioVoiceStyle::energetic);
        settleWrites();
        EXPECT_EQ(stored(board.id)->personaId, stored_);
    }
}

// ---- text fields --------------------------------------------------------------------------

TEST_F(PaletteTest, TextFieldsCountAndCutUserPerceivedCharacters) {
    // Two code points and eight bytes in UTF-8, but one character to the user.
    const std::string thumbsUp = "\U0001F44D\U0001F3FD";  // with skin tone
    // Four people joined by three invisible joiners: seven code points and 25 bytes that count as
    // one. A cut by bytes or code points could split the family.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";  // joined family
    struct Case {
        const char* name;
        std::string typed;
        std::string kept;
        std::size_t count;
    };
    // The limit is 1,000 characters as the user sees them. In the accent case, 999 accented
    // letters and "ab" make 1,001, so the "b" goes and the "a" stays. Spaces count and are kept:
    // "two" with two spaces on each side is 7.
    const std::vector<Case> cases = {
        {"1,500 letters keep 1,000", repeat("x", 1500), repeat("x", 1000), 1000},
        {"1,000 emoji are 1,000 characters", repeat(thumbsUp, 1000), repeat(thumbsUp, 1000), 1000},
        {"1,001 families cut whole", repeat(family, 1001), repeat(family, 1000), 1000},
        {"combining accents count once", repeat("e\u0301", 999) + "ab", repeat("e\u0301", 999) + "a", 1000},
        {"short text as typed", "  two  ", "  two  ", 7},
        {"emptied editor stores empty text", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KnowledgeGraphInfo board = storeBoard();
        auto m = open(board);
        m->setVideoRules(c.typed);
        EXPECT_EQ(m->videoRules(), c.kept);
        EXPECT_EQ(m->videoRulesCount(), c.count);
        EXPECT_EQ(BoardConfigPaletteViewModel::counterFull(m->videoRulesCount()), c.count >= 1000);
        // The custom text is put through the same cases, as it has the same limit. The chosen
        // persona also leaves an override in place, so the configuration with an emptied text is
        // stored and does not collapse to none.
        m->setPersona(persona(PersonaCatalog::Case::custom));
        m->setCustomPersonaText(c.typed);
        EXPECT_EQ(m->customPersonaText(), c.kept);
        settleWrites();
        const auto s = stored(board.id);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->videoGenRules, c.kept) << "stored as typed, never absent once edited";
        EXPECT_EQ(s->customPersonaText, c.kept);
    }
}

// This counter leaves out blanks at both ends, unlike the one for video rules, and the hint shows
// below three characters. "  abc" with a line break counts 3 and passes, while the pirate flag,
// four code points joined into one character, and "!" make 2.
TEST_F(PaletteTest, CustomPersonaCountsTrimmedTextAndHintsBelowThree) {
    struct Case {
        std::string typed;
        std::size_t count;
        bool tooShort;
    };
    const std::vector<Case> cases = {
        {"", 0, true},
        {"ab", 2, true},
        {"     \n  ", 0, true},
        {"  abc\n", 3, false},
        {"\U0001F3F4\u200D\u2620\uFE0F!", 2, true},
    };
    auto m = open(storeBoard());
    m->setPersona(persona(PersonaCatalog::Case::custom));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        m->setCustomPersonaText(c.typed);
        EXPECT_EQ(m->customPersonaCount(), c.count);
        EXPECT_EQ(m->customPersonaTooShort(), c.tooShort);
        // Trimming affects the count alone; the text keeps its blanks and line breaks.
        EXPECT_EQ(m->customPersonaText(), c.typed) << "a short text is stored all the same";
    }
}

// Text made of blanks alone counts as no rules, both for the row and for the reset of everything.
// One visible character is enough to turn it into an override.
TEST_F(PaletteTest, BlankRulesReadAsDefault) {
    BoardConfig config;
    config.videoGenRules = " \n\t ";
    auto m = open(storeBoard(config));
    EXPECT_FALSE(m->isOverridden(Row::videoRules));
    EXPECT_FALSE(m->canResetAll());
    m->setVideoRules(" \n x");
    EXPECT_TRUE(m->isOverridden(Row::videoRules));
}

// ---- storing ------------------------------------------------------------------------------

TEST_F(PaletteTest, EveryKeystrokeIsOneWriteInOrderThenTheCanvasReReads) {
    const KnowledgeGraphInfo board = storeBoard();
    auto m = open(board);
    std::string typed;
    for (char c : std::string("Hello")) {
        typed += c;
        // Moving the clock for each letter gives every write its own time: write i carries the
        // start time plus i + 1 seconds, so a mix-up in order would show.
        clock.advance(std::chrono::seconds(1));
        m->setVideoRules(typed);
        // Settling after each letter keeps the writes apart. Without it, letters typed during a
        // running write would be merged, as the next test shows.
        settleWrites();
    }
    const auto writes = graphs->writes();
    ASSERT_EQ(writes.size(), 5u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].config->videoGenRules, std::string("Hello").substr(0, i + 1));
        EXPECT_EQ(writes[i].at, kT0 + std::chrono::hours(1) + std::chrono::seconds(i + 1));
    }
    EXPECT_EQ(refreshes, 5) << "the canvas re-reads its board after every write";
    const auto read = store->fetchGraph(board.id);
    EXPECT_EQ(read->boardConfig->videoGenRules, "Hello");
    // The clock has not moved since the last letter, so the update time of the board is that of
    // the last write.
    EXPECT_EQ(read->updatedAt, clock.now());
}

// While a write is still running, later changes wait behind it; of several waiting only the newest
// is written. What is stored last is what the palette shows.
TEST_F(PaletteTest, QuickChangesLandInOrderAndTheLastShownValueIsStored) {
    const KnowledgeGraphInfo board = storeBoard();
    auto m = open(board);
    graphs->holdNextWrite();
    m->setVideoRules("a");
    // The first write has to be running before more is typed. If "a" were still waiting, a later
    // value could replace it and only one write would follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return graphs->heldWrites() == 1; }, 5000));
    for (const char* typed : {"ab", "abc", "abcd"}) m->setVideoRules(typed);
    // Gives a write that was started too early the chance to show itself before the list is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(graphs->writes().empty()) << "nothing overtakes the held write";
    // There are two layers of optional: the outer one says whether a write is unfinished, the
    // inner one whether that write stores a configuration or none.
    EXPECT_EQ(writer.unfinished(board.id)->value().videoGenRules, "abcd");

    graphs->release();
    settleWrites();
    std::vector<std::optional<std::string>> rules;
    for (const auto& c : writtenConfigs()) rules.push_back(c->videoGenRules);
    // "ab" and "abc" were each replaced while waiting and never reach the store, so four changes
    // make two writes and two re-reads.
    EXPECT_EQ(rules, (std::vector<std::optional<std::string>>{"a", "abcd"}));
    EXPECT_EQ(stored(board.id)->videoGenRules, m->videoRules());
    EXPECT_EQ(refreshes, 2);
}

// Closing the palette lets its writes finish; a palette opened meanwhile from the older board
// record starts from what is being written, not from that record.
TEST_F(PaletteTest, APaletteOpenedWhileAWriteRunsStartsFromIt) {
    const KnowledgeGraphInfo board = storeBoard();
    graphs->holdNextWrite();
    {
        auto m = open(board);
        m->setAudienceAge(AudienceAge::teens);
        ASSERT_TRUE(QTest::qWaitFor([&] { return graphs->heldWrites() == 1; }, 5000));
        // Waits behind the held write for teens, so two values are unfinished when the palette
        // closes at the end of this block.
        m->setAudienceAge(AudienceAge::adults);
    }
    // The record passed in still has no configuration. The palette must ask the writer for the
    // newest unfinished value, or it would show all ages and could later write that view back over
    // adults.
    auto reopened = open(board);
    EXPECT_EQ(reopened->audienceAge(), AudienceAge::adults);
    graphs->release();
    settleWrites();
    EXPECT_EQ(stored(board.id)->audienceAge, AudienceAge::adults);
    // Nothing is unfinished by now, so this palette takes its value from the freshly read record.
    auto afterwards = open(store->fetchGraph(board.id).value());
    EXPECT_EQ(afterwards->audienceAge(), AudienceAge::adults);
}

// The palette writes only the configuration and the update time: a rename and a new root stored
// by another window after the palette received its record survive.
TEST_F(PaletteTest, AConcurrentRenameSurvivesAPaletteWrite) {
    const KnowledgeGraphInfo board = storeBoard(std::nullopt, "Old title");
    auto m = open(board);
    KnowledgeGraphInfo renamed = board;
    renamed.title = "New title";
    renamed.rootNodeId = Uuid::random();
    // Goes straight to the store, as another window would, so the open palette hears nothing of it
    // and keeps the old record.
    store->updateGraph(renamed);

    m->setAudioStyle(AudioVoiceStyle::authoritative);
    settleWrites();
    // A palette that saved its whole record would bring back the old title and drop the new root
    // here.
    const auto read = store->fetchGraph(board.id).value();
    EXPECT_EQ(read.title, "New title");
    EXPECT_EQ(read.rootNodeId, renamed.rootNodeId);
    EXPECT_EQ(read.createdAt, board.createdAt);
    EXPECT_EQ(read.boardConfig->audioStyle, AudioVoiceStyle::authoritative);
    EXPECT_EQ(read.updatedAt, clock.now());
    EXPECT_EQ(m->graph().title, "Old title") << "the palette's record is never changed by a write";
}

// No override left: nothing is stored, except the link to the hosted book, which neither "Reset
// all to global" nor emptying the last override may drop.
TEST_F(PaletteTest, AllDefaultsStoresNoneButKeepsTheBookLink) {
    BoardConfig overrides;
    overrides.aiResponseStyle = AIResponseStyle::explainSimply;
    overrides.audienceGender = AudienceGender::male;
    overrides.personaId = "custom";
    overrides.customPersonaText = "A pirate";
    BoardConfig linked = overrides;
    linked.knowledgeBookId = "book-42";
    // What has to remain after a full reset of the linked board: the link and nothing else.
    BoardConfig bookOnly;
    bookOnly.knowledgeBookId = "book-42";

    struct Case {
        const char* name;
        BoardConfig start;
        std::function<void(BoardConfigPaletteViewModel&)> act;
        std::optional<BoardConfig> expected;
    };
    // Once no override is left, the configuration shrinks to the book link, or to none without
    // one. That is why emptying the rules in the third case leaves no empty text behind, although
    // an empty text is stored while another override exists.
    const std::vector<Case> cases = {
        {"reset all, linked", linked, [](auto& m) { m.resetAllToGlobal(); }, bookOnly},
        {"reset all, unlinked", overrides, [](auto& m) { m.resetAllToGlobal(); }, std::nullopt},
        {"last override reset, linked", bookOnly,
         [](auto& m) {
             m.setVideoRules("Sunset");
             m.setVideoRules("");
         },
         bookOnly},
        {"custom text without persona", BoardConfig{},
         [](auto& m) {
             // The persona reset takes the text with it. The gender is then set and reset, so that
             // the last change comes from another row and would reveal a forgotten text.
             m.setPersona(PersonaCatalog(PersonaCatalog::Case::custom));
             m.setCustomPersonaText("text");
             m.reset(Row::persona);
             m.setAudienceGender(AudienceGender::female);
             m.reset(Row::audienceGender);
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KnowledgeGraphInfo board = storeBoard(c.start);
        auto m = open(board);
        c.act(*m);
        EXPECT_FALSE(m->canResetAll());
        for (Row row : BoardConfigPaletteViewModel::kRows) EXPECT_FALSE(m->isOverridden(row));
        settleWrites();
        // An absent expectation means that the board has no configuration, not an empty one,
        // although the last case began with an empty one.
        EXPECT_EQ(stored(board.id), c.expected);
    }
}

// A write the store refuses (the board was deleted meanwhile) shows nothing; the canvas still
// re-reads, and the palette keeps its values and goes on.
TEST_F(PaletteTest, AFailedWriteIsDroppedQuietly) {
    const KnowledgeGraphInfo board = storeBoard();
    auto m = open(board);
    // Deleted behind the palette's back, so the palette still holds a record whose board is gone.
    ASSERT_TRUE(store->deleteGraph(board.id));
    m->setExpansionLevel(ExpansionLevel::advanced);
    settleWrites();
    // The re-read follows the attempt, not its success.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(m->expansionLevel(), ExpansionLevel::advanced);
    // A write to a missing board must not create it again.
    EXPECT_EQ(store->countGraphs(), 0) << "nothing written";
    // A second change shows that the failed write did not block the queue for this board.
    m->setExpansionLevel(ExpansionLevel::beginner);
    settleWrites();
    EXPECT_EQ(refreshes, 2);
}

// ---- bad stored input ---------------------------------------------------------------------

// A stored configuration the application cannot read (an unknown case name anywhere in it) reads
// as none: the palette shows the defaults, and the first change stores a sound configuration.
TEST_F(PaletteTest, UndecodableStoredConfigurationOpensAsDefaults) {
    // The inputs cover an unknown name at the top level and in a nested object, a number in place
    // of a name, and an array in place of an object. In the first, the valid response style is
    // lost with the bad voice: decoding is all or nothing.
    for (const char* json : {R"({"audioStyle":"robot","aiResponseStyle":"shortInformative"})",
                             R"({"audienceAge":"toddlers"})", R"({"audienceGender":7})",
                             R"({"videoComposeOverride":{"style":"noir"}})", R"(["not", "an object"])"}) {
        SCOPED_TRACE(json);
        const KnowledgeGraphInfo board = storeBoard();
        // Written by SQL, because a BoardConfig cannot hold such values and the repository would
        // therefore never store them.
        controller->runUnitOfWork([&](StoreContext& ctx) {
            ctx.prepare("UPDATE KnowledgeGraph SET boardConfigData = ?1 WHERE id = ?2")
                .bindText(1, std::string(json))
                .bindUuid(2, board.id)
                .run();
        });
        // Reading the board must succeed in spite of the bad text; only its configuration is
        // missing.
        const auto read = store->fetchGraph(board.id).value();
        auto m = open(read);
        for (Row row : BoardConfigPaletteViewModel::kRows) EXPECT_FALSE(m->isOverridden(row));
        EXPECT_EQ(m->audioStyle(), settings.audioVoiceStyle);
        m->setAudienceAge(AudienceAge::kids);
        settleWrites();
        // Just the new choice is stored. Nothing is rescued from the old text, not even the valid
        // response style of the first input.
        BoardConfig expected;
        expected.audienceAge = AudienceAge::kids;
        EXPECT_EQ(stored(board.id), expected);
    }
}
