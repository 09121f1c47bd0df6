#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "domain/entities/app_settings.h"
#include "domain/entities/board_config.h"
#include "domain/entities/media_options.h"
#include "presentation/tasks/task_slot.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

// What one opening of the video compose sheet starts from.
struct VideoComposeSheetItem {
    Uuid id;  // new at every opening
    VideoComposeOptions options;
    std::string boardRules;
};

// The concept tab's side of the compose sheet: an opening loads the global settings and the
// board's configuration on a worker, resolves them and then sets the item the sheet is shown
// for. An opening whose concept or board changed while it was being read is dropped, so the
// sheet never shows one board's options and rules for another board's concept; a newer opening
// replaces one under way. GUI thread.
class VideoComposeOpener : public QObject {
    Q_OBJECT
public:
    // Which control opened the sheet: the explanation's "Generate" shows the board's video rules,
    // the regenerate control of an existing video shows none.
    enum class Control { generateAction, regenerateControl };

    struct Place {
        std::optional<Uuid> conceptId;
        std::optional<Uuid> boardId;
        friend bool operator==(const Place&, const Place&) = default;
    };
    struct Sources {
        // The concept and the board shown now (GUI thread).
        std::function<Place()> current;
        // The stored global settings (on a worker).
        std::function<AppSettings()> loadSettings;
        // The configuration of a board; none when it follows the global settings (on a worker).
        std::function<std::optional<BoardConfig>(const Uuid& boardId)> boardConfig;
        // None: the application's global pool.
        QThreadPool* pool = nullptr;
    };

    explicit VideoComposeOpener(Sources sources, QObject* parent = nullptr);

    void open(Control control);
    // The item the sheet is shown for; none while no sheet shows.
    const std::optional<VideoComposeSheetItem>& item() const { return item_; }
    // Closes the sheet (both of its callbacks do) and drops an opening under way.
    void close();
    bool isOpening() const { return load_.isRunning(); }

signals:
    void itemChanged();
    // The settings or the board's configuration could not be read: the sheet does not open.
    void failed(const QString& message);

private:
    Sources sources_;
    TaskSlot load_;
    std::optional<VideoComposeSheetItem> item_;
};

}  // namespace kelvra
