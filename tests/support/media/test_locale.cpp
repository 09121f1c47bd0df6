/*
 * Switches the process to the named C locale and switches it back on destruction. The constructor
 * saves the current locale and LOCPATH, tries the name as it stands, and only when that fails
 * compiles it into a temporary folder and tries again with LOCPATH set to that folder. A failure
 * leaves its reason in `why_` and `active_` false.
 */
#include "support/media/test_locale.h"

#include <spawn.h>
#include <sys/wait.h>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/temp_home.h"

extern char** environ;

namespace kelvra::test {

namespace {

// Runs a program found on PATH and waits for it; true when it exits with 0.
bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ScopedNumericLocale::ScopedNumericLocale(const std::string& name) {
    // A null name only asks; the answer is copied because a later setlocale call may overwrite it.
    previous_ = std::setlocale(LC_ALL, nullptr);
    if (const char* p = std::getenv("LOCPATH")) {
        hadLocPath_ = true;
        previousLocPath_ = p;
    }
    if (std::setlocale(LC_ALL, name.c_str())) {
        active_ = true;
        return;
    }
    // "de_DE.UTF-8" → source "de_DE", character map "UTF-8".
    const auto dot = name.find('.');
    // Without a dot, substr(0, npos) keeps the whole name: "de_DE" gives source "de_DE" and map
    // "UTF-8".
    const std::string source = name.substr(0, dot);
    const std::string charmap = dot == std::string::npos ? "UTF-8" : name.substr(dot + 1);
    if (!std::filesystem::exists("/usr/share/i18n/locales/" + source)) {
        why_ = "the system has neither " + name + " nor its source";
        return;
    }
    compiled_ = std::make_unique<TempDir>();
    if (!run({"localedef", "-i", source, "-f", charmap, (compiled_->path() / name).string()})) {
        why_ = "localedef could not compile " + name;
        return;
    }
    ::setenv("LOCPATH", compiled_->path().c_str(), 1);
    if (std::setlocale(LC_ALL, name.c_str())) {
        active_ = true;
        return;
    }
    why_ = "the compiled " + name + " did not load";
}

ScopedNumericLocale::~ScopedNumericLocale() {
    // Runs before the members go, so the compiled folder still exists while the locale is put
    // back.
    std::setlocale(LC_ALL, previous_.c_str());
    if (hadLocPath_)
        ::setenv("LOCPATH", previousLocPath_.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}

}  // namespace kelvra::test
