// A web backend's answer body as the client reads it: the error text of a failed answer (which
// must never carry the call's secret), the discussion records, and a date member.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/backend/backend_date.h"
#include "data/backend/backend_json.h"
#include "data/backend/discussion_wire.h"
#include "domain/entities/backend_error.h"
#include "shared/json.h"

namespace {

constexpr std::string_view kSecret = "tok-0123456789-secret";

template <class F>
void readAs(F&& read) {
    try {
        read();
    } catch (const kelvra::JsonDecodeError&) {
        // Not a record of that kind: the answer fails as it should.
    } catch (const kelvra::BackendError&) {
        // A date in no known form.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view answer(reinterpret_cast<const char*>(data), size);

    const std::string text = kelvra::BackendJSON::errorMessage(answer, {std::string(kSecret)});
    if (text.find(kSecret) != std::string::npos) std::abort();

    readAs([&] { (void)kelvra::DiscussionWire::feedPage(answer); });
    readAs([&] { (void)kelvra::DiscussionWire::postDetail(answer); });
    readAs([&] { (void)kelvra::DiscussionWire::createdPost(answer); });
    readAs([&] { (void)kelvra::DiscussionWire::createdComment(answer); });
    readAs([&] { (void)kelvra::BackendDate::parse(answer); });
    return 0;
}
