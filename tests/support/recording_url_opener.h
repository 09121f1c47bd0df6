#pragma once

// A web-page opener that only notes the addresses it was asked to open (from any thread), and
// answers as a desktop with or without a browser.

#include <mutex>
#include <string>
#include <vector>

#include "domain/repositories/url_opener.h"

namespace kelvra::test {

class RecordingUrlOpener final : public UrlOpener {
public:
    // Whether openReporting answers that no browser could be started.
    bool browserMissing = false;

    void open(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
    }
    void openReporting(const std::string& url, std::function<void(bool opened)> answered) override {
        open(url);
        if (answered) answered(!browserMissing);
    }
    // Oldest first.
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        opened_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace kelvra::test
