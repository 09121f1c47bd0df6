/*
 * Exercises poster generation from end to end against a test HTTP server: the provider asks for
 * the model list, picks image models from it, requests an image from at most two of them and
 * returns the bytes, or throws one error that joins the notes of the failed tries. The tests set
 * the answers of the list and generation routes, then rebuild the sequence of tries from the
 * server's log. That log grows through a whole test, so tests with several rounds must allow for
 * earlier entries. The model rules and the prompt text are checked at the end without a server.
 */
#include "data/media_providers/poster_image_provider.h"

#include <gtest/gtest.h>

#include <mutex>

#include "domain/prompts/prompt_builder.h"
#include "shared/base64.h"
#include "shared/json_read.h"
#include "support/provider_fixture.h"

namespace kelvra::test {
namespace {

// Closes the combined failure text whatever the tries reported; the refusal for a missing key does
// not carry it.
constexpr const char* kSettingsHint =
    "Check that this OpenAI key has an image model available (Settings → AI Provider).";

// Adds the two API routes, builders for their answers and counters over the request log to the
// shared fixture.
class PosterImageProviderTest : public MediaProviderTest {
protected:
    PosterImageProvider provider(PosterImageLimits limits = {}) const {
        return PosterImageProvider(endpoint(), limits);
    }

    // The model list answered with `status` and `body`.
    void answerModels(int status, std::string body) {
        server.route("GET", "/v1/models", [=](HttpExchange& ex) { ex.respond(status, body); });
    }
    static std::string modelList(const std::vector<std::string>& ids) {
        // Starts as an explicit array so that an empty `ids` gives "data": [] and not null.
        Json data = Json::array();
        for (const auto& id : ids) data.push_back(Json{{"id", id}, {"object", "model"}});
        return json::dumpCompact(Json{{"object", "list"}, {"data", data}});
    }
    // Every generation answered with `status` and `body`.
    void answerGenerations(int status, std::string body) {
        server.route("POST", "/v1/images/generations", [=](HttpExchange& ex) { ex.respond(status, body); });
    }
    // Wraps `first` as the only entry of "data", so a test spells out just the image fields it is
    // about.
    static std::string imageAnswer(Json first) {
        return json::dumpCompact(Json{{"created", 1}, {"data", Json::array({std::move(first)})}});
    }

