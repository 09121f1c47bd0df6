#pragma once

// What the start benchmarks share: the run's private home, inherited by every program they start
// so nothing of the user's is read or written, and starting a program.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace kelvra::bench {

// A home of the run's own (with its own runtime folder), removed at exit. Programs are started
// offscreen unless QT_QPA_PLATFORM names another platform.
inline const std::filesystem::path& privateHome() {
    namespace fs = std::filesystem;
    static const fs::path home = [] {
        auto dir = fs::temp_directory_path() / ("kelvra-bench-start-home-" + std::to_string(::getpid()));
        for (const char* sub : {"data", "config", "cache", "run"}) fs::create_directories(dir / sub);
        fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("HOME", dir.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static fs::path removedAtExit = dir;
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removedAtExit, ignored);
        });
        return dir;
    }();
    return home;
}

// Starts `program` with `arguments` and the environment `environment` (none: this process's),
// what it prints going nowhere; its process id, or -1.
inline pid_t spawn(const std::string& program, std::vector<std::string> arguments,
                   char* const* environment = nullptr) {
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(),
                                      environment ? environment : environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

}  // namespace kelvra::bench
