#pragma once

#include <memory>
#include <string>

namespace kelvra::test {

class TempDir;

// Puts the whole process under a locale (LC_ALL) for its lifetime, for tests of code that must
// not care about the user's number format. When the system lacks the locale it is compiled into
// a private folder with localedef and found through LOCPATH. Restores the previous locale.
class ScopedNumericLocale {
public:
    explicit ScopedNumericLocale(const std::string& name);
    ~ScopedNumericLocale();
    ScopedNumericLocale(const ScopedNumericLocale&) = delete;
    ScopedNumericLocale& operator=(const ScopedNumericLocale&) = delete;

    bool active() const { return active_; }
    const std::string& why() const { return why_; }  // why it is not active

private:
    bool active_ = false;
    std::string why_;
    std::string previous_;
    std::unique_ptr<TempDir> compiled_;
    bool hadLocPath_ = false;
    std::string previousLocPath_;
};

}  // namespace kelvra::test
