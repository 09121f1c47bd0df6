#pragma once

#include <locale.h>

namespace kelvra::media {

// Switches the calling thread to the "C" locale for its lifetime (other threads keep theirs).
// FFmpeg reads the numbers of filter and option strings with strtod, which follows the
// thread's locale: under a German locale "1.3" would read as 1. Work with FFmpeg runs inside
// one of these.
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t cLocale_ = nullptr;
    locale_t previous_ = nullptr;
};

}  // namespace kelvra::media
