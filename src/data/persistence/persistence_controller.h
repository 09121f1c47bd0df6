#pragma once

// The local store: one SQLite database (WAL journal) that keeps boards, nodes, versions, notes,
// quizzes, chat turns, token usage and usage events. Every piece of store work runs as one
// unit of work: one transaction whose writes are committed together when the block returns
// normally and rolled back when it fails.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/date_time.h"
#include "shared/uuid.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelvra {

// A failure of the store itself. what() is the store's own description of it.
class StoreError : public std::runtime_error {
public:
    StoreError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // The SQLite result code (0 when the failure did not come from SQLite).
    int code() const { return code_; }

private:
    int code_;
};

// Thrown out of runUnitOfWorkGivingWay() when the unit gave the store to another unit; nothing of
// it was saved.
class UnitGaveWay : public std::exception {
public:
    const char* what() const noexcept override { return "The unit of work gave the store to another."; }
};

class StoreContext;

// One prepared statement in use. Parameters are numbered from 1, result columns from 0. The
// statement is reset (and its parameters cleared) when the handle goes away.
class StoreStatement {
public:
    StoreStatement(StoreStatement&& other) noexcept;
    StoreStatement& operator=(StoreStatement&&) = delete;
    StoreStatement(const StoreStatement&) = delete;
    ~StoreStatement();

    StoreStatement& bindNull(int index);
    StoreStatement& bindInt(int index, std::int64_t value);
    StoreStatement& bindBool(int index, bool value) { return bindInt(index, value ? 1 : 0); }
    StoreStatement& bindReal(int index, double value);
    StoreStatement& bindText(int index, std::string_view value);
    StoreStatement& bindText(int index, const std::string& value) {
        return bindText(index, std::string_view(value));
    }
    StoreStatement& bindText(int index, const char* value) {
        return bindText(index, std::string_view(value));
    }
    StoreStatement& bindText(int index, const std::optional<std::string>& value);
    StoreStatement& bindBlob(int index, std::string_view bytes);
    StoreStatement& bindUuid(int index, const Uuid& value);
    StoreStatement& bindUuid(int index, const std::optional<Uuid>& value);
    StoreStatement& bindTime(int index, TimePoint value);
    StoreStatement& bindTime(int index, const std::optional<TimePoint>& value);

    // Advances to the next row: true while there is one. Throws StoreError.
    bool step();
    // Runs a statement that returns no rows (or ignores them). Throws StoreError.
    void run();
    // Resets for another round of bindings.
    void reset();

    // The number of columns of the statement's rows.
    int columnCount() const;
    bool isNull(int column) const;
    std::optional<std::string> text(int column) const;
    // Valid until the next step or reset.
    std::optional<std::string_view> textView(int column) const;
    std::optional<std::string> blob(int column) const;
    std::optional<std::int64_t> integer(int column) const;
    std::int64_t integerOr(int column, std::int64_t fallback) const;
    std::optional<double> real(int column) const;
    // Texts that are no identifier read as absent.
    std::optional<Uuid> uuid(int column) const;
    std::optional<TimePoint> time(int column) const;

private:
    friend class StoreContext;
    StoreStatement(StoreContext* context, sqlite3_stmt* statement, bool cached);

    StoreContext* context_;
    sqlite3_stmt* statement_;
    bool cached_;
};

// The store as a block of a unit of work sees it. Valid only inside that block.
class StoreContext {
public:
    StoreContext(const StoreContext&) = delete;
    StoreContext& operator=(const StoreContext&) = delete;
    ~StoreContext();

    // A prepared statement for `sql`, taken from this connection's cache. Throws StoreError.
    StoreStatement prepare(std::string_view sql);
    // Runs one or more statements without results. Throws StoreError.
    void execute(std::string_view sql);
    // Rows changed by the last statement.
    std::int64_t changes() const;

    // While it lives, a request of `stop` ends the statement under way at once (also one of a
    // nested unit): it fails with CancellationError, and so does every later statement of the
    // unit. A write stopped this way takes the whole transaction with it, the outermost unit's
    // included, so the CancellationError must be let through to the outermost unit: nothing of
    // the unit is kept. Statements too short to be looked at while they run are not stopped:
    // long loops of them check the token themselves.
    class StopWatch {
    public:
        StopWatch(StoreContext& context, std::stop_token stop);
        ~StopWatch();
        StopWatch(const StopWatch&) = delete;
        StopWatch& operator=(const StopWatch&) = delete;

