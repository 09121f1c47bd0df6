/*
 * Opening notes the place shown now, reads and resolves the configuration in a task, and publishes
 * a sheet item if that place is still shown. Closing cancels the task and clears the item.
 */
#include "presentation/viewmodels/media/video_compose_opener.h"

#include <utility>

namespace kelvra {

VideoComposeOpener::VideoComposeOpener(Sources sources, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), load_(sources_.pool) {}

void VideoComposeOpener::open(Control control) {
    const Place place = sources_.current ? sources_.current() : Place{};
    // The task gets copies of the source functions and the board id, so the worker reads no member
    // of this object.
    load_.start(
        this,
        [loadSettings = sources_.loadSettings, boardConfig = sources_.boardConfig,
         board = place.boardId](std::stop_token) {
            const AppSettings settings = loadSettings ? loadSettings() : AppSettings{};
            std::optional<BoardConfig> config;
            // Without a board or a configuration source, config stays empty and only the settings
            // supply values to the resolve.
            if (board && boardConfig) config = boardConfig(*board);
            return ResolvedBoardConfig::resolve(config, settings);
        },
        [this, place, control](TaskResult<ResolvedBoardConfig> result) {
            // Read for another concept or board than the one shown now: stale.
            if (sources_.current && !(sources_.current() == place)) return;
            if (!result.ok()) {
                if (!result.cancelled()) emit failed(QString::fromStdString(result.errorMessage()));
                return;
            }
            VideoComposeSheetItem item;
            item.id = Uuid::random();
            item.options = result.value().videoCompose;
            if (control == Control::generateAction) item.boardRules = result.value().videoGenRules;
            item_ = std::move(item);
            emit itemChanged();
        });
}

void VideoComposeOpener::close() {
    load_.cancel();
    // A close with no item shown still cancels the load above but sends no signal.
    if (!item_) return;
    item_.reset();
    emit itemChanged();
}

}  // namespace kelvra
