#pragma once
// A book hosted for the user on the service, as the main window passes it from the
// "My Courses & Books" sheet to the Teach Me sheet. Only handed on, never read here.

#include <QMetaType>
#include <string>

namespace kelvra {

struct HostedBook {
    std::string id;
    std::string title;
    friend bool operator==(const HostedBook&, const HostedBook&) = default;
};

}  // namespace kelvra

Q_DECLARE_METATYPE(kelvra::HostedBook)
