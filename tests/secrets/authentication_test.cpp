/*
 * Exercises the owner check at three levels: the evaluator that asks for a password and passes it
 * to an injected check, the PAM conversation callback, and a complete PAM round trip in a child
 * process. ScriptedPrompt and the fixture's lambdas stand in for the dialog, the password check
 * and the user name, so the evaluator tests need no PAM setup. The conversation tests build their
 * pam_message arrays by hand. PamWrapper::attempt spawns a probe, because LD_PRELOAD only takes
 * effect when a process starts, and reads the verdict from its exit status.
 */
#include <gtest/gtest.h>

#include <security/pam_appl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "data/services/secrets/authentication_evaluator.h"
#include "data/services/secrets/keyring_module/pam_conversation.h"
#include "data/services/secrets/pam_password_check.h"
#include "support/temp_home.h"

extern char** environ;

namespace kelvra {
namespace {

// A prompt that answers from a script and remembers the reasons it was shown.
class ScriptedPrompt : public OwnerPasswordPrompt {
public:
    // Left at nullopt, this plays a user who cancels the prompt.
    std::optional<std::string> answer;
    std::vector<std::string> reasons;

    std::optional<std::string> askPassword(const std::string& reason) override {
        reasons.push_back(reason);
        return answer;
    }
};

// Members are initialised in declaration order, so prompt has to stay above evaluator, which
// receives it. The check lambda captures the fixture and logs each call in checks, which lets a
// test tell a refused password from one that was never checked.
struct EvaluatorFixture : ::testing::Test {
    std::shared_ptr<ScriptedPrompt> prompt = std::make_shared<ScriptedPrompt>();
    std::vector<std::pair<std::string, std::string>> checks;  // user, password
    std::shared_ptr<AuthenticationEvaluator> evaluator = std::make_shared<AuthenticationEvaluator>(
        prompt,
        [this](const std::string& user, std::string_view password) {
            // The password arrives as a view, so it is copied into an owned string that can be
            // inspected after the call.
            checks.emplace_back(user, std::string(password));
            return password == "right horse battery";
        },
        [] { return std::optional<std::string>("ada"); });
};

// The prompt is shown in all four cases, but a cancelled or empty answer is refused before the
// password check: checks stays at size 0. A wrong password is refused by the check itself, so its
// size is 1.
TEST_F(EvaluatorFixture, OwnerPolicyTable) {
    const struct {
        const char* name;
        std::optional<std::string> typed;
        bool expected;
        bool checked;
    } cases[] = {
        {"right password", "right horse battery", true, true},
        {"wrong password", "wrong", false, true},
        {"cancelled", std::nullopt, false, false},
        {"empty", "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so both logs are emptied for the counts below to describe a
        // single evaluation.
        checks.clear();
        prompt->reasons.clear();
        prompt->answer = c.typed;
        EXPECT_EQ(
            evaluator->evaluate(AuthenticationPolicy::deviceOwnerAuthentication, "Lock \u201CPhysics\u201D"),
            c.expected);
        EXPECT_EQ(prompt->reasons, std::vector<std::string>{"Lock \u201CPhysics\u201D"});
        EXPECT_EQ(checks.size(), c.checked ? 1u : 0u);
        if (c.checked) {
            EXPECT_EQ(checks[0].first, "ada");
        }
    }
}

// The scripted answer would pass the owner policy, so false here comes from the biometric policy
// itself, and the empty reasons show that no prompt was tried.
TEST_F(EvaluatorFixture, BiometricsCannotBeEvaluatedAndShowNothing) {
    prompt->answer = "right horse battery";
    EXPECT_FALSE(
        evaluator->evaluate(AuthenticationPolicy::deviceOwnerAuthenticationWithBiometrics, "Unlock?"));
    EXPECT_TRUE(prompt->reasons.empty());
}

TEST_F(EvaluatorFixture, DefaultCheckSkipsToThePasswordWithTheSameReason) {
    prompt->answer = "right horse battery";
    PolicyDeviceOwnerAuthenticator check(evaluator);
    EXPECT_TRUE(check.authenticate("Remove the lock from \u201CPhysics\u201D"));
    EXPECT_EQ(prompt->reasons, std::vector<std::string>{"Remove the lock from \u201CPhysics\u201D"})
        << "one prompt: biometrics answered false without showing anything";
    // Cancelling the password leaves no further way to pass, so the whole authentication is false.
    prompt->answer = std::nullopt;
    EXPECT_FALSE(check.authenticate("Unlock \u201CPhysics\u201D?"));
}

TEST(AuthenticationEvaluator, UnavailableUserOrPromptOrThrowingCheckAnswerFalse) {
    auto prompt = std::make_shared<ScriptedPrompt>();
    prompt->answer = "pw";
    // The check accepts everything here and in the next evaluator, so false can only come from the
    // absent user name or the null prompt.
    AuthenticationEvaluator noUser(
        prompt, [](auto&&, auto&&) { return true; }, [] { return std::nullopt; });
    EXPECT_FALSE(noUser.evaluate(AuthenticationPolicy::deviceOwnerAuthentication, "r"));
    EXPECT_TRUE(prompt->reasons.empty()) << "nothing is shown when the policy cannot be evaluated";

    AuthenticationEvaluator noPrompt(
        nullptr, [](auto&&, auto&&) { return true; }, [] { return "ada"; });
    EXPECT_FALSE(noPrompt.evaluate(AuthenticationPolicy::deviceOwnerAuthentication, "r"));

    // An exception from the check must come out as a plain false and not reach the caller.
    AuthenticationEvaluator throwing(
        prompt, [](auto&&, auto&&) -> bool { throw std::runtime_error("pam broke"); }, [] { return "ada"; });
    EXPECT_FALSE(throwing.evaluate(AuthenticationPolicy::deviceOwnerAuthentication, "r"));
}

// The conversation, driven with made-up PAM prompts.
struct Conversation {
    std::vector<pam_message> messages;
    pam_response* responses = nullptr;

    // Passes an array of pointers to messages, the form the conversation callback takes. The
    // pointer array is needed only during the call, while responses is kept for the assertions and
    // the destructor.
    int run(pam::ConversationData& data) {
        std::vector<const pam_message*> ptrs;
        for (auto& m : messages) ptrs.push_back(&m);
        return pam::conversation(static_cast<int>(ptrs.size()), ptrs.data(), &responses, &data);
    }
    // The caller of a PAM conversation owns the reply: each resp text and the array itself come
    // from malloc and are released with free. A refused conversation leaves responses null, so
    // there is nothing to release.
    ~Conversation() {
        if (!responses) return;
        for (std::size_t i = 0; i < messages.size(); ++i) std::free(responses[i].resp);
        std::free(responses);
    }
};

// The reply array has one entry per message, in the same order, and only the echo-off entry
// carries text. The ConversationData remembers that the password was given, so reusing data in a
// second conversation is refused.
TEST(PamConversation, AnswersThePasswordPromptOnceAndNothingElse) {
    pam::ConversationData data{"s3cret", false};
    Conversation c;
    c.messages = {{PAM_TEXT_INFO, "Welcome"}, {PAM_PROMPT_ECHO_OFF, "Password: "}, {PAM_ERROR_MSG, "note"}};
    ASSERT_EQ(c.run(data), PAM_SUCCESS);
    EXPECT_EQ(c.responses[0].resp, nullptr);
    ASSERT_NE(c.responses[1].resp, nullptr);
    EXPECT_STREQ(c.responses[1].resp, "s3cret");
    EXPECT_EQ(c.responses[2].resp, nullptr);

    Conversation again;
    again.messages = {{PAM_PROMPT_ECHO_OFF, "Password: "}};
    EXPECT_EQ(again.run(data), PAM_CONV_ERR) << "a second password prompt is refused";
    EXPECT_EQ(again.responses, nullptr);

    // A new ConversationData is needed, since the first one has already given its password and
    // would be refused for that reason alone.
    pam::ConversationData fresh{"s3cret", false};
    Conversation odd;
    // The valid password prompt comes first, so the unknown style 12345 is met after an answer was
    // due. The whole conversation still fails and hands out no partial reply.
    odd.messages = {{PAM_PROMPT_ECHO_OFF, "Password: "}, {12345, "?"}};
    EXPECT_EQ(odd.run(fresh), PAM_CONV_ERR);
    EXPECT_EQ(odd.responses, nullptr);
}

// Runs the probe program under pam_wrapper with a pam_matrix password file.
class PamWrapper : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so attempt is not reached
    // without the wrapper library and the matrix module.
    void SetUp() override {
        if (std::string(KELVRA_PAM_WRAPPER_LIBRARY).empty() || std::string(KELVRA_PAM_MATRIX_MODULE).empty())
            GTEST_SKIP() << "pam_wrapper is not installed";
#if defined(__SANITIZE_ADDRESS__)
        // pam_wrapper loads libpam with RTLD_DEEPBIND, which the AddressSanitizer runtime refuses.
        GTEST_SKIP() << "pam_wrapper cannot run under AddressSanitizer";
#endif
        std::filesystem::create_directories(dir.path() / "services");
        // Each line of the password file reads user:password:service, so this entry is valid only
        // for the service kelvra-test.
        std::ofstream(dir / "passdb") << "ada:right horse battery:kelvra-test\n";
        std::ofstream(dir.path() / "services" / "kelvra-test")
            << "auth required " << KELVRA_PAM_MATRIX_MODULE << " passdb=" << (dir / "passdb").string()
            << "\n";
    }

    // The probe's exit status for one attempt.
    // `module` is the keyring module the probe opens; empty for the one beside it.
    int attempt(const std::string& user, const std::string& password,
                const std::string& service = "kelvra-test", const std::string& module = "") {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string("LD_PRELOAD=") + KELVRA_PAM_WRAPPER_LIBRARY);
        env.push_back("PAM_WRAPPER=1");
        env.push_back("PAM_WRAPPER_SERVICE_DIR=" + (dir.path() / "services").string());
        // The pointers are taken once env is complete, because a later push_back could move the
        // strings and leave them dangling. The array ends in a null pointer, as posix_spawn
        // requires.
        std::vector<char*> envp;
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);

