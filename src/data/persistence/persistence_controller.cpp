#include "data/persistence/persistence_controller.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "data/persistence/store_schema.h"
#include "domain/utilities/search_folding.h"
#include "shared/app_folders.h"
#include "shared/files.h"
#include "shared/task.h"
#include "shared/text.h"

namespace fs = std::filesystem;

namespace kelvra {

namespace {

constexpr std::string_view kStoreFileName = "Kelvra.sqlite";
// The steps of the store's engine between two looks of a unit that gives way at waiting units
// (a few microseconds of work).
constexpr int kGiveWaySteps = 256;
constexpr std::string_view kLockedText =
    "The library is already open in another running copy of Kelvra. Quit the other copy and try again.";
constexpr std::string_view kNewerVersionText =
    "The library was saved by a newer version of Kelvra and can't be opened by this one.";

std::int64_t toTicks(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

TimePoint fromTicks(std::int64_t ns) {
    return TimePoint(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns)));
}

// How an attempt to open the store ended.
enum class OpenOutcome { opened, unreadable, failed };

struct OpenResult {
    OpenOutcome outcome = OpenOutcome::failed;
    std::string message;
};

// Damage that no retry can mend: the file is no database, or its shape can't be migrated.
bool isDamage(int code) {
    int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// What a set-aside store's name has between the store's stem and the stamp.
constexpr std::string_view kSetAsideInfix = ".broken-";

// The time a stamp of utcStamp() ("yyyyMMddTHHmmssZ") at the start of `text` stands for; nothing
// when it has none.
std::optional<TimePoint> stampedTime(std::string_view text) {
    if (text.size() < 16 || text[8] != 'T' || text[15] != 'Z') return std::nullopt;
    for (std::size_t i = 0; i < 15; ++i)
        if (i != 8 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
    std::string iso;
    iso.append(text.substr(0, 4)).append("-").append(text.substr(4, 2)).append("-").append(text.substr(6, 2));
    iso.append("T").append(text.substr(9, 2)).append(":").append(text.substr(11, 2)).append(":");
    iso.append(text.substr(13, 2)).append("Z");
    return parseIso8601(iso);
}

// A non-empty file that does not start with SQLite's header is no database. Such a file is
// never handed to SQLite, which could otherwise create or rewrite journal files beside it.
bool isForeignFile(const fs::path& file) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || size == 0) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;  // unreadable for now: let the open report why
    char header[16] = {};
    in.read(header, sizeof header);
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    return in.gcount() < 16 || std::memcmp(header, kMagic, sizeof kMagic) != 0;
}

fs::path withSuffix(const fs::path& p, std::string_view suffix) {
    return fs::path(p.string() + std::string(suffix));
}

// kelvra_search_fold(text): the text folded as the concept search compares it (lower-cased and
// composed, searchFolded).
void searchFold(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    try {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const std::string folded = searchFolded(
            std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
        sqlite3_result_text(context, folded.data(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);  // the statement fails; nothing is half-written
    }
}

// kelvra_search_holds(text, needle): whether the folded text contains the needle (foldedContains),
// without making a folded copy of plain ASCII text.
void searchHolds(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    try {
        // The text's bytes as stored (the store is UTF-8), read without the copy that adding a
        // terminator would make; anything but text is read as text.
        const char* bytes = sqlite3_value_type(argv[0]) == SQLITE_TEXT
                                ? static_cast<const char*>(sqlite3_value_blob(argv[0]))
                                : reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        const std::string_view text(bytes ? bytes : "",
                                    static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
        const auto* needleBytes = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        const std::string_view needle(needleBytes ? needleBytes : "",
                                      static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
        sqlite3_result_int(context, needle.empty() || foldedContains(text, needle) ? 1 : 0);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// Why the library's folder cannot be had, in words the user can act on (the bar and every refused
// write say it after "The library could not be opened: ").
std::string folderFailureText(const fs::filesystem_error& e) {
    const std::string system = e.code().message();
    const auto* folder = dynamic_cast<const files::FolderError*>(&e);
    if (!folder) return system + ".";
    using Problem = files::FolderError::Problem;
    switch (folder->problem()) {
        case Problem::anotherUsers:
            return "its folder belongs to another user.";
        case Problem::notAFolder:
            return "a file stands where its folder should be.";
        case Problem::link:
            return "a link stands where its folder should be.";
        case Problem::cannotCreate:
            return "its folder can't be created (" + system + ").";
        case Problem::cannotInspect:
            return "its folder can't be looked at (" + system + ").";
        case Problem::cannotProtect:
            return "its folder can't be made private to you (" + system + ").";
    }
    return system + ".";
}

}  // namespace

// ---- statements ----------------------------------------------------------------------------

StoreStatement::StoreStatement(StoreContext* context, sqlite3_stmt* statement, bool cached)
    : context_(context), statement_(statement), cached_(cached) {}

StoreStatement::StoreStatement(StoreStatement&& other) noexcept
    : context_(other.context_), statement_(other.statement_), cached_(other.cached_) {
    other.statement_ = nullptr;
}

StoreStatement::~StoreStatement() {
    if (!statement_) return;
    if (cached_) {
        context_->release(statement_);
    } else {
        sqlite3_finalize(statement_);
    }
}

#define KELVRA_BIND(call)                          \
    do {                                           \
        int rc_ = (call);                          \
        if (rc_ != SQLITE_OK) context_->fail(rc_); \
    } while (0)

StoreStatement& StoreStatement::bindNull(int index) {
    KELVRA_BIND(sqlite3_bind_null(statement_, index));
    return *this;
}

StoreStatement& StoreStatement::bindInt(int index, std::int64_t value) {
    KELVRA_BIND(sqlite3_bind_int64(statement_, index, value));
    return *this;
}

StoreStatement& StoreStatement::bindReal(int index, double value) {
    KELVRA_BIND(sqlite3_bind_double(statement_, index, value));
    return *this;
}

StoreStatement& StoreStatement::bindText(int index, std::string_view value) {
    KELVRA_BIND(
        sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

StoreStatement& StoreStatement::bindText(int index, const std::optional<std::string>& value) {
    return value ? bindText(index, std::string_view(*value)) : bindNull(index);
}

StoreStatement& StoreStatement::bindBlob(int index, std::string_view bytes) {
    KELVRA_BIND(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

StoreStatement& StoreStatement::bindUuid(int index, const Uuid& value) {
    return bindText(index, std::string_view(value.toString()));
}

StoreStatement& StoreStatement::bindUuid(int index, const std::optional<Uuid>& value) {
    return value ? bindUuid(index, *value) : bindNull(index);
}

StoreStatement& StoreStatement::bindTime(int index, TimePoint value) {
    return bindInt(index, toTicks(value));
}

StoreStatement& StoreStatement::bindTime(int index, const std::optional<TimePoint>& value) {
    return value ? bindTime(index, *value) : bindNull(index);
}

#undef KELVRA_BIND

bool StoreStatement::step() {
    context_->throwIfStopped();
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    context_->fail(rc);
}

void StoreStatement::run() {
    while (step()) {
    }
}

void StoreStatement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

int StoreStatement::columnCount() const {
    return sqlite3_column_count(statement_);
}

bool StoreStatement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::optional<std::string_view> StoreStatement::textView(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    const unsigned char* p = sqlite3_column_text(statement_, column);
    int n = sqlite3_column_bytes(statement_, column);
    if (!p) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::optional<std::string> StoreStatement::text(int column) const {
    auto v = textView(column);
    if (!v) return std::nullopt;
    return std::string(*v);
}

std::optional<std::string> StoreStatement::blob(int column) const {
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
    const void* p = sqlite3_column_blob(statement_, column);
    int n = sqlite3_column_bytes(statement_, column);
    if (!p || n <= 0) return std::string();
    return std::string(static_cast<const char*>(p), static_cast<std::size_t>(n));
}

std::optional<std::int64_t> StoreStatement::integer(int column) const {
    switch (sqlite3_column_type(statement_, column)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(statement_, column);
        case SQLITE_FLOAT: {
            double d = sqlite3_column_double(statement_, column);
            if (!(d >= -9.2e18 && d <= 9.2e18)) return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        default:
            return std::nullopt;
    }
}

std::int64_t StoreStatement::integerOr(int column, std::int64_t fallback) const {
    auto v = integer(column);
    return v ? *v : fallback;
}

std::optional<double> StoreStatement::real(int column) const {
    int type = sqlite3_column_type(statement_, column);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::nullopt;
    return sqlite3_column_double(statement_, column);
}

std::optional<Uuid> StoreStatement::uuid(int column) const {
    auto v = textView(column);
    if (!v) return std::nullopt;
    return Uuid::parse(*v);
}

std::optional<TimePoint> StoreStatement::time(int column) const {
    auto v = integer(column);
    if (!v) return std::nullopt;
    return fromTicks(*v);
}

// ---- context -------------------------------------------------------------------------------

struct StoreContext::Cache {
    struct Entry {
        sqlite3_stmt* statement = nullptr;
        bool inUse = false;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries;
    std::unordered_map<sqlite3_stmt*, Entry*> byStatement;
};

StoreContext::StoreContext(sqlite3* db) : db_(db), cache_(std::make_unique<Cache>()) {}

StoreContext::~StoreContext() {
    for (auto& [sql, entry] : cache_->entries) sqlite3_finalize(entry.statement);
}

StoreStatement StoreContext::prepare(std::string_view sql) {
    throwIfStopped();
    auto it = cache_->entries.find(sql);
    if (it != cache_->entries.end() && !it->second.inUse) {
        it->second.inUse = true;
        return StoreStatement(this, it->second.statement, true);
    }
    sqlite3_stmt* statement = nullptr;
    bool cache = it == cache_->entries.end();
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                cache ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail(rc);
    }
    if (!cache) return StoreStatement(this, statement, false);  // the cached one is busy
    auto [pos, inserted] = cache_->entries.emplace(std::string(sql), Cache::Entry{statement, true});
    cache_->byStatement[statement] = &pos->second;
    return StoreStatement(this, statement, true);
}

void StoreContext::release(sqlite3_stmt* statement) {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    auto it = cache_->byStatement.find(statement);
    if (it != cache_->byStatement.end()) it->second->inUse = false;
}

void StoreContext::execute(std::string_view sql) {
    throwIfStopped();
    std::string text(sql);
    char* error = nullptr;
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        if (rc == SQLITE_INTERRUPT && stop_.stop_requested()) {
            stopped_ = true;
            throw CancellationError();
        }
        throw StoreError(rc, message);
    }
}

std::int64_t StoreContext::changes() const {
    return sqlite3_changes64(db_);
}

void StoreContext::fail(int code) {
    if (code == SQLITE_INTERRUPT && stop_.stop_requested()) {
        stopped_ = true;
        throw CancellationError();
    }
    const char* message = sqlite3_errmsg(db_);
    throw StoreError(code, message && *message ? message : sqlite3_errstr(code));
}

void StoreContext::throwIfStopped() const {
    if (stopped_) throw CancellationError();
}

int StoreContext::onProgress(void* context) {
    auto* self = static_cast<StoreContext*>(context);
    if (self->giveWayTo_ && self->giveWayTo_->load() > 0) {
        self->gaveWay_ = true;
        return 1;
    }
    return self->stop_.stop_requested() ? 1 : 0;
}

void StoreContext::installLooks() {
    // Every this many steps of the engine's machine, a few microseconds apart; more often while
    // others may be waiting for the store.
    constexpr int kStepsBetweenStopLooks = 1000;
    if (giveWayTo_) {
        sqlite3_progress_handler(db_, kGiveWaySteps, &StoreContext::onProgress, this);
    } else if (stop_.stop_possible()) {
        sqlite3_progress_handler(db_, kStepsBetweenStopLooks, &StoreContext::onProgress, this);
    } else {
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
}

void StoreContext::watch(std::stop_token stop) {
    stop_ = std::move(stop);
    installLooks();
}

void StoreContext::giveWayTo(const std::atomic<int>* waiting) {
    giveWayTo_ = waiting;
    installLooks();
}

StoreContext::StopWatch::StopWatch(StoreContext& context, std::stop_token stop)
    : context_(context), previous_(context.stop_) {
    context_.watch(std::move(stop));
}

StoreContext::StopWatch::~StopWatch() {
    context_.watch(std::move(previous_));
}

// ---- controller ----------------------------------------------------------------------------

struct PersistenceController::Impl {
    bool inMemory = false;
    fs::path file;
    sqlite3* db = nullptr;
    std::unique_ptr<StoreContext> context;
    int lockFd = -1;
    bool heldElsewhere = false;  // the folder's lock belongs to another open of the store
    std::optional<std::string> failure;
    std::optional<std::string> failureCause;  // the system's own words, for the log
    std::vector<fs::path> setAside;

    std::mutex mutex;                      // one unit of work at a time
    std::atomic<std::thread::id> owner{};  // the thread running the current unit
    std::atomic<int> waiting{0};           // threads waiting for the running unit (not giving way)
    std::atomic<std::uint64_t> begun{0};   // units begun so far
    int depth = 0;                         // nesting of the current unit (owner only)

    std::mutex hookMutex;
    std::function<void()> hook;
    std::function<void()> contentHook;
    bool contentTouched = false;  // the running unit changed a row of the user's content (owner only)

    // Notes each row change of the running unit that belongs to the user's content.
    static void rowChanged(void* self, int, const char*, const char* table, sqlite3_int64) {
        static constexpr std::string_view kContent[] = {"KnowledgeGraph", "Node", "ChatMessage", "Note"};
        for (std::string_view name : kContent)
            if (name == table) static_cast<Impl*>(self)->contentTouched = true;
    }

    ~Impl() {
        close();
        if (lockFd >= 0) ::close(lockFd);
    }

    void close() {
        context.reset();
        if (db) sqlite3_close_v2(db);
        db = nullptr;
    }

    void setCarefulClose(bool careful) {
        if (inMemory) return;
        int flag = careful ? 1 : 0;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &flag);
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, careful ? 1 : 0, nullptr);
    }

    // The store file is made before SQLite opens it, readable by this user only; its journal
    // files take the store file's mode when SQLite makes them. Files an older version left open
    // to others are narrowed.
    static void protectStoreFiles(const std::string& path) {
        if (int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) {
            ::fchmod(fd, 0600);
            ::close(fd);
        }
        for (const char* suffix : {"-wal", "-shm", "-journal"}) {
            const std::string journal = path + suffix;
            if (int fd = ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
                ::fchmod(fd, 0600);
                ::close(fd);
            }
        }
    }

    // Opens `path` (":memory:" for the in-memory store), sets the journal and brings the
    // schema up to date. On failure the connection is closed again.
    OpenResult tryOpen(const std::string& path) {
        OpenResult result;
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        if (!inMemory) protectStoreFiles(path);
        int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
        auto fail = [&](int code, std::string message) {
            result.outcome = isDamage(code) ? OpenOutcome::unreadable : OpenOutcome::failed;
            result.message = std::move(message);
            close();
            return result;
        };
        if (rc != SQLITE_OK) {
            std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            return fail(rc, "The library could not be opened: " + message);
        }
        sqlite3_extended_result_codes(db, 0);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_update_hook(db, &Impl::rowChanged, this);
        rc = sqlite3_create_function_v2(db, store_schema::kSearchFoldFunction, 1,
                                        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                        &searchFold, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_create_function_v2(db, store_schema::kSearchHoldsFunction, 2,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                            &searchHolds, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return fail(rc, std::string("The library could not be opened: ") + sqlite3_errmsg(db));
        // Until the store has proved readable, closing the connection must leave every file as
        // it found it: no checkpoint into a damaged file, no removal of its journal.
        setCarefulClose(true);
        if (!inMemory && sqlite3_db_readonly(db, "main") == 1)
            return fail(SQLITE_READONLY, "The library could not be opened: the file can't be written.");
        context.reset(new StoreContext(db));
        try {
            // Read before anything is written: a store of a newer version is left untouched.
            std::int64_t version = 0;
            {
                auto v = context->prepare("PRAGMA user_version");
                if (v.step()) version = v.integerOr(0, 0);
            }
            const auto& steps = store_schema::migrations();
            if (version > static_cast<std::int64_t>(steps.size()))
                return fail(SQLITE_CANTOPEN, std::string(kNewerVersionText));
            if (!inMemory) {
                std::string got;
                {
                    auto mode = context->prepare("PRAGMA journal_mode=WAL");
                    if (mode.step()) got = mode.text(0).value_or("");
                }
                if (got != "wal")
                    return fail(SQLITE_IOERR,
                                "The library could not be opened: its journal can't be switched to WAL.");
            }
            context->execute(
                "PRAGMA synchronous=FULL; PRAGMA foreign_keys=OFF; PRAGMA temp_store=MEMORY; "
                "PRAGMA cache_size=-32768;");
            for (auto i = static_cast<std::size_t>(version); i < steps.size(); ++i) {
                try {
                    context->execute("BEGIN IMMEDIATE");
                    context->execute(steps[i]);
                    context->execute("PRAGMA user_version = " + std::to_string(i + 1));
                    context->execute("COMMIT");
                } catch (const StoreError& e) {
                    if (sqlite3_get_autocommit(db) == 0)
                        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                    // A clash with what the file already holds can't be migrated.
                    if ((e.code() & 0xff) == SQLITE_ERROR)
                        return fail(SQLITE_CORRUPT,
                                    std::string("The library can't be migrated: ") + e.what());
                    throw;
                }
            }
            for (auto probe : store_schema::shapeProbes()) {
                try {
                    context->prepare(probe);
                } catch (const StoreError& e) {
                    if ((e.code() & 0xff) == SQLITE_ERROR)
                        return fail(SQLITE_CORRUPT,
                                    std::string("The library has an unknown shape: ") + e.what());
                    throw;
                }
            }
        } catch (const StoreError& e) {
            return fail(e.code(), std::string("The library could not be opened: ") + e.what());
        }
        setCarefulClose(false);
        result.outcome = OpenOutcome::opened;
        return result;
    }

    // Moves the store file and its journal files to an unused "broken" name beside it.
    // Returns the failure text when that can't be done (then nothing was moved).
    std::optional<std::string> setAsideStore() {
        const fs::path folder = file.parent_path();
        const std::string stem = file.stem().string();
        const std::string extension = file.extension().string();
        const std::string stamp = utcStamp();
        fs::path target;
        for (int n = 1;; ++n) {
            std::string name = stem + std::string(kSetAsideInfix) + stamp +
                               (n > 1 ? "-" + std::to_string(n) : "") + extension;
            target = folder / name;
            std::error_code ec;
            if (!fs::exists(target, ec) && !fs::exists(withSuffix(target, "-wal"), ec) &&
                !fs::exists(withSuffix(target, "-shm"), ec))
                break;
        }
        std::vector<std::pair<fs::path, fs::path>> moved;
        for (std::string_view suffix : {"", "-wal", "-shm"}) {
            fs::path from = withSuffix(file, suffix);
            fs::path to = withSuffix(target, suffix);
            std::error_code ec;
            if (!fs::exists(fs::symlink_status(from, ec))) continue;
            fs::rename(from, to, ec);
            if (ec) {
                for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
                    std::error_code ignored;
                    fs::rename(it->second, it->first, ignored);
                }
                return "The damaged library could not be moved aside: " + ec.message();
            }
            moved.emplace_back(from, to);
        }
        for (auto& [from, to] : moved) setAside.push_back(to);
        // The new names reach the disk before a fresh store is made under the old one.
        if (int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
        return std::nullopt;
    }

    void openOnDisk() {
        const fs::path folder = file.parent_path();
        try {
            // Only this user may enter the library's folder: a link planted in its place or a
            // folder someone else made is refused.
            files::ensurePrivateDirectory(folder);
        } catch (const fs::filesystem_error& e) {
            failure = "The library could not be opened: " + folderFailureText(e);
            failureCause = e.what();
            return;
        }
        lockFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lockFd < 0) {
            failure = "The library could not be opened: " + std::string(std::strerror(errno));
            return;
        }
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            int err = errno;
            ::close(lockFd);
            lockFd = -1;
            heldElsewhere = err == EWOULDBLOCK;
            failure = heldElsewhere ? std::string(kLockedText)
                                    : "The library could not be opened: " + std::string(std::strerror(err));
            return;
        }
        OpenResult first;
        if (isForeignFile(file)) {
            first.outcome = OpenOutcome::unreadable;
        } else {
            first = tryOpen(file.string());
        }
        if (first.outcome == OpenOutcome::opened) return;
        if (first.outcome == OpenOutcome::failed) {
            failure = first.message;
            return;
        }
        if (auto problem = setAsideStore()) {
            failure = *problem;
            return;
        }
        OpenResult second = tryOpen(file.string());
        if (second.outcome != OpenOutcome::opened) failure = second.message;
    }
};

PersistenceController::PersistenceController(bool inMemory) : impl_(std::make_unique<Impl>()) {
    impl_->inMemory = inMemory;
    if (inMemory) {
        OpenResult r = impl_->tryOpen(":memory:");
        if (r.outcome != OpenOutcome::opened) impl_->failure = r.message;
    } else {
        impl_->file = storeLocation(false);
        impl_->openOnDisk();
    }
}

PersistenceController::PersistenceController(const fs::path& storeFile) : impl_(std::make_unique<Impl>()) {
    impl_->file = storeFile;
    impl_->openOnDisk();
}

PersistenceController::~PersistenceController() = default;

fs::path PersistenceController::storeLocation(bool uiTesting) {
    const fs::path folder = files::applicationDataFolder(uiTesting);
    try {
        files::ensurePrivateDirectory(folder);
    } catch (const fs::filesystem_error&) {
        // a folder that cannot be had shows when the store is opened
    }
    return folder / kStoreFileName;
}

void PersistenceController::releaseMemory() {
    Impl& s = *impl_;
    std::lock_guard lock(s.mutex);
    if (s.db) sqlite3_db_release_memory(s.db);
    sqlite3_release_memory(std::numeric_limits<int>::max());
}

bool PersistenceController::hasWaitingUnits() const {
    return impl_->waiting.load() > 0;
}
std::uint64_t PersistenceController::unitsBegun() const {
    return impl_->begun.load();
}

bool PersistenceController::isInMemory() const {
    return impl_->inMemory;
}
const fs::path& PersistenceController::storeFile() const {
    return impl_->file;
}
std::optional<std::string> PersistenceController::loadFailure() const {
    return impl_->failure;
}
std::optional<std::string> PersistenceController::loadFailureCause() const {
    return impl_->failureCause;
}
bool PersistenceController::isHeldElsewhere() const {
    return impl_->heldElsewhere;
}
std::vector<fs::path> PersistenceController::setAsideFiles() const {
    return impl_->setAside;
}

std::optional<PersistenceController::SetAsideLibrary> PersistenceController::newestSetAsideLibrary(
    const fs::path& storeFile) {
    const std::string prefix = storeFile.stem().string() + std::string(kSetAsideInfix);
    std::optional<SetAsideLibrary> newest;
    for (const fs::directory_entry& entry : fs::directory_iterator(storeFile.parent_path())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix)) continue;
        std::optional<TimePoint> when = stampedTime(std::string_view(name).substr(prefix.size()));
        if (!when) {
            // A name without the stamp this program writes: its last change, without following a
            // link. One gone since the listing is no longer beside the store.
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0) {
                if (errno == ENOENT) continue;
                throw fs::filesystem_error("The set-aside library could not be dated", entry.path(),
                                           std::error_code(errno, std::generic_category()));
            }
            when = TimePoint(std::chrono::duration_cast<TimePoint::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        }
        if (!newest || *when > newest->setAside) newest = SetAsideLibrary{entry.path(), *when};
    }
    return newest;
}

void PersistenceController::setPostSaveHook(std::function<void()> hook) {
    std::lock_guard lock(impl_->hookMutex);
    impl_->hook = std::move(hook);
}

void PersistenceController::setContentChangeHook(std::function<void()> hook) {
    std::lock_guard lock(impl_->hookMutex);
    impl_->contentHook = std::move(hook);
}

void PersistenceController::closeAndRemoveFiles(const std::string& reason) {
    Impl& s = *impl_;
    std::unique_lock lock(s.mutex);
    if (s.db && !s.inMemory)
        sqlite3_wal_checkpoint_v2(s.db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    s.close();
    s.failure = reason;
    if (s.inMemory || s.file.empty()) return;
    std::error_code ignored;  // a file that is not there is as good as removed
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(fs::path(s.file).concat(suffix), ignored);
}

void PersistenceController::runUnit(const std::function<void(StoreContext&)>& body, UnitKind kind) {
    Impl& s = *impl_;
    const bool large = kind == UnitKind::large;
    const bool givesWay = kind == UnitKind::givingWay;
    if (s.owner.load() == std::this_thread::get_id()) {
        // A unit inside a unit of this thread: a savepoint of the running transaction.
        const std::string name = "unit" + std::to_string(++s.depth);
        struct DepthGuard {
            int& depth;
            ~DepthGuard() { --depth; }
        } guard{s.depth};
        s.context->execute("SAVEPOINT " + name);
        try {
            body(*s.context);
        } catch (...) {
            sqlite3_exec(s.db, ("ROLLBACK TO " + name + "; RELEASE " + name).c_str(), nullptr, nullptr,
                         nullptr);
            throw;
        }
        s.context->execute("RELEASE " + name);
        return;
    }

    bool changedContent = false;
    {
        // A unit that gives way is not one for others to give way to (two of them would take the
        // store from each other for ever).
        std::unique_lock lock(s.mutex, std::defer_lock);
        if (givesWay) {
            if (!lock.try_lock()) throw UnitGaveWay();
        } else {
            s.waiting.fetch_add(1);
            lock.lock();
            s.waiting.fetch_sub(1);
        }
        s.begun.fetch_add(1);
        if (s.failure) throw StoreError(SQLITE_CANTOPEN, *s.failure);
        s.owner.store(std::this_thread::get_id());
        s.depth = 0;
        s.context->stopped_ = false;  // what stopped the last unit ended with it
        struct OwnerGuard {
            std::atomic<std::thread::id>& owner;
            ~OwnerGuard() { owner.store(std::thread::id()); }
        } ownerGuard{s.owner};
        // The connection keeps temporary data in memory (temp_store=MEMORY); a large unit's
        // journals of nested steps spill to a file instead, until the unit ends.
        struct TempStoreGuard {
            sqlite3* db;
            bool large;
            ~TempStoreGuard() {
                if (large) sqlite3_exec(db, "PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
            }
        } tempStoreGuard{s.db, large};
        if (large) s.context->execute("PRAGMA temp_store=FILE");

        s.context->execute("BEGIN");
        s.contentTouched = false;
        s.context->gaveWay_ = false;
        // A unit that gives way: the engine looks for waiting units while the block runs, never
        // while the unit commits or rolls back.
        struct GiveWayGuard {
            StoreContext& context;
            bool on;
            void end() {
                if (on) context.giveWayTo(nullptr);
                on = false;
            }
            ~GiveWayGuard() { end(); }
        } giveWayGuard{*s.context, givesWay};
        if (givesWay) s.context->giveWayTo(&s.waiting);
        try {
            body(*s.context);
            // A stopped statement whose cancellation was caught on the way still ends the unit.
            s.context->throwIfStopped();
        } catch (...) {
            giveWayGuard.end();
            sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
            if (s.context->gaveWay_) throw UnitGaveWay();
            throw;
        }
        giveWayGuard.end();
        if (s.context->gaveWay_) {
            // The block went on past an interrupted statement: what it did is not whole.
            sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw UnitGaveWay();
        }
        int rc = sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = sqlite3_errmsg(s.db);
            if (sqlite3_get_autocommit(s.db) == 0) sqlite3_exec(s.db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw StoreError(rc, message);
        }
        changedContent = s.contentTouched;
    }

    std::function<void()> hook;
    std::function<void()> contentHook;
    {
        std::lock_guard lock(s.hookMutex);
        hook = s.hook;
        if (changedContent) contentHook = s.contentHook;
    }
    if (hook) hook();
    if (contentHook) contentHook();
}

}  // namespace kelvra
