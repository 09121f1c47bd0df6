#include "data/libcurl/libcurl_on_demand.h"

#define CURL_DISABLE_TYPECHECK  // the functions are defined here, not only called
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

// The libcurl functions the application calls, defined with libcurl's own declarations: each
// forwards to the function of the same name in libcurl, opened at the first call. They are not
// exported, so the library opened resolves its own calls to itself.
#define KELVRA_LIBCURL_FUNCTIONS(X) \
    X(curl_global_init)             \
    X(curl_free)                    \
    X(curl_slist_append)            \
    X(curl_slist_free_all)          \
    X(curl_easy_init)               \
    X(curl_easy_cleanup)            \
    X(curl_easy_reset)              \
    X(curl_easy_setopt)             \
    X(curl_easy_getinfo)            \
    X(curl_easy_perform)            \
    X(curl_easy_strerror)           \
    X(curl_multi_init)              \
    X(curl_multi_cleanup)           \
    X(curl_multi_add_handle)        \
    X(curl_multi_remove_handle)     \
    X(curl_multi_perform)           \
    X(curl_multi_poll)              \
    X(curl_multi_wakeup)            \
    X(curl_multi_info_read)         \
    X(curl_multi_strerror)          \
    X(curl_url)                     \
    X(curl_url_cleanup)             \
    X(curl_url_set)                 \
    X(curl_url_get)

#define KELVRA_HIDE(name) extern "C" __attribute__((visibility("hidden"))) decltype(::name) name;
KELVRA_LIBCURL_FUNCTIONS(KELVRA_HIDE)
#undef KELVRA_HIDE

namespace kelvra::libcurl {
namespace {

struct Functions {
#define KELVRA_POINTER(name) decltype(&::name) name = nullptr;
    KELVRA_LIBCURL_FUNCTIONS(KELVRA_POINTER)
#undef KELVRA_POINTER
};

// Opens `file` and fills `out`; the error, or empty. The handle stays open when it succeeds.
std::string open(const char* file, Functions& out, void** handle) {
    ::dlerror();
    void* library = ::dlopen(file, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char* why = ::dlerror();
        return why ? why : std::string("cannot open ") + file;
    }
#define KELVRA_LOOKUP(name)                                                   \
    out.name = reinterpret_cast<decltype(out.name)>(::dlsym(library, #name)); \
    if (!out.name) {                                                          \
        ::dlclose(library);                                                   \
        return std::string(file) + " has no " #name;                          \
    }
    KELVRA_LIBCURL_FUNCTIONS(KELVRA_LOOKUP)
#undef KELVRA_LOOKUP
    *handle = library;
    return {};
}

struct Library {
    Functions functions;  // all null when libcurl could not be opened
    std::string failure;
};

std::once_flag opened;
Library library;
std::atomic<bool> tried{false};

const Functions& functions() {
    std::call_once(opened, [] {
        void* handle = nullptr;
        Functions found;
        library.failure = open(KELVRA_LIBCURL_SONAME, found, &handle);
        if (library.failure.empty()) library.functions = found;
        tried.store(true, std::memory_order_release);
    });
    return library.functions;
}

}  // namespace

std::string failure() {
    // Asking does not open the library.
    return tried.load(std::memory_order_acquire) ? library.failure : std::string();
}

std::string probe(const char* file) {
    Functions found;
    void* handle = nullptr;
    std::string error = open(file, found, &handle);
    if (handle) ::dlclose(handle);
    return error;
}

}  // namespace kelvra::libcurl

using kelvra::libcurl::functions;

// Without libcurl every call fails the way libcurl reports running out of memory or failing to
// start, which the callers already handle.

CURLcode curl_global_init(long flags) {
    auto f = functions().curl_global_init;
    return f ? f(flags) : CURLE_FAILED_INIT;
}

void curl_free(void* p) {
    if (auto f = functions().curl_free) f(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
    auto f = functions().curl_slist_append;
    return f ? f(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (auto f = functions().curl_slist_free_all) f(list);
}

CURL* curl_easy_init() {
    auto f = functions().curl_easy_init;
    return f ? f() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
    if (auto f = functions().curl_easy_cleanup) f(curl);
}

void curl_easy_reset(CURL* curl) {
    if (auto f = functions().curl_easy_reset) f(curl);
}

// An option's type is in its number: a long, an object pointer, a function pointer, a curl_off_t
// or a blob pointer, each read as what it is and passed on.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    auto f = functions().curl_easy_setopt;
    if (!f) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = f(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = f(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = f(curl, option, va_arg(args, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = f(curl, option, va_arg(args, curl_off_t));
    } else {
        result = f(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

// Every piece of information is written through a pointer.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    auto f = functions().curl_easy_getinfo;
    if (!f) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return f(curl, info, out);
}

CURLcode curl_easy_perform(CURL* curl) {
    auto f = functions().curl_easy_perform;
    return f ? f(curl) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    auto f = functions().curl_easy_strerror;
    return f ? f(code) : "libcurl is not available";
}

CURLM* curl_multi_init() {
    auto f = functions().curl_multi_init;
    return f ? f() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    auto f = functions().curl_multi_cleanup;
    return f ? f(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    auto f = functions().curl_multi_add_handle;
    return f ? f(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    auto f = functions().curl_multi_remove_handle;
    return f ? f(multi, curl) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    auto f = functions().curl_multi_perform;
    return f ? f(multi, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready) {
    auto f = functions().curl_multi_poll;
    return f ? f(multi, extra, count, timeoutMs, ready) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    auto f = functions().curl_multi_wakeup;
    return f ? f(multi) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    auto f = functions().curl_multi_info_read;
    if (!f) {
        if (queued) *queued = 0;
        return nullptr;
    }
    return f(multi, queued);
}

const char* curl_multi_strerror(CURLMcode code) {
    auto f = functions().curl_multi_strerror;
    return f ? f(code) : "libcurl is not available";
}

CURLU* curl_url() {
    auto f = functions().curl_url;
    return f ? f() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    if (auto f = functions().curl_url_cleanup) f(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
    auto f = functions().curl_url_set;
    return f ? f(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
    auto f = functions().curl_url_get;
    if (part) *part = nullptr;
    return f ? f(url, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}