    private:
        StoreContext& context_;
        std::stop_token previous_;
    };

private:
    friend class PersistenceController;
    friend class StoreStatement;
    explicit StoreContext(sqlite3* db);
    void release(sqlite3_stmt* statement);
    [[noreturn]] void fail(int code);
    // Throws CancellationError once a statement of the unit was stopped.
    void throwIfStopped() const;
    void watch(std::stop_token stop);
    // While `waiting` is given, statements are interrupted once it counts a waiting unit.
    void giveWayTo(const std::atomic<int>* waiting);
    // The engine's one look while statements run, at both a stop and waiting units.
    void installLooks();
    static int onProgress(void* context);

    struct Cache;
    sqlite3* db_;
    std::unique_ptr<Cache> cache_;
    std::stop_token stop_;                         // looked at while statements run; none outside a StopWatch
    bool stopped_ = false;                         // a statement of the running unit was stopped
    const std::atomic<int>* giveWayTo_ = nullptr;  // units waiting, while the running unit gives way
    bool gaveWay_ = false;                         // the running unit was interrupted to give way
};

// Owner of the store. Safe to use from any thread: units of work run one at a time on the
// store's one connection. A unit started from inside another unit on the same thread joins it
// as a nested step (a savepoint): its failure undoes only its own writes, and nothing is
// committed before the outermost unit ends.
class PersistenceController {
public:
    // The application's store: on disk at storeLocation(false), or a private in-memory store.
    // Never throws: when the store cannot be opened, every unit of work fails with the reason
    // (see loadFailure()).
    explicit PersistenceController(bool inMemory);
    // An on-disk store at a chosen file (its folder must exist or be creatable).
    explicit PersistenceController(const std::filesystem::path& storeFile);
    // A file name as a C string would convert to bool and open the in-memory store: say
    // std::filesystem::path.
    PersistenceController(const char*) = delete;
    ~PersistenceController();
    PersistenceController(const PersistenceController&) = delete;
    PersistenceController& operator=(const PersistenceController&) = delete;

    // $XDG_DATA_HOME/com.ostravell.kelvra/Kelvra.sqlite, in the ".uitesting" folder for a run
    // under "--ui-testing" (see files::applicationDataFolder), read from the environment at each
    // call (a test's private home is never taken over by the next); the folder is created when
    // missing.
    static std::filesystem::path storeLocation(bool uiTesting);

    bool isInMemory() const;
    // The store file (empty for the in-memory store).
    const std::filesystem::path& storeFile() const;
    // Why the store could not be opened; nothing when it works.
    std::optional<std::string> loadFailure() const;
    // The system's own words for that failure with the path it concerns (for the diagnostic log),
    // where loadFailure() says it in other words; nothing otherwise.
    std::optional<std::string> loadFailureCause() const;
    // Whether it could not be opened because another open of the same store holds it (another
    // running copy, or another process holding the folder's lock); loadFailure() then says so.
    bool isHeldElsewhere() const;
    // The files an unreadable store was moved to when it was set aside at opening (the store
    // file first, then its journal files); empty when nothing was set aside.
    std::vector<std::filesystem::path> setAsideFiles() const;

    // A store set aside beside its store file, at this start or an earlier one, and when.
    struct SetAsideLibrary {
        std::filesystem::path file;
        TimePoint setAside;
    };
    // Of the entries named "<store stem>.broken-…" beside `storeFile` (set-aside stores and their
    // journal files), the one set aside last: by the UTC time its name carries
    // ("…broken-20250102T030405Z…", known to the second) or, for a name without one, by its last
    // change. Nothing when there is none. Reads the folder only; throws
    // std::filesystem::filesystem_error when it cannot be listed or such an entry cannot be dated.
    static std::optional<SetAsideLibrary> newestSetAsideLibrary(const std::filesystem::path& storeFile);

