#pragma once

#include "domain/repositories/url_opener.h"

namespace kelvra {

// The desktop's default browser (QDesktopServices, which runs xdg-open). Asked from any thread,
// the address is handed over on the GUI thread, and the answer is not awaited.
class DesktopUrlOpener : public UrlOpener {
public:
    void open(const std::string& url) override;
    void openReporting(const std::string& url, std::function<void(bool opened)> answered) override;
};

}  // namespace kelvra
