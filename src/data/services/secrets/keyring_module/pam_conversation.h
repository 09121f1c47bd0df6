#pragma once

// The PAM conversation of the password check, separate so that tests can drive it with made-up
// prompts.

#include <security/pam_appl.h>

#include <string_view>

namespace kelvra::pam {

// What the conversation answers with.
struct ConversationData {
    std::string_view password;
    // Set once the password has been handed out; a second password prompt is refused.
    bool passwordGiven = false;
};

// The conversation function: answers the first prompt with echo off with the password, any
// prompt with echo on with an empty text, and information and error messages with nothing;
// refuses a second password prompt and unknown message styles (PAM_CONV_ERR, no responses).
int conversation(int count, const struct pam_message** messages, struct pam_response** responses, void* data);

}  // namespace kelvra::pam
