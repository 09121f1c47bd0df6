#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domain/repositories/media_cleanup_service.h"

namespace kelvra {

class DiagnosticLog;
class NodeRepository;

// The media clean-up over the file system. A node's address is acted on only when it is a
// "file:" address whose file, once the folder that holds it is resolved to its real location,
// lies inside one of the given media folders (also resolved), and is a regular file there. The
// final step goes folder by folder from the media folder without following any link, and the
// file's own name is never followed either, so a link placed in the way (even after the check)
// leads nowhere. Anything else (a folder, a link, a device, a file elsewhere) is left alone.
//
// Held files wait in a ".held" folder inside their own media folder (same file system, so the
// move is a rename): ".held/<hold id>/0", "1", … Before any file of a hold is moved, a journal
// beside them ("journal", written atomically and flushed to disk) names the place each came from,
// relative to its media folder, so that a run that ends before the hold is put back or released
// leaves enough for the next start to finish it (recoverHeldMedia()). Thread-safe.
class FileMediaCleanupService final : public MediaCleanupService {
public:
    static constexpr std::string_view kHoldFolderName = ".held";
    // The name a held file of unknown origin is given in its media folder: "held-<hold id>-<n>".
    static constexpr std::string_view kUnknownOriginPrefix = "held-";

    // The store a start judges the held files of earlier runs by.
    enum class StoreAtStart {
        opened,      // opened as it was: its concepts say which files go back
        setAside,    // unreadable, set aside for a new one: every held file goes back
        unreadable,  // not opened at all: nothing is touched
    };

    // An entry of the hold folders a start cannot judge safely: left as it is, nothing it leads
    // to followed.
    struct LeftAsItIs {
        std::filesystem::path path;
        std::string why;  // "a link", "not a folder", "not named by a hold's identifier", …

        friend bool operator==(const LeftAsItIs&, const LeftAsItIs&) = default;
    };

    // What a start did with the holds earlier runs left.
    struct HeldMediaRecovery {
        int putBack = 0;          // back at the place a concept points at
        int keptBeside = 0;       // that place was taken or gone: in the media folder under a free name
        int ofUnknownOrigin = 0;  // no readable journal named their place: in the media folder as
                                  // "held-<hold id>-<n>"
        int removed = 0;          // no concept points at them any more
        // Why nothing was done: the files stay held for a later start. None when the holds were
        // handled or there were none.
        std::optional<std::string> leftHeld = std::nullopt;
        // What was found in the hold folders and left as it is, in the order found.
        std::vector<LeftAsItIs> leftAsItIs = {};

        friend bool operator==(const HeldMediaRecovery&, const HeldMediaRecovery&) = default;
    };

    // `mediaFolders`: the only folders whose files may be removed. Missing ones are skipped.
    explicit FileMediaCleanupService(std::vector<std::filesystem::path> mediaFolders);

    // The folders whose files belong to the concepts: "media/video" and "media/audio" in the
    // application's data folder. The narration cache ("media/audio-cache") is not one of them:
    // its copies stand for remote addresses and are kept. A folder that is a link, or that (or
    // whose parent) belongs to someone else, is never used.
    static std::vector<std::filesystem::path> standardMediaFolders();

    // A file is one that an address of `stored` names when both lead to the same place once
    // resolved (another spelling of the same path, a link to the media folder): only the stored
    // addresses whose file name is one of the removed files' are resolved.
    void deleteMedia(const std::vector<NodeInfo>& nodes, const std::vector<std::string>& stored) override;
    MediaHold holdMedia(const std::vector<NodeInfo>& nodes, const std::vector<std::string>& stored) override;
    void restoreMedia(const MediaHold& hold) override;
    void releaseMedia(const MediaHold& hold, const std::vector<std::string>& stored) override;

    // Finishes the holds an earlier run left in the media folders (a crash or kill before their
    // put-back or release), never one of this object's own. With the store opened, its concepts'
    // addresses are read once (NodeRepository::fetchMediaAddresses()) and each held file whose
    // journal names a place one of them points at goes back there; the others are removed. With
    // the store set aside every held file goes back. A file never goes over one that took its
    // place (it is kept beside under a free name), and a file whose journal is missing or damaged
    // is moved into its media folder as "held-<hold id>-<n>", never removed. The hold folders go.
    // When the store could not be opened, or its addresses cannot be read, nothing is touched and
    // `leftHeld` says why. Places read from a journal lead only into the media folder, folder by
    // folder without following links. What cannot be judged safely (a ".held" or a hold folder
    // that is a link or no folder, an entry of ".held" not named by a hold's identifier, a folder
    // or other non-file inside a hold, a file that could not be moved or removed) is left as it is
    // and named in `leftAsItIs`. Never throws.
    HeldMediaRecovery recoverHeldMedia(NodeRepository& nodes, StoreAtStart store);

    // The local path of an address as the players read it: a "file:" address ("file:///p",
    // "file://localhost/p" or "file:/p", percent escapes decoded, any query or fragment left out)
    // or a bare absolute path ("/p", taken as it stands); nothing for any other address.
    static std::optional<std::filesystem::path> localPath(std::string_view address);

private:
    // A file found inside a media folder: the folder's real path, the folders below it and the
    // file's name.
    struct Location {
        std::filesystem::path root;
        std::vector<std::string> folders;
        std::string name;

        friend auto operator<=>(const Location&, const Location&) = default;
        friend bool operator==(const Location&, const Location&) = default;
    };
    struct HeldFile {
        Location original;
        std::string address;
        bool moved = false;  // false: it could not be moved and still sits at its place
    };

    // The places of addresses for one operation: the media folders are resolved once, and each
    // folder the addresses name once.
    class Locator;
    // The places `addresses` lead to, of those whose file name is one of `names` only.
    static std::set<Location> placesOf(Locator& locate, const std::vector<std::string>& addresses,
                                       const std::set<std::string>& names);
    static void removeAt(const Location& location);
    // Moves the held file `index` of the hold `id` back to its place, or when that is taken or
    // its folder gone, into its media folder under a free name; false when it stays held.
    static bool putBack(const Uuid& id, std::size_t index, const HeldFile& file);

    std::vector<std::filesystem::path> folders_;
    std::mutex mutex_;
    // Removes a hold's files from the table and hands them over (empty when unknown).
    std::vector<HeldFile> takeHold(const Uuid& id);

    std::map<Uuid, std::vector<HeldFile>> holds_;
};

// Logs what a start did with the media files earlier runs left held: one entry for each kind of
// outcome there was.
void logHeldMediaRecovery(DiagnosticLog& log, const FileMediaCleanupService::HeldMediaRecovery& recovery);

}  // namespace kelvra
