#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "shared/date_time.h"

namespace kelvra {

class DiagnosticLog;
class NodeRepository;
class TimeSource;

// Clears the video folder of files no concept refers to any more: every ".mp4" file (the
// extension in any case) that is not referenced and has not changed for the grace period goes to
// the desktop's Trash, or is deleted when it cannot go there. Only regular files of this user
// that sit directly in the folder are considered; folders, links and other users' files stay.
// One sweep runs at a time; a sweep may take a while (it blocks).
class VideoOrphanSweep {
public:
    // The paths of every video file a concept refers to. Throws IncompleteReferences (or any
    // other exception) when the set cannot be had whole: the sweep then moves nothing.
    using ReferenceFunction = std::function<std::unordered_set<std::string>()>;

    // The reference set is missing some concepts: the store could not be read whole.
    class IncompleteReferences : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Seven days: what the launch's sweep leaves alone.
    static constexpr std::chrono::seconds kLaunchGracePeriod{604800};

    // A library set aside beside the store (unreadable, a new one started in its place): a backup
    // of it restored later needs the videos it had, which the new library does not refer to.
    struct EarlierLibrary {
        std::filesystem::path file;
        TimePoint setAside;  // known to the second
    };
    // How much later than a set-aside moment a video must have changed to count as newer than that
    // library: the moment is known to the second, and file times and the clock may differ a little.
    static constexpr std::chrono::seconds kSetAsideMargin{60};

    // What one sweep did.
    struct Outcome {
        int handled = 0;        // orphans handled, as sweep(gracePeriod) counts them
        int keptAsEarlier = 0;  // orphans kept as videos from before a set-aside library
        bool swept = false;     // the folder was listed and the references were read whole
    };

    // `clock` (the system's when none) dates the sweep; `log` (optional) hears why a sweep was
    // skipped.
    VideoOrphanSweep(std::filesystem::path videoCacheDirectory, ReferenceFunction fetchReferencedVideoPaths,
                     std::shared_ptr<DiagnosticLog> log = nullptr, const TimeSource* clock = nullptr);

    // Lists the folder (one level), then asks for the references once, then handles every
    // orphan in the listing's order: to the Trash, else deleted, else left. Returns the number of
    // orphans handled, those it failed to remove included. A file whose age (now minus its last
    // change) is below `gracePeriod`, or whose date cannot be read, is no orphan. A folder that
    // cannot be listed, or that is a link or someone else's, gives 0 without asking for the
    // references; a failed reference read gives 0 as well.
    int sweep(std::chrono::duration<double> gracePeriod);
    // As above; besides, with `keepChangedBefore`, an orphan whose last change is not more than
    // kSetAsideMargin after that moment stays (counted in `keptAsEarlier`).
    Outcome sweep(std::chrono::duration<double> gracePeriod, std::optional<TimePoint> keepChangedBefore);

    // The reference set of these video addresses: the normalised paths of those that name a local
    // file as the players read them (FileMediaCleanupService::localPath; remote ones left out).
    static std::unordered_set<std::string> referencedVideoPaths(const std::vector<std::string>& addresses);

    // The reference function over the store: the video addresses of every node, through
    // NodeRepository::fetchVideoAddresses() (narration plays no part). A read that fails throws
    // IncompleteReferences.
    static ReferenceFunction nodeReferences(std::shared_ptr<NodeRepository> nodes);

    // The launch's sweep of `videoFolder` ("media/video" of the application's data folder) with
    // the store's references and the seven days' grace. When it handled at least one file,
    // writes the line "[SH.7] video sweep trashed N orphaned file(s)" to `out`. Returns N.
    // With an `earlier` library the videos from before it stay, and once the sweep has run `log`
    // hears that rule with the library's file and how many orphans it kept.
    static int sweepAtLaunch(const std::filesystem::path& videoFolder, std::shared_ptr<NodeRepository> nodes,
                             std::shared_ptr<DiagnosticLog> log, std::ostream& out,
                             const std::optional<EarlierLibrary>& earlier = std::nullopt);

private:
    std::unordered_set<std::string> referencedNames(const std::unordered_set<std::string>& paths) const;

    std::filesystem::path folder_;
    ReferenceFunction fetchReferences_;
    std::shared_ptr<DiagnosticLog> log_;
    const TimeSource* clock_;
    std::mutex running_;
};

}  // namespace kelvra
