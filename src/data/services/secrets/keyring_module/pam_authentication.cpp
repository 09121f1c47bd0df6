/*
 * Checks a password in one PAM transaction: start, authenticate, end. While authenticating, PAM
 * calls back into the conversation function, which finds the password through the pointer given at
 * the start and fills one response per message. Responses are allocated with the malloc family
 * because PAM releases them with free; when the conversation fails, it wipes and frees them itself
 * and hands nothing over.
 */
#include "data/services/secrets/keyring_module/pam_authentication.h"

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

#include "data/services/secrets/keyring_module/pam_conversation.h"

namespace kelvra {

namespace pam {

namespace {
// Can be called with the full count after a failure halfway: calloc left the unfilled entries
// null, and they are skipped. The wipe relies on each text being NUL-terminated.
void freeResponses(pam_response* responses, int count) {
    if (!responses) return;
    for (int i = 0; i < count; ++i) {
        if (responses[i].resp) {
            ::explicit_bzero(responses[i].resp, std::strlen(responses[i].resp));
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
}
}  // namespace

int conversation(int count, const struct pam_message** messages, struct pam_response** responses,
                 void* data) {
    if (count <= 0 || !messages || !responses || !data) return PAM_CONV_ERR;
    auto* conv = static_cast<ConversationData*>(data);
    auto* out =
        static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!out) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message* m = messages[i];
        switch (m->msg_style) {
            case PAM_PROMPT_ECHO_OFF: {
                // The flag lives in the caller's data, so a second prompt is refused both within
                // one call and in a later one. With two hidden prompts in one call, the first gets
                // a copy, then the second wipes it and fails the whole call.
                if (conv->passwordGiven) {
                    freeResponses(out, count);
                    return PAM_CONV_ERR;
                }
                char* copy = static_cast<char*>(std::malloc(conv->password.size() + 1));
                if (!copy) {
                    freeResponses(out, count);
                    return PAM_BUF_ERR;
                }
                std::memcpy(copy, conv->password.data(), conv->password.size());
                // The password is a view without a terminator of its own, hence the extra byte
                // allocated above.
                copy[conv->password.size()] = '\0';
                out[i].resp = copy;
                conv->passwordGiven = true;
                break;
            }
            case PAM_PROMPT_ECHO_ON:
                out[i].resp = strdup("");
                if (!out[i].resp) {
                    freeResponses(out, count);
                    return PAM_BUF_ERR;
                }
                break;
            case PAM_ERROR_MSG:
            case PAM_TEXT_INFO:
                break;
            default:
                freeResponses(out, count);
                return PAM_CONV_ERR;
        }
    }
    *responses = out;
    return PAM_SUCCESS;
}

bool authenticate(const std::string& service, const std::string& user, std::string_view password) {
    if (user.empty()) return false;
    // A password with a NUL cannot be handed to PAM as typed.
    if (password.find('\0') != std::string_view::npos) return false;

    // Both structures live on this stack frame and PAM keeps pointing at the data, so they must
    // last until pam_end. The view is not a copy either.
    ConversationData data{password, false};
    const pam_conv conv{&conversation, &data};
    pam_handle_t* handle = nullptr;
    int status = ::pam_start(service.c_str(), user.c_str(), &conv, &handle);
    if (status != PAM_SUCCESS) {
        if (handle) ::pam_end(handle, status);
        return false;
    }
    // The flags ask modules to stay silent and to refuse an account that has an empty password.
    status = ::pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    ::pam_end(handle, status);
    return status == PAM_SUCCESS;
}

}  // namespace pam

}  // namespace kelvra