        int in[2];
        if (::pipe(in) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        // The child must not keep the write end open, or its standard input would not reach end of
        // file once the parent closes its own copy.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        std::string probe = KELVRA_PAM_PROBE;
        std::vector<char*> argv{probe.data(), const_cast<char*>(service.c_str()),
                                const_cast<char*>(user.c_str())};
        if (!module.empty()) argv.push_back(const_cast<char*>(module.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        int rc = ::posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        if (rc != 0) {
            ::close(in[1]);
            return -1;
        }
        // The password goes out without a newline; closing the pipe afterwards marks its end. Both
        // happen before waitpid, since a probe still waiting for input would not exit.
        [[maybe_unused]] auto written = ::write(in[1], password.data(), password.size());
        ::close(in[1]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A probe ended by a signal gives -1, which differs from both 0 for accepted and 1 for
        // refused.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    test::TempDir dir;
};

// Status 1 is demanded exactly, so a failed spawn or a crashed probe, which give -1, cannot pass
// for a refusal.
TEST_F(PamWrapper, RightPasswordPassesOthersFail) {
    EXPECT_EQ(attempt("ada", "right horse battery"), 0);
    EXPECT_EQ(attempt("ada", "wrong"), 1);
    EXPECT_EQ(attempt("ada", ""), 1);
    EXPECT_EQ(attempt("ada", "right horse battery!"), 1);
    EXPECT_EQ(attempt("bob", "right horse battery"), 1);
    EXPECT_EQ(attempt("ada", "right horse battery", "no-such-service"), 1);
    EXPECT_EQ(attempt("ada", "right horse battery", "kelvra-test",
                      (dir / "nowhere" / "kelvra-keyring.so").string()),
              1)
        << "without the keyring module the right password fails too";
}

// A new object is built after each change of the variable, so the test does not depend on when the
// variable is read. The final unsetenv keeps the setting from leaking into later tests of the
// process.
TEST(PamPasswordCheck, ServiceIsLoginUnlessConfigured) {
    ::unsetenv("KELVRA_PAM_SERVICE");
    EXPECT_EQ(PamPasswordCheck().service(), "login");
    ::setenv("KELVRA_PAM_SERVICE", "kelvra", 1);
    EXPECT_EQ(PamPasswordCheck().service(), "kelvra");
    ::unsetenv("KELVRA_PAM_SERVICE");
    EXPECT_TRUE(PamPasswordCheck::currentUserName().has_value());
}

}  // namespace
}  // namespace kelvra