    // Ends the store for the rest of the run: waits for the running unit of work, checkpoints the
    // journal into the store file, closes the connection and then removes the store file and its
    // "-wal" and "-shm" files by their names (a link of that name goes, never its target; a
    // missing file is fine). Every later unit of work fails with `reason`. Nothing for the
    // in-memory store but the closing. Must not be called from inside a unit of work.
    void closeAndRemoveFiles(const std::string& reason);

    // Called after every unit of work that committed. None by default.
    void setPostSaveHook(std::function<void()> hook);
    // Called after every unit of work that committed a change to the user's own content: a
    // board, a concept, a chat turn or a note added, changed or removed (usage records, versions
    // and the like do not count). Called on the thread that ran the unit, outside it. None by
    // default.
    void setContentChangeHook(std::function<void()> hook);

    // Hands the memory the connection's caches hold back to the heap (after long work that read or
    // wrote much of the store); they fill again as the store is used. Waits for the running unit.
    void releaseMemory();

    // For long work in the background that gives way to other work: whether a unit of work is
    // waiting for the running one to end (a unit that gives way itself does not count), and how
    // many units have begun so far.
    bool hasWaitingUnits() const;
    std::uint64_t unitsBegun() const;

    // Runs `block(StoreContext&)` as one unit of work on the calling thread (after the running
    // unit of another thread ends) and returns its value; called inside a unit of the same thread,
    // it runs as a savepoint of that unit. When the block or the commit fails, nothing of the unit
    // is saved and exactly that failure is rethrown.
    template <class F>
    auto runUnitOfWork(F&& block) -> std::invoke_result_t<F&, StoreContext&> {
        using R = std::invoke_result_t<F&, StoreContext&>;
        if constexpr (std::is_void_v<R>) {
            runUnit([&](StoreContext& context) { block(context); });
        } else {
            std::optional<R> result;
            runUnit([&](StoreContext& context) { result.emplace(block(context)); });
            return std::move(*result);
        }
    }

    // The same for a unit that may change many rows in nested steps (an import, the removal of
    // many boards): the records that would undo its nested steps go to a temporary file once they
    // pass a few pages, instead of staying in memory, so the memory it holds does not grow with the
    // rows it changes. Inside a unit it runs as a nested step of that unit, as runUnitOfWork does.
    template <class F>
    auto runLargeUnitOfWork(F&& block) -> std::invoke_result_t<F&, StoreContext&> {
        using R = std::invoke_result_t<F&, StoreContext&>;
        if constexpr (std::is_void_v<R>) {
            runUnit([&](StoreContext& context) { block(context); }, UnitKind::large);
        } else {
            std::optional<R> result;
            runUnit([&](StoreContext& context) { result.emplace(block(context)); }, UnitKind::large);
            return std::move(*result);
        }
    }

    // The same for long work in the background that gives way to every other unit: once another
    // thread's unit waits for the store (see hasWaitingUnits()), the statement the block runs is
    // interrupted within a few hundred steps of the store's engine, the unit is rolled back
    // however the block then ends, and UnitGaveWay is thrown. Work of the block's own between its
    // statements looks at hasWaitingUnits() itself. It does not queue for the store either: while
    // another thread's unit holds it, UnitGaveWay is thrown at once, the block not run (waking up
    // only when that unit ends would take a processor from the thread that goes on with its next
    // unit). Inside a unit of the same thread it runs as a nested step of that unit and gives way
    // only as that unit does.
    template <class F>
    auto runUnitOfWorkGivingWay(F&& block) -> std::invoke_result_t<F&, StoreContext&> {
        using R = std::invoke_result_t<F&, StoreContext&>;
        if constexpr (std::is_void_v<R>) {
            runUnit([&](StoreContext& context) { block(context); }, UnitKind::givingWay);
        } else {
            std::optional<R> result;
            runUnit([&](StoreContext& context) { result.emplace(block(context)); }, UnitKind::givingWay);
            return std::move(*result);
        }
    }

private:
    enum class UnitKind { ordinary, large, givingWay };
    void runUnit(const std::function<void(StoreContext&)>& body, UnitKind kind = UnitKind::ordinary);
    void open(const std::filesystem::path& file);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvra
