// From exec to the first painted board as a user sees it, each start a process of its own on the X
// server DISPLAY names (without one the benchmark is skipped; run-on-desktop starts a server, a
// session bus and a keyring): the application itself over a library of one 2,000-concept board,
// with an OpenAI key and a signed-in account in the keyring whose session is restored against a
// backend on this computer, beside a plain Qt window holding about the same widgets, started in
// turn. A start ends when the X server has drawn the root card (or the plain window's card in its
// place) as it looks once the window has settled: the card's rectangle is read back after each
// drawing the server reports. The time is the application's; the counters give the plain
// window's time ("plain_window_ms") and the ratio of the two, how long after the first paint that
// covered the whole window the board came ("after_window_paint_ms", 0 when it was in that paint),
// and the processor time each process had used by then, all threads and the main thread alone.
// Each runs quiet, and loaded: a busy loop on every core.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/services/secrets/keychain_manager.h"
#include "data/services/secrets/module_keyring.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "data/services/secrets/user_defaults_user_profile_store.h"
#include "domain/entities/account.h"
#include "domain/entities/knowledge_graph_info.h"
#include "screen_watch.h"
#include "shared/app_folders.h"
#include "shared/json_read.h"
#include "shared/task.h"
#include "start_home.h"
#include "support/bench_store.h"
#include "support/fake_backend_server.h"

namespace kelvra {
namespace {

namespace fs = std::filesystem;
using bench::ScreenRect;
using bench::ScreenWatch;
using Clock = ScreenWatch::Clock;

// Where both programs' windows are (no window manager: a window goes where it asks to be).
constexpr ScreenRect kWindow{0, 0, 1280, 800};
constexpr auto kStartLimit = std::chrono::seconds(30);
// How long a window is left to settle before what it shows is taken as its settled look.
constexpr auto kSettleTime = std::chrono::seconds(4);

constexpr const char* kEmail = "ada@example.org";

// Several words a title, a few sentences of varied prose an explanation, as a library grown by
// hand holds them.
void decorate(NodeInfo& node, int i) {
    static const char* const words[] = {"Light",    "reactions", "of",       "cellular",  "energy",
                                        "transfer", "in",        "plant",    "membranes", "and",
                                        "their",    "role",      "during",   "carbon",    "fixation",
                                        "under",    "varying",   "climates", "signals",   "proteins"};
    constexpr int count = sizeof words / sizeof *words;
    std::string title;
    const int length = 2 + i % 4;
    for (int w = 0; w < length; ++w) {
        if (w) title += ' ';
        title += words[(i * 7 + w * 3) % count];
    }
    node.title = title;
    std::string prose;
    for (int s = 0; s < 4 + i % 3; ++s) {
        prose += "The ";
        prose += words[(i + s * 5) % count];
        prose += " step links ";
        prose += words[(i * 3 + s) % count];
        prose += " with ";
        prose += words[(i + s * 11) % count];
        prose +=
            s % 2 ? ", which the next section explains with an example. " : " as observed in the field. ";
    }
    node.content = prose;
}

struct Program {
    std::string path;
    ScreenRect probe;  // inside the root card: its symbol and title
};

// The application: the one built beside the benchmark, or the one KELVRA_BENCH_APPLICATION names
// (another build to compare with, its modules beside it).
const Program& application() {
    static const Program program{[] {
                                     const char* other = std::getenv("KELVRA_BENCH_APPLICATION");
                                     return std::string(other && *other ? other : KELVRA_BENCH_APP);
                                 }(),
                                 {690, 245, 150, 40}};
    return program;
}
const Program& plainWindow() {
    static const Program program{KELVRA_BENCH_PLAIN_WINDOW_PROGRAM, {680, 262, 150, 40}};
    return program;
}

// The private home as a user's desktop has it: the store with one 2,000-concept board open as the
// active tab, the tour done, an OpenAI key and a signed-in account whose tokens are in the keyring
// and whose backend answers on this computer.
struct Desktop {
    std::unique_ptr<test::FakeBackendServer> backend;
    fs::path store;
    std::vector<std::string> environment;  // the programs' environment
    std::vector<char*> envp;
};

Desktop& desktop() {
    static Desktop d = [] {
        Desktop made;
        bench::privateHome();
        made.store = PersistenceController::storeLocation(false);
        {
            auto store = std::make_shared<PersistenceController>(made.store);
            SqliteGraphRepository graphs(store);
            SqliteNodeRepository nodes(store);
            auto board = bench::makeBushyBoard(0, SystemTimeSource::shared().now(), decorate);
            const auto info = KnowledgeGraphInfo::makeNew(board.front().id, board.front().title,
                                                          SystemTimeSource::shared().now());
            graphs.createGraph(info);
            nodes.bulkCreateNodes(board);
            UserDefaultsPreferenceStore preferences;
            const std::string id = info.id.toString();
            preferences.setString("workspace.openBoardIds", "[\"" + id + "\"]");
            preferences.setString("workspace.activeBoardId", id);
            preferences.setString("onboarding.tipIndex", "12");
            preferences.setString("onboarding.dismissed", "1");
        }

        made.backend = std::make_unique<test::FakeBackendServer>();
        test::FakeAccount ada;
        ada.email = kEmail;
        ada.password = "password";
        made.backend->addAccount(ada);
        auto defaults = UserDefaults::standard();
        defaults.setValue(
            "sv.accounts.manifest",
            Json(encodeAccountManifest({{kEmail, "Ada", "Lovelace", SystemTimeSource::shared().now()}})));
        defaults.setValue("sv.accounts.activeEmail", Json(kEmail));
        UserDefaultsUserProfileStore(defaults).saveProfile(
            {Uuid::random(), "Ada", "Lovelace", kEmail, true, SystemTimeSource::shared().now()});
        // The keyring is reached through the application's own module.
        auto module = std::make_shared<keyring::KeyringModuleLoader>(
            fs::path(application().path).parent_path() / "kelvra-keyring.so");
        const auto tokens = made.backend->issueTokens(kEmail);
        auto signIn = KeychainManager::secretService(KeychainManager::kAuthService, module);
        signIn->saveAPIKey(tokens.access, std::string("sv.auth.") + kEmail + ".access");
        signIn->saveAPIKey(tokens.refresh, std::string("sv.auth.") + kEmail + ".refresh");
        KeychainManager::secretService(KeychainManager::kAPIKeysService, module)
            ->saveAPIKey("sk-bench-0123456789abcdef", "openai");

        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) && std::strncmp(*e, "KELVRA_BACKEND_URL=", 19))
                made.environment.emplace_back(*e);
        }
        made.environment.emplace_back("QT_QPA_PLATFORM=xcb");
        made.environment.emplace_back("KELVRA_BACKEND_URL=" + made.backend->baseUrl());
        for (auto& entry : made.environment) made.envp.push_back(entry.data());
        made.envp.push_back(nullptr);
        return made;
    }();
    return d;
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Before each start: the store as the application's quit leaves it (the killed start left its
// write-ahead log, as a crash does; opening and closing the store folds it in, as quitting does),
// and the screen back to the empty root window.
void prepare(ScreenWatch& watch, const Program& program, const std::vector<std::uint8_t>& settled) {
    if (&program == &application()) auto closed = std::make_shared<PersistenceController>(desktop().store);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline && watch.read(program.probe) == settled)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    watch.discard();
}

