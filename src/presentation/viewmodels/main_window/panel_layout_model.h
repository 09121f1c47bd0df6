#pragma once
// The detail panel's layout values: docked or in its own window, the widths, the collapsed and
// reading states and the undocked window's frame, with the preference store they may be kept in
// and the board they belong to. Made once by the container; it starts every run with the values
// below and reads or writes nothing of the store itself.

#include <QObject>
#include <QRectF>
#include <memory>
#include <optional>
#include <string_view>

#include "shared/uuid.h"

namespace kelvra {

class PreferenceStore;

enum class DetailPanelMode { docked, undocked };
const char* detailPanelModeName(DetailPanelMode mode);
// The mode of "docked" or "undocked"; any other text is no mode.
std::optional<DetailPanelMode> detailPanelModeFromName(std::string_view name);

class PanelLayoutModel : public QObject {
    Q_OBJECT
public:
    static constexpr double kDockedWidth = 280;
    static constexpr double kReadingWidth = 440;
    static constexpr QRectF kUndockedFrame{0, 0, 800, 600};

    explicit PanelLayoutModel(std::shared_ptr<PreferenceStore> preferences, QObject* parent = nullptr);

    DetailPanelMode mode() const { return mode_; }
    double dockedWidth() const { return dockedWidth_; }
    bool isCollapsed() const { return collapsed_; }
    bool isReadingMode() const { return readingMode_; }
    double readingWidth() const { return readingWidth_; }
    const QRectF& undockedFrame() const { return undockedFrame_; }
    const std::shared_ptr<PreferenceStore>& preferences() const { return preferences_; }
    const std::optional<Uuid>& graphId() const { return graphId_; }

    // The layout setters notify only on a change; the board is a plain field.
    void setMode(DetailPanelMode mode);
    void setDockedWidth(double width);
    void setCollapsed(bool collapsed);
    void setReadingMode(bool reading);
    void setReadingWidth(double width);
    void setUndockedFrame(const QRectF& frame);
    void setGraphId(std::optional<Uuid> id) { graphId_ = std::move(id); }

signals:
    void modeChanged();
    void dockedWidthChanged();
    void collapsedChanged();
    void readingModeChanged();
    void readingWidthChanged();
    void undockedFrameChanged();

private:
    DetailPanelMode mode_ = DetailPanelMode::docked;
    double dockedWidth_ = kDockedWidth;
    bool collapsed_ = false;
    bool readingMode_ = false;
    double readingWidth_ = kReadingWidth;
    QRectF undockedFrame_ = kUndockedFrame;
    std::shared_ptr<PreferenceStore> preferences_;
    std::optional<Uuid> graphId_;
};

}  // namespace kelvra
