/*
 * Installs a "C" locale on the constructing thread and puts the previous one back on destruction,
 * which must happen on that same thread.
 */
#include "data/media/c_locale_scope.h"

#include "data/media/media_error.h"

namespace kelvra::media {

CLocaleScope::CLocaleScope() {
    cLocale_ = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (!cLocale_) throw MediaError("cannot switch to the C locale");
    previous_ = uselocale(cLocale_);
}

CLocaleScope::~CLocaleScope() {
    // The thread must leave the locale before it is freed.
    uselocale(previous_);
    freelocale(cLocale_);
}

}  // namespace kelvra::media