// What the window shows once settled, in the probe's rectangle.
const std::vector<std::uint8_t>& settledLook(ScreenWatch& watch, const Program& program) {
    static std::map<const Program*, std::vector<std::uint8_t>> looks;
    auto found = looks.find(&program);
    if (found != looks.end()) return found->second;
    prepare(watch, program, {});
    const pid_t pid = bench::spawn(program.path, {}, desktop().envp.data());
    watch.watch(Clock::now() + kSettleTime, [](const ScreenWatch::Drawn&) { return false; });
    auto look = watch.read(program.probe);
    stop(pid);
    return looks[&program] = std::move(look);
}

struct Start {
    double toBoardMs = 0;
    std::optional<double> afterWindowPaintMs;
    double cpuMs = 0;            // every thread of the process, until the board showed
    double mainThreadCpuMs = 0;  // its main thread alone
};

// The processor time of each of the process's threads so far (the threads that ended are missed):
// all of them, and the main thread's.
std::pair<double, double> processorTime(pid_t pid) {
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    double all = 0, main = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream stat(task.path() / "schedstat");
        double ns = 0;
        if (!(stat >> ns)) continue;
        all += ns / 1e6;
        if (task.path().filename() == std::to_string(pid)) main = ns / 1e6;
    }
    return {all, main};
}

