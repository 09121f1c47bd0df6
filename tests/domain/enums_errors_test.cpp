/*
 * Pins the exact texts and the equality rules of the domain's enums, denial reasons, errors and
 * video options. Most tests walk a table of inputs and expected results, so a new case is usually
 * one more row. Enum names are checked in both directions, because the JSON form of the options is
 * built from them and a renamed case would make stored text unreadable. Errors are compared
 * through their own message methods and through what(), which must agree. The option tests go on
 * to JSON text and back, including which bad values are forgiven and which throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "domain/entities/board_config.h"
#include "domain/entities/enums.h"
#include "domain/entities/errors.h"
#include "domain/entities/media_options.h"
#include "domain/entities/search_result.h"
#include "domain/entities/store_refusal.h"
#include "shared/json_read.h"
#include "shared/task.h"

using namespace kelvra;

// A name is matched as it stands, with no trimming and no case folding. A miss gives an empty
// optional rather than a default or an exception, so the caller decides what an unknown name
// means.
TEST(EnumNames, ExactCaseSensitiveMatchOnly) {
    struct Case {
        const char* text;
        std::optional<NodeState> expected;
    } cases[] = {
        {"expanded", NodeState::expanded},
        {"preview", NodeState::preview},
        {"generating", NodeState::generating},
        {"flagged", NodeState::flagged},
        {"Expanded", std::nullopt},
        {" expanded", std::nullopt},
        {"expanded ", std::nullopt},
        {"", std::nullopt},
        {"EXPANDED", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(enumFromString<NodeState>(c.text), c.expected) << '"' << c.text << '"';
}

// The words auto, static and concept are reserved in C++, so these cases carry a trailing
// underscore in code only. The stored name leaves it out, and the spelling with the underscore is
// refused on reading.
TEST(EnumNames, KeywordCasesKeepTheirStoredNames) {
    EXPECT_EQ(toString(AIResponseLanguage::auto_), "auto");
    EXPECT_EQ(enumFromString<AIResponseLanguage>("auto"), AIResponseLanguage::auto_);
    EXPECT_EQ(toString(CameraMotion::static_), "static");
    EXPECT_EQ(enumFromString<CameraMotion>("static"), CameraMotion::static_);
    EXPECT_EQ(toString(DetailTab::concept_), "concept");
    EXPECT_EQ(enumFromString<DetailTab>("concept_"), std::nullopt);
}

// Every stored text reads back to its own case, for every enum that is stored by name.
template <class E>
void expectRoundTrip() {
    // If two cases shared one text, the second would read back as the first and fail here. The
    // loop sees only what allCases lists, so a case left out of that list goes unchecked.
    for (E e : allCases<E>()) {
        EXPECT_EQ(enumFromString<E>(toString(e)), e) << toString(e);
    }
}

// The enums are named by hand, so a new enum that is stored by name needs its own line here to be
// covered.
TEST(EnumNames, EveryCaseRoundTrips) {
    expectRoundTrip<GenerationMode>();
    expectRoundTrip<DetailTab>();
    expectRoundTrip<ExpansionLevel>();
    expectRoundTrip<NodeState>();
    expectRoundTrip<AIResponseStyle>();
    expectRoundTrip<AIResponseLanguage>();
    expectRoundTrip<ChangeReason>();
    expectRoundTrip<ChatRole>();
    expectRoundTrip<VideoStyle>();
    expectRoundTrip<AspectRatio>();
    expectRoundTrip<VideoDuration>();
    expectRoundTrip<VideoAudioDirection>();
    expectRoundTrip<CameraMotion>();
    expectRoundTrip<NarrationLanguage>();
    expectRoundTrip<VideoMood>();
    expectRoundTrip<VideoPacing>();
    expectRoundTrip<SubtitleMode>();
    expectRoundTrip<MediaStatus>();
    expectRoundTrip<AudioVoiceStyle>();
    expectRoundTrip<AudienceAge>();
    expectRoundTrip<AudienceGender>();
    expectRoundTrip<SearchMatchType>();
}

TEST(AIResponseLanguage, CasesNamesAndDescriptions) {
    auto all = allCases<AIResponseLanguage>();
    // The count is asserted before front() and back() are used, since neither may be called on an
    // empty list. Adding a language means raising the 28 as well.
    ASSERT_EQ(all.size(), 28u);
    EXPECT_EQ(all.front(), AIResponseLanguage::auto_);
    EXPECT_EQ(all.back(), AIResponseLanguage::chineseTraditional);
    EXPECT_EQ(displayName(AIResponseLanguage::chineseSimplified), "Chinese (Simplified)");
    EXPECT_EQ(
        description(AIResponseLanguage::chineseTraditional),
        "The AI always replies in Chinese (Traditional), even if you write your prompt in another language.");
    EXPECT_EQ(description(AIResponseLanguage::english),
              "The AI always replies in English, even if you write your prompt in another language.");
    // The three escapes are the UTF-8 bytes of an em dash. A hex escape runs on over any hex
    // digits that follow, so the space after \x94 is what ends it.
    EXPECT_EQ(
        description(AIResponseLanguage::auto_),
        "Match the language of your prompt \xE2\x80\x94 the AI replies in whatever language you wrote in.");
}

// Numbers go into the messages as plain decimal digits: 1234567 gets no thousands separators, and
// -3 is printed as given rather than refused or clamped.
TEST(DenialReason, MessagesAndEquality) {
    struct Case {
        DenialReason reason;
        const char* text;
    } cases[] = {
        {DenialReason::depthLimitReached(20), "Maximum depth of 20 levels reached."},
        {DenialReason::nodeHasMaxChildren(20), "This concept already has 20 sub-concepts (maximum reached)."},
        {DenialReason::graphFull(2000), "This knowledge map has reached the maximum of 2000 concepts."},
        {DenialReason::graphFull(-3), "This knowledge map has reached the maximum of -3 concepts."},
        {DenialReason::depthLimitReached(1234567), "Maximum depth of 1234567 levels reached."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.reason.userMessage(), c.text);
    EXPECT_NE(DenialReason::depthLimitReached(20), DenialReason::depthLimitReached(21));
    // Both reasons carry 20, so only the kind can tell them apart; the line above holds the kind
    // fixed and varies the number instead.
    EXPECT_NE(DenialReason::nodeHasMaxChildren(20), DenialReason::depthLimitReached(20));
    EXPECT_EQ(DenialReason::graphFull(7), DenialReason::graphFull(7));
}

TEST(RepositoryError, DescriptionsByteForByte) {
    // The id is parsed from lower case while the expected messages show it in upper case, so the
    // table also pins the letter case used for printing.
    const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    struct Case {
        RepositoryError error;
        const char* text;
    } cases[] = {
        {RepositoryError::notFound("Node", id),
         "Node with id E621E1F8-C36C-495A-93FC-0C247A3E6E5F was not found."},
        {RepositoryError::duplicateId("KnowledgeGraph", id),
         "A KnowledgeGraph with id E621E1F8-C36C-495A-93FC-0C247A3E6E5F already exists."},
        {RepositoryError::invalidInput("title is empty"), "Invalid input: title is empty"},
        {RepositoryError::persistenceError(""), "Storage error: "},
        {RepositoryError::persistenceError("disk I/O error."), "Storage error: disk I/O error."},
        {RepositoryError::boundedFetchExceeded("Node", 100000),
         "Node fetch exceeded the bounded limit of 100000."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
        // what() returns a char pointer, so the characters are compared with EXPECT_STREQ;
        // EXPECT_EQ on two pointers would compare addresses.
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(RepositoryError, TheStoresRefusalReadsInItsOwnWordsAfterAColon) {
    // make_exception_ptr stores a copy under the argument's static type. Taking the error as auto
    // by value keeps its concrete class, which lets storeRefusalWords tell a RepositoryError, a
    // runtime_error and a CancellationError apart.
    const auto words = [](auto error) { return storeRefusalWords(std::make_exception_ptr(error)); };
    // The rows fix how a reason is made to fit after a colon. The first letter is lowered, except
    // in an acronym such as I/O, and the text ends in exactly one full stop, with a trailing
    // newline dropped. A persistence error loses its "Storage error: " prefix, while an invalid
    // input keeps its own. A cancellation and a null pointer give an empty string, so a caller can
    // tell "nothing to report" from an error with no text, which still gets a sentence.
    struct Case {
        const char* name;
        std::string got;
        const char* want;
    } cases[] = {
        {"a full disk", words(RepositoryError::persistenceError("database or disk is full")),
         "database or disk is full."},
        {"a library that could not be opened",
         words(RepositoryError::persistenceError(
             "The library could not be opened: its folder belongs to another user.")),
         "the library could not be opened: its folder belongs to another user."},
        {"an acronym keeps its case", words(RepositoryError::persistenceError("I/O error\n")), "I/O error."},
        {"no text", words(RepositoryError::persistenceError("")), "the store gave no reason."},
        {"another kind of storage failure", words(RepositoryError::invalidInput("title is empty")),
         "invalid input: title is empty."},
        {"a plain failure", words(std::runtime_error("Disk quota exceeded")), "disk quota exceeded."},
        {"a cancellation", words(CancellationError()), ""},
        {"no failure", storeRefusalWords(nullptr), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(RepositoryError, EqualityCoversCaseAndPayload) {
    // One id is shared by the comparisons, so each inequality comes from the entity name, the kind
    // of error or the limit, not from the id.
    const Uuid id = Uuid::random();
    EXPECT_EQ(RepositoryError::notFound("Node", id), RepositoryError::notFound("Node", id));
    EXPECT_NE(RepositoryError::notFound("Node", id), RepositoryError::notFound("NodeVersion", id));
    EXPECT_NE(RepositoryError::notFound("Node", id), RepositoryError::duplicateId("Node", id));
    // The same text "x" in two kinds of error must still be unequal, although the payloads match.
    EXPECT_NE(RepositoryError::invalidInput("x"), RepositoryError::persistenceError("x"));
    EXPECT_NE(RepositoryError::boundedFetchExceeded("Node", 1),
              RepositoryError::boundedFetchExceeded("Node", 2));
}

TEST(RepositoryError, CaughtAsStdException) {
    try {
        // A default-built Uuid is all zeros and prints in full, so the message keeps its shape
        // even without a real id. Catching by base reference shows that what() still gives the
        // derived text.
        throw RepositoryError::notFound("Note", Uuid());
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Note with id 00000000-0000-0000-0000-000000000000 was not found.");
    }
}

// The messages name no id, in contrast to those of RepositoryError. For expansionDenied the text
// is the one its DenialReason gives, so the wording of a limit lives in one place.
TEST(NodeLifecycleError, MessagesByteForByte) {
    const Uuid id = Uuid::random();
    struct Case {
        NodeLifecycleError error;
        const char* text;
    } cases[] = {
        {NodeLifecycleError::nodeNotFound(id), "This concept could not be found."},
        {NodeLifecycleError::graphNotFound(id), "This knowledge map could not be found."},
        {NodeLifecycleError::cannotDeleteRoot(id),
         "This is the main concept of the knowledge map and can't be deleted."},
        {NodeLifecycleError::cannotDuplicateRoot(id),
         "The main concept of a knowledge map can't be duplicated."},
        {NodeLifecycleError::cannotDetachRoot(id),
         "This concept is already the root of its own knowledge map."},
        {NodeLifecycleError::cannotMergeNodeWithItself(id), "A concept can't be merged with itself."},
        {NodeLifecycleError::expansionDenied(DenialReason::depthLimitReached(20)),
         "Maximum depth of 20 levels reached."},
        {NodeLifecycleError::expansionDenied(DenialReason::graphFull(2000)),
         "This knowledge map has reached the maximum of 2000 concepts."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.userMessage(), c.text);
        EXPECT_STREQ(c.error.what(), c.text);
        // The id is random, so a message that included it could not match the fixed text; this
        // check states that rule directly for each row.
        EXPECT_EQ(std::string(c.error.what()).find(id.toString()), std::string::npos);
    }
}

TEST(NodeLifecycleError, Equality) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    EXPECT_EQ(NodeLifecycleError::nodeNotFound(a), NodeLifecycleError::nodeNotFound(a));
    EXPECT_NE(NodeLifecycleError::nodeNotFound(a), NodeLifecycleError::nodeNotFound(b));
    // The same id under two kinds of error must not be equal: a missing node is not a missing
    // graph.
    EXPECT_NE(NodeLifecycleError::nodeNotFound(a), NodeLifecycleError::graphNotFound(a));
    EXPECT_NE(NodeLifecycleError::expansionDenied(DenialReason::depthLimitReached(20)),
              NodeLifecycleError::expansionDenied(DenialReason::depthLimitReached(21)));
    // reason() hands back the denial that was wrapped, so a caller can act on the kind of limit
    // and not only show the text.
    EXPECT_EQ(NodeLifecycleError::expansionDenied(DenialReason::graphFull(5)).reason(),
              DenialReason::graphFull(5));
}

TEST(MediaOptions, DefaultsEncodeTenKeysInOrder) {
    // A fresh object has no seed, which is why ten keys come out and not eleven.
    VideoComposeOptions o;
    Json j = o.toJson();
    std::vector<std::string> keys;
    // An explicit iterator is used because a range-based for over a Json object yields the values
    // without their keys.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"style", "aspectRatio", "duration", "audio", "camera",
                                              "language", "mood", "pacing", "subtitles", "customPrompt"}));
    // Comparing the whole text pins the default of each option together with the stored spelling;
    // changing a default in the struct breaks this line.
    EXPECT_EQ(
        json::dumpCompact(j),
        R"({"style":"cinematic","aspectRatio":"landscape16x9","duration":"twelveSeconds","audio":"calm",)"
        R"("camera":"pan","language":"english","mood":"professional","pacing":"steady","subtitles":"off",)"
        R"("customPrompt":""})");
    // Once a seed is set its key appears in the output, and a negative one is kept as a signed
    // number.
    o.seed = -42;
    o.camera = CameraMotion::static_;
    Json k = o.toJson();
    EXPECT_EQ(k["seed"], -42);
    EXPECT_EQ(k["camera"], "static");
    EXPECT_EQ(VideoComposeOptions::fromJson(k), o);
}

TEST(MediaOptions, DecodingTable) {
    // When ok is false the decode must throw, and expected is then not looked at.
    struct Case {
        const char* json;
        bool ok;
        VideoComposeOptions expected;
    };
    VideoComposeOptions defaults;
    VideoComposeOptions vertical;
    vertical.aspectRatio = AspectRatio::vertical9x16;
    vertical.duration = VideoDuration::fourSeconds;
    vertical.mood = VideoMood::dark;
    vertical.seed = 7;
    // Two keys are lenient: an unknown or wrongly typed aspectRatio or duration falls back to its
    // default. A wrong style, mood, camera, subtitles, customPrompt or seed throws instead. Null
    // counts as absent for the keys tried here. The seed must be an integer within 64 signed bits:
    // 9223372036854775808 is one above the maximum, -9223372036854775809 one below the minimum,
    // and 9007199254740993.0 is refused for being written as a fraction.
    Case cases[] = {
        {"{}", true, defaults},
        {R"({"aspectRatio":"square","duration":"forever"})", true, defaults},
        {R"({"aspectRatio":5,"duration":null,"mood":null})", true, defaults},
        {R"({"aspectRatio":"vertical9x16","duration":"fourSeconds","mood":"dark","seed":7})", true, vertical},
        {R"({"style":"Cinematic"})", false, {}},
        {R"({"style":3})", false, {}},
        {R"({"mood":"happy"})", false, {}},
        {R"({"subtitles":" off"})", false, {}},
        {R"({"customPrompt":12})", false, {}},
        {R"({"seed":"7"})", false, {}},
        {R"({"seed":1.5})", false, {}},
        {R"({"seed":9223372036854775808})", false, {}},
        {R"({"seed":-9223372036854775809})", false, {}},
        {R"({"seed":18446744073709551616})", false, {}},
        {R"({"seed":9007199254740993.0})", false, {}},
        {R"({"style":"noir"})", false, {}},
        {R"({"camera":"crane","aspectRatio":"vertical9x16"})", false, {}},
        {R"({"mood":null,"style":null,"customPrompt":null,"seed":null})", true, defaults},
        {R"([])", false, {}},
    };
    for (const auto& c : cases) {
        // Each row, even one with a number too large for 64 bits, has to parse as JSON, so that a
        // refusal is known to come from fromJson and not from the parser.
        auto j = json::parse(c.json);
        ASSERT_TRUE(j) << c.json;
        if (c.ok) {
            EXPECT_EQ(VideoComposeOptions::fromJson(*j), c.expected) << c.json;
        } else {
            EXPECT_THROW(VideoComposeOptions::fromJson(*j), JsonDecodeError) << c.json;
        }
    }
}

// The stored text reads back to an equal value, seeds at the ends of 64 bits included.
TEST(MediaOptions, SeedsRoundTripThroughText) {
    // An absent seed and a seed of 0 are both in the list because they must stay distinct: the
    // first writes no key, the second writes one.
    for (std::optional<std::int64_t> seed :
         {std::optional<std::int64_t>{}, std::optional<std::int64_t>{0}, std::optional<std::int64_t>{-42},
          std::optional<std::int64_t>{INT64_MAX}, std::optional<std::int64_t>{INT64_MIN}}) {
        VideoComposeOptions o;
        o.style = VideoStyle::lowPoly;
        // The accented letter and the inner quotes make the text depend on correct encoding and
        // escaping, not only on the seed.
        o.customPrompt = "caf\u00e9 \"quoted\"";
        o.seed = seed;
        const std::string stored = json::dumpCompact(o.toJson());
        // The key is expected exactly when the optional holds a value; the comparison of two
        // booleans checks both directions at once.
        EXPECT_EQ(stored.find("\"seed\"") != std::string::npos, seed.has_value()) << stored;
        EXPECT_EQ(VideoComposeOptions::fromJson(*json::parse(stored)), o) << stored;
    }
}

// Stored name, display name, picker label and voice name are separate texts for the same case:
// threeD is stored as "threeD" but shown as "3D render". The custom style adds no prompt words of
// its own.
TEST(MediaOptions, Texts) {
    EXPECT_EQ(promptTokens(VideoStyle::custom), "");
    EXPECT_EQ(toString(VideoStyle::threeD), "threeD");
    EXPECT_EQ(displayName(VideoStyle::threeD), "3D render");
    EXPECT_EQ(displayName(NarrationLanguage::chinese), "Chinese");
    EXPECT_EQ(pickerLabel(AspectRatio::vertical9x16), "Vertical (9:16 / Shorts)");
    EXPECT_EQ(voiceName(AudioVoiceStyle::narrator), "fable");
    EXPECT_EQ(pickerLabel(AudioVoiceStyle::narrator), "Narrator (audiobook)");
}

#include "domain/entities/json_coding.h"

TEST(EnumCoding, JsonStringsAndDataCorruptedErrors) {
    EXPECT_EQ(json::dumpCompact(coding::enumValue(ExpansionLevel::intermediate)), R"("intermediate")");
    EXPECT_EQ(coding::decodeEnum<AIResponseStyle>(Json("explainSimply"), "style"),
              AIResponseStyle::explainSimply);
    for (const Json& bad : {Json("verbose"), Json(""), Json(" longDetailed"), Json(3), Json(nullptr)}) {
        // A plain EXPECT_THROW could not look at the message, which has to name the key so that
        // the bad field can be found. ADD_FAILURE is reached only if nothing was thrown.
        try {
            coding::decodeEnum<AIResponseStyle>(bad, "aiResponseStyle");
            ADD_FAILURE() << bad.dump();
        } catch (const JsonDecodeError& e) {
            EXPECT_NE(std::string(e.what()).find("aiResponseStyle"), std::string::npos) << e.what();
        }
    }
}
