#pragma once

#include <string>
#include <vector>

#include "domain/utilities/help_topic.h"

namespace kelvra {

// The outside addresses the help texts name; the application fills them from its configuration.
struct HelpAddresses {
    std::string websiteHost;        // the website's host as users type it: no scheme, no path
    std::string supportAddress;     // the support mailbox
    std::string toolServerAddress;  // the website's tool-server endpoint, a full web address
    std::string assistantDomain;    // the outside assistant's web application, domain only
};

// The help window's eighteen topics in display order.
struct HelpContent {
    HelpContent() = delete;
    static std::vector<HelpTopic> topics(const HelpAddresses& addresses);
};

}  // namespace kelvra