std::optional<Start> startOnce(ScreenWatch& watch, const Program& program,
                               const std::vector<std::uint8_t>& settled) {
    prepare(watch, program, settled);
    const auto exec = Clock::now();
    const pid_t pid = bench::spawn(program.path, {}, desktop().envp.data());
    if (pid < 0) return std::nullopt;
    // The window's area in cells of 16 points, each marked once drawn over.
    constexpr int kCell = 16;
    const int columns = kWindow.width / kCell, rows = kWindow.height / kCell;
    std::vector<char> covered(static_cast<std::size_t>(columns * rows), 0);
    int uncovered = columns * rows;
    std::optional<Clock::time_point> windowPainted;
    std::optional<Clock::time_point> boardPainted;
    watch.watch(exec + kStartLimit, [&](const ScreenWatch::Drawn& drawn) {
        for (const ScreenRect& r : drawn.rects) {
            for (int row = std::max(0, r.y / kCell); row < std::min(rows, (r.y + r.height) / kCell); ++row) {
                for (int column = std::max(0, r.x / kCell);
                     column < std::min(columns, (r.x + r.width) / kCell); ++column) {
                    char& cell = covered[static_cast<std::size_t>(row * columns + column)];
                    if (!cell) {
                        cell = 1;
                        --uncovered;
                    }
                }
            }
        }
        if (!windowPainted && uncovered == 0) windowPainted = drawn.at;
        if (watch.read(program.probe) != settled) return false;
        boardPainted = drawn.at;
        return true;
    });
    const auto [cpu, mainCpu] = processorTime(pid);
    stop(pid);
    if (!boardPainted) return std::nullopt;
    Start start;
    start.toBoardMs = std::chrono::duration<double, std::milli>(*boardPainted - exec).count();
    start.cpuMs = cpu;
    start.mainThreadCpuMs = mainCpu;
    if (windowPainted)
        start.afterWindowPaintMs =
            std::chrono::duration<double, std::milli>(*boardPainted - *windowPainted).count();
    return start;
}

// A busy loop on every core, in processes of its own, while it lives.
class Load {
public:
    explicit Load(bool on) {
        if (!on) return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) workers_.push_back(pid);
        }
    }
    ~Load() {
        for (pid_t pid : workers_) stop(pid);
    }

private:
    std::vector<pid_t> workers_;
};

// Each iteration starts the plain window, then the application; the benchmark's time is the
// application's, the plain window's and the ratio of the two are counters.
void BM_DesktopExecToPaintedBoard(benchmark::State& state) {
    std::string why;
    auto watch = ScreenWatch::open(why);
    if (!watch) {
        state.SkipWithError(why.c_str());
        return;
    }
    desktop();
    const auto& appLook = settledLook(*watch, application());
    const auto& plainLook = settledLook(*watch, plainWindow());
    const Load load(state.range(0) != 0);
    double app = 0, plain = 0, afterWindowPaint = 0;
    double appCpu = 0, appMainCpu = 0, plainCpu = 0, plainMainCpu = 0;
    int withWindowPaint = 0;
    for (auto _ : state) {
        const auto plainStart = startOnce(*watch, plainWindow(), plainLook);
        const auto appStart = startOnce(*watch, application(), appLook);
        if (!plainStart || !appStart) {
            state.SkipWithError("a window never showed its settled look");
            return;
        }
        state.SetIterationTime(appStart->toBoardMs / 1000.0);
        app += appStart->toBoardMs;
        plain += plainStart->toBoardMs;
        appCpu += appStart->cpuMs;
        appMainCpu += appStart->mainThreadCpuMs;
        plainCpu += plainStart->cpuMs;
        plainMainCpu += plainStart->mainThreadCpuMs;
        if (appStart->afterWindowPaintMs) {
            afterWindowPaint += *appStart->afterWindowPaintMs;
            ++withWindowPaint;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_window_ms"] = plain / n;
    state.counters["ratio_to_plain"] = app / plain;
    state.counters["cpu_ms"] = appCpu / n;
    state.counters["main_thread_cpu_ms"] = appMainCpu / n;
    state.counters["plain_cpu_ms"] = plainCpu / n;
    state.counters["plain_main_thread_cpu_ms"] = plainMainCpu / n;
    if (withWindowPaint) state.counters["after_window_paint_ms"] = afterWindowPaint / withWindowPaint;
}
BENCHMARK(BM_DesktopExecToPaintedBoard)
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15)
    ->Repetitions(3);

}  // namespace
}  // namespace kelvra
