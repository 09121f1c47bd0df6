#include "data/libcurl/libcurl_on_demand.h"

#define CURL_DISABLE_TYPECHECK  // the functions are defined here, not only called
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <string>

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

std::atomic<bool> tried{false};

// libcurl, opened by the first caller (the others wait for it) and kept for the process.
const Library& library() {
    static const Library opened = [] {
        Library l;
        void* handle = nullptr;
        Functions found;
        l.failure = open(KELVRA_LIBCURL_SONAME, found, &handle);
        if (l.failure.empty()) l.functions = found;
        tried.store(true, std::memory_order_release);
        return l;
    }();
    return opened;
}

const Functions& functions() {
    return library().functions;
}

// Calls libcurl's function `F` with `args`, or gives `without` when libcurl could not be opened.
template <auto F, class Result, class... Args>
Result call(Result without, Args... args) {
    const auto f = functions().*F;
    return f ? f(args...) : without;
}

// The same for a function that returns nothing.
template <auto F, class... Args>
void run(Args... args) {
    if (const auto f = functions().*F) f(args...);
}

}  // namespace

const char* libraryFile() {
    return KELVRA_LIBCURL_SONAME;
}

std::string failure() {
    // Asking does not open the library.
    return tried.load(std::memory_order_acquire) ? library().failure : std::string();
}

std::string withFailure(std::string message) {
    const std::string why = failure();
    if (!why.empty()) message += ": " + why;
    return message;
}

std::string probe(const char* file) {
    Functions found;
    void* handle = nullptr;
    std::string error = open(file, found, &handle);
    if (handle) ::dlclose(handle);
    return error;
}

}  // namespace kelvra::libcurl

using kelvra::libcurl::call;
using kelvra::libcurl::functions;
using kelvra::libcurl::run;
using F = kelvra::libcurl::Functions;

// Without libcurl every call fails the way libcurl reports running out of memory or failing to
// start, which the callers already handle.

CURLcode curl_global_init(long flags) {
    return call<&F::curl_global_init>(CURLE_FAILED_INIT, flags);
}
void curl_free(void* p) {
    run<&F::curl_free>(p);
}
curl_slist* curl_slist_append(curl_slist* list, const char* data) {
    return call<&F::curl_slist_append>(static_cast<curl_slist*>(nullptr), list, data);
}
void curl_slist_free_all(curl_slist* list) {
    run<&F::curl_slist_free_all>(list);
}

CURL* curl_easy_init() {
    return call<&F::curl_easy_init>(static_cast<CURL*>(nullptr));
}
void curl_easy_cleanup(CURL* curl) {
    run<&F::curl_easy_cleanup>(curl);
}
void curl_easy_reset(CURL* curl) {
    run<&F::curl_easy_reset>(curl);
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
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return call<&F::curl_easy_getinfo>(CURLE_FAILED_INIT, curl, info, out);
}

CURLcode curl_easy_perform(CURL* curl) {
    return call<&F::curl_easy_perform>(CURLE_FAILED_INIT, curl);
}
const char* curl_easy_strerror(CURLcode code) {
    return call<&F::curl_easy_strerror>("libcurl is not available", code);
}

CURLM* curl_multi_init() {
    return call<&F::curl_multi_init>(static_cast<CURLM*>(nullptr));
}
CURLMcode curl_multi_cleanup(CURLM* multi) {
    return call<&F::curl_multi_cleanup>(CURLM_BAD_HANDLE, multi);
}
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) {
    return call<&F::curl_multi_add_handle>(CURLM_BAD_HANDLE, multi, curl);
}
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) {
    return call<&F::curl_multi_remove_handle>(CURLM_BAD_HANDLE, multi, curl);
}
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return call<&F::curl_multi_perform>(CURLM_BAD_HANDLE, multi, running);
}
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs, int* ready) {
    return call<&F::curl_multi_poll>(CURLM_BAD_HANDLE, multi, extra, count, timeoutMs, ready);
}
CURLMcode curl_multi_wakeup(CURLM* multi) {
    return call<&F::curl_multi_wakeup>(CURLM_BAD_HANDLE, multi);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    if (queued) *queued = 0;
    return call<&F::curl_multi_info_read>(static_cast<CURLMsg*>(nullptr), multi, queued);
}
const char* curl_multi_strerror(CURLMcode code) {
    return call<&F::curl_multi_strerror>("libcurl is not available", code);
}

CURLU* curl_url() {
    return call<&F::curl_url>(static_cast<CURLU*>(nullptr));
}
void curl_url_cleanup(CURLU* url) {
    run<&F::curl_url_cleanup>(url);
}
CURLUcode curl_url_set(CURLU* url, CURLUPart what, const char* part, unsigned int flags) {
    return call<&F::curl_url_set>(CURLUE_OUT_OF_MEMORY, url, what, part, flags);
}
CURLUcode curl_url_get(CURLU* url, CURLUPart what, char** part, unsigned int flags) {
    if (part) *part = nullptr;
    return call<&F::curl_url_get>(CURLUE_OUT_OF_MEMORY, url, what, part, flags);
}
