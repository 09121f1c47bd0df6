#pragma once

#include <QPointer>
#include <QWidget>

#include "domain/repositories/owner_password_prompt.h"

namespace kelvra {

// Shows OwnerPasswordDialog modally on the GUI thread (from any thread: a worker waits for
// the user's answer) over the given parent window.
class QtOwnerPasswordPrompt final : public OwnerPasswordPrompt {
public:
    explicit QtOwnerPasswordPrompt(QWidget* parent = nullptr) : parent_(parent) {}

    std::optional<std::string> askPassword(const std::string& reason) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace kelvra
