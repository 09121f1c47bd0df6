/*
 * Holds the panel's layout values in memory and converts the mode to and from its text name. Each
 * layout setter compares first, then stores, then emits its own signal, so a listener already
 * reads the new value and a repeated value causes no further round of updates.
 */
#include "presentation/viewmodels/main_window/panel_layout_model.h"

#include <utility>

#include "domain/repositories/preference_store.h"

namespace kelvra {

const char* detailPanelModeName(DetailPanelMode mode) {
    return mode == DetailPanelMode::undocked ? "undocked" : "docked";
}

// The match is exact and case-sensitive, so "Docked" gives no mode.
std::optional<DetailPanelMode> detailPanelModeFromName(std::string_view name) {
    if (name == "docked") return DetailPanelMode::docked;
    if (name == "undocked") return DetailPanelMode::undocked;
    return std::nullopt;
}

PanelLayoutModel::PanelLayoutModel(std::shared_ptr<PreferenceStore> preferences, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)) {}

void PanelLayoutModel::setMode(DetailPanelMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    emit modeChanged();
}

void PanelLayoutModel::setDockedWidth(double width) {
    if (width == dockedWidth_) return;
    dockedWidth_ = width;
    emit dockedWidthChanged();
}

void PanelLayoutModel::setCollapsed(bool collapsed) {
    if (collapsed == collapsed_) return;
    collapsed_ = collapsed;
    emit collapsedChanged();
}

void PanelLayoutModel::setReadingMode(bool reading) {
    if (reading == readingMode_) return;
    readingMode_ = reading;
    emit readingModeChanged();
}

void PanelLayoutModel::setReadingWidth(double width) {
    if (width == readingWidth_) return;
    readingWidth_ = width;
    emit readingWidthChanged();
}

void PanelLayoutModel::setUndockedFrame(const QRectF& frame) {
    // QRectF compares approximately, so a frame that differs only by floating-point rounding keeps
    // the old value and stays silent.
    if (frame == undockedFrame_) return;
    undockedFrame_ = frame;
    emit undockedFrameChanged();
}

}  // namespace kelvra