    // The model and size of every generation sent, in order.
    std::vector<std::pair<std::string, std::string>> tries() const {
        std::vector<std::pair<std::string, std::string>> out;
        // Keeps only generation requests, since the log also holds the list requests and image
        // downloads.
        for (const auto& r : server.log())
            if (r.target == "/v1/images/generations") {
                const Json body = *json::parse(r.body);
                out.emplace_back(body.at("model").get<std::string>(), body.at("size").get<std::string>());
            }
        return out;
    }
    std::size_t requestsTo(const std::string& target) const {
        std::size_t n = 0;
        // Adds the comparison as 0 or 1; the target must match in full, not by prefix.
        for (const auto& r : server.log()) n += r.target == target;
        return n;
    }
};

using Tries = std::vector<std::pair<std::string, std::string>>;

TEST_F(PosterImageProviderTest, GptImageModelsGoFirstAndAtMostTwoAreTried) {
    // Filtering drops gpt-4o and whisper-1, and gpt-image-1 moves ahead of dall-e-3 and dall-e-2.
    // The limit of two then leaves dall-e-2 untried, though both tries fail.
    answerModels(200, modelList({"gpt-4o", "dall-e-3", "dall-e-2", "gpt-image-1", "whisper-1"}));
    answerGenerations(500, "boom");
    server.start();
    EXPECT_EQ(providerErrorOf([&] { provider().generate("poster", keys); }),
              std::string("Poster generation failed — gpt-image-1: Images (gpt-image-1) failed: 500 boom | "
                          "dall-e-3: Images (dall-e-3) failed: 500 boom. ") +
                  kSettingsHint);
    EXPECT_EQ(tries(), (Tries{{"gpt-image-1", "1536x1024"}, {"dall-e-3", "1792x1024"}}));

    // Discovery comes first in the log, so entry 0 is the list request and entry 1 the first
    // generation.
    const LoggedRequest list = server.logEntry(0);
    EXPECT_EQ(list.target, "/v1/models");
    EXPECT_EQ(list.header("Authorization"), std::string("Bearer ") + kTestKey);
    const LoggedRequest generation = server.logEntry(1);
    EXPECT_EQ(generation.header("Content-Type"), "application/json");
    // An exact match: no other field, such as a response format, may be sent to gpt-image-1.
    EXPECT_EQ(*json::parse(generation.body),
              (Json{{"model", "gpt-image-1"}, {"prompt", "poster"}, {"size", "1536x1024"}, {"n", 1}}));
}

TEST_F(PosterImageProviderTest, ASingleOtherModelIsTriedOnceAtTheSquareSize) {
    answerModels(200, modelList({"dall-e-2"}));
    answerGenerations(200, imageAnswer({{"b64_json", base64::encode("PNG-bytes")}}));
    server.start();
    // Returns the decoded bytes, not the base64 text, and a success ends the tries.
    EXPECT_EQ(provider().generate("poster", keys), "PNG-bytes");
    EXPECT_EQ(tries(), (Tries{{"dall-e-2", "1024x1024"}}));
}

// Nothing usable from discovery: the note comes first and only gpt-image-1 is tried.
TEST_F(PosterImageProviderTest, AFailedDiscoveryProbesGptImageOneOnly) {
    answerGenerations(400, "no access");
    server.start();
    // The rows "not 200" and "not an array of objects" both hold a usable dall-e-3. It must still
    // be ignored: only status 200 counts, and one entry that is no object voids the whole list.
    const struct {
        const char* name;
        int status;
        std::string body;
    } rows[] = {
        {"empty list", 200, modelList({})},
        {"no image model", 200, modelList({"gpt-4o", "o3-mini"})},
        {"refused", 401, R"({"error":"bad key"})"},
        {"not 200", 203, modelList({"dall-e-3"})},
        {"not an array of objects", 200, R"({"data":[{"id":"dall-e-3"},"gpt-image-1"]})"},
        {"not json", 200, "<html>"},
    };
    // One text for all rows: the cause of the failed discovery is not told apart in the message.
    const std::string expected =
        std::string("Poster generation failed — ") + std::string(PosterImageProvider::kDiscoveryNote) +
        " | gpt-image-1: Images (gpt-image-1) failed: 400 no access. " + kSettingsHint;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        answerModels(row.status, row.body);
        // Taken before the call, because the log still holds the tries of earlier rows; only what
        // lies past this mark belongs to this row.
        const std::size_t before = tries().size();
        EXPECT_EQ(providerErrorOf([&] { provider().generate("poster", keys); }), expected);
        const Tries all = tries();
        EXPECT_EQ(Tries(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
                  (Tries{{"gpt-image-1", "1536x1024"}}));
    }

    // A list that does not come in time counts as nothing.
    server.route("GET", "/v1/models",
                 [](HttpExchange& ex) { ex.waitForClientGone(std::chrono::seconds(20)); });
    // The 200 ms list limit runs out long before the 20 seconds the handler may wait, and
    // generation still goes ahead with gpt-image-1.
    EXPECT_EQ(providerErrorOf(
                  [&] { provider({.listTimeout = std::chrono::milliseconds(200)}).generate("p", keys); }),
              expected);
}

TEST_F(PosterImageProviderTest, AnInlineImageWinsAndAnAddressIsFetchedWithoutTheKey) {
    answerModels(200, modelList({"gpt-image-1"}));
    server.route("GET", "/files/poster.png", [](HttpExchange& ex) { ex.respond(200, "FETCHED-PNG"); });
    server.route("GET", "/files/moved", [](HttpExchange& ex) {
        ex.respond(302, "", {{"Location", "/files/poster.png"}});
    });
    server.start();
    const std::string address = server.baseUrl() + "/files/poster.png";

    // Both forms are present and the inline one is valid, so the address must not be requested at
    // all.
    answerGenerations(200, imageAnswer({{"b64_json", base64::encode("INLINE")}, {"url", address}}));
    EXPECT_EQ(provider().generate("poster", keys), "INLINE");
    EXPECT_EQ(requestsTo("/files/poster.png"), 0u);

    // The inline data does not decode, so the provider turns to the address, which redirects once
    // before it reaches the image.
    answerGenerations(200,
                      imageAnswer({{"b64_json", "not base64!"}, {"url", server.baseUrl() + "/files/moved"}}));
    EXPECT_EQ(provider().generate("poster", keys), "FETCHED-PNG");
    ASSERT_EQ(requestsTo("/files/poster.png"), 1u);
    // Covers both hops, /files/moved and /files/poster.png: the key belongs to the API requests
    // and must not travel with a download, redirected or not.
    for (const auto& r : server.log())
        if (r.target.rfind("/files/", 0) == 0) {
            EXPECT_EQ(r.header("Authorization"), std::nullopt) << r.target;
        }
}

TEST_F(PosterImageProviderTest, AnAnswerWithoutAUsableImageFailsThatTry) {
    answerModels(200, modelList({"gpt-image-1"}));
    // The 404 has a body on purpose: bytes alone are not enough, the status must also be a
    // success.
    server.route("GET", "/files/missing.png",
                 [](HttpExchange& ex) { ex.respond(404, "PNG-looking error page"); });
    server.route("GET", "/files/empty.png", [](HttpExchange& ex) { ex.respond(200, ""); });
    server.start();
    const std::string noImage =
        std::string(
            "Poster generation failed — gpt-image-1: Images (gpt-image-1): no image in "
            "response. ") +
        kSettingsHint;
    const std::string body = "{\"data\":[]}";
    // In the first row only the line break spoils the base64; the decoder must refuse the whole
    // value rather than skip the break. The file and ftp rows show that an address with such a
    // scheme counts as no image.
    const std::vector<std::pair<const char*, std::string>> rows = {
        {"invalid base64, no address", imageAnswer({{"b64_json", "QUJD\nRA=="}})},
        {"empty base64", imageAnswer({{"b64_json", ""}})},
        {"empty data", body},
        {"data not objects", R"({"data":["https://example.invalid/a.png"]})"},
        {"file address", imageAnswer({{"url", "file:///etc/passwd"}})},
        {"ftp address", imageAnswer({{"url", "ftp://127.0.0.1/poster.png"}})},
        {"address answering 404", imageAnswer({{"url", server.baseUrl() + "/files/missing.png"}})},
        {"address answering nothing", imageAnswer({{"url", server.baseUrl() + "/files/empty.png"}})},
    };
    for (const auto& [name, answer] : rows) {
        SCOPED_TRACE(name);
        answerGenerations(200, answer);
        // Every row ends in the same note, so the text does not say whether the data, the address
        // or the download was at fault.
        EXPECT_EQ(providerErrorOf([&] { provider().generate("poster", keys); }), noImage);
    }
    for (const auto& r : server.log())
        EXPECT_TRUE(r.target.rfind("/v1/", 0) == 0 || r.target.rfind("/files/", 0) == 0) << r.target;
}

// Each note quotes at most 150 characters of its failure, on one line; a failure body never
// carries the key.
TEST_F(PosterImageProviderTest, NotesAreCutAndScrubbed) {
    answerModels(200, modelList({"gpt-image-1", "dall-e-3"}));
    // Answers by the model in the request, so the two tries of one generate() fail with different
    // bodies.
    server.route("POST", "/v1/images/generations", [](HttpExchange& ex) {
        const Json body = *json::parse(ex.request().body);
        if (body.at("model") == "gpt-image-1")
            ex.respond(500, std::string(kTestKey) + "\n\n" + std::string(400, 'z'));
        else
            ex.respond(400, std::string(400, 'y'));
    });
    server.start();
    const std::string text = providerErrorOf([&] { provider().generate("poster", keys); });
    EXPECT_EQ(text.find(kTestKey), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    // "Images (dall-e-3) failed: 400 " takes 30 of the 150 characters, which leaves 120 y's. The
    // leading "dall-e-3: " is not counted, and no ellipsis marks the cut.
    const std::string second =
        "dall-e-3: " + std::string("Images (dall-e-3) failed: 400 ") + std::string(150 - 30, 'y');
    EXPECT_NE(text.find(" | " + second + ". Check"), std::string::npos) << text;
}

TEST_F(PosterImageProviderTest, WithoutAKeyNothingIsSent) {
    answerModels(200, modelList({"gpt-image-1"}));
    server.start();
    const std::string noKey =
        "No API key for OpenAI Images. Get one at https://platform.openai.com/api-keys.";
    // An empty key and a deleted one give the same refusal, without the discovery note or the
    // settings hint.
    keys.saveAPIKey("", "openai");
    EXPECT_EQ(providerErrorOf([&] { provider().generate("poster", keys); }), noKey);
    keys.deleteAPIKey("openai");
    EXPECT_EQ(providerErrorOf([&] { provider().generate("poster", keys); }), noKey);
    // Not even the model list is requested, so the key check has to come before discovery.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST(PosterImageProviderPureTest, ThePromptAndTheModelRules) {
    // Empty arguments stay in the text as an empty quoted subject and a bare "Context: ."; the
    // sentence is not dropped.
    const std::string prompt = PromptBuilder::coursePosterPrompt("", "", "cinematic");
    EXPECT_NE(prompt.find("Style accents: cinematic. Subject: \"\". Context: . Landscape 16:9 composition"),
              std::string::npos)
        << prompt;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(prompt.rfind("A YouTube-thumbnail-style online-course cover poster", 0), 0u);
    EXPECT_TRUE(prompt.ends_with("Rembrandt-like, or boring corporate."));

    // "DALL-E-3" shows the difference between the two rules: it is recognised as an image model
    // whatever its case, but the wide size needs the lower-case id, so it gets the square one.
    const struct {
        const char* id;
        bool image;
        const char* size;
    } rows[] = {
        {"gpt-image-1", true, "1536x1024"},
        {"dall-e-3", true, "1792x1024"},
        {"DALL-E-3", true, "1024x1024"},
        {"Stable-Diffusion-XL", true, "1024x1024"},
        {"black-forest/FLUX.1", true, "1024x1024"},
        {"nano-banana", true, "1024x1024"},
        {"gpt-4o", false, "1024x1024"},
        {"whisper-1", false, "1024x1024"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PosterImageProvider::isImageModel(row.id), row.image) << row.id;
        EXPECT_EQ(PosterImageProvider::size(row.id), row.size) << row.id;
    }
    // Moves the gpt-image ids to the front and otherwise keeps the given order: the mini stays
    // before gpt-image-1 and dall-e-3 before dall-e-2. All four come back, so the limit of two is
    // applied elsewhere.
    EXPECT_EQ(PosterImageProvider::preferred({"dall-e-3", "gpt-image-1-mini", "dall-e-2", "gpt-image-1"}),
              (std::vector<std::string>{"gpt-image-1-mini", "gpt-image-1", "dall-e-3", "dall-e-2"}));
}

}  // namespace
}  // namespace kelvra::test
