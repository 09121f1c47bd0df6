#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

namespace kelvra {

class DesignEnvironment;

// One media chip: a symbol and a label in a rounded outline, tinted with its accent while on.
class MediaToggleChip : public QAbstractButton {
    Q_OBJECT
public:
    // `lightAccent` and `darkAccent`: the accent in the light and the dark appearance.
    MediaToggleChip(const DesignEnvironment& design, const QString& systemName, const QString& label,
                    QColor lightAccent, QColor darkAccent, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QString systemName_;
    QColor lightAccent_;
    QColor darkAccent_;
};

// "Create also:" and the Video and Audio chips with which the media to make with a new board are
// chosen. The chips are checkable buttons; the bar only shows and flips the caller's two flags.
class MediaToggleBar : public QWidget {
    Q_OBJECT
public:
    MediaToggleBar(const DesignEnvironment& design, bool includesVideo, QWidget* parent = nullptr);

    MediaToggleChip* videoChip() const { return video_; }
    MediaToggleChip* audioChip() const { return audio_; }
    void setIncludeVideo(bool on);
    void setIncludeAudio(bool on);

signals:
    void includeVideoToggled(bool on);
    void includeAudioToggled(bool on);

private:
    MediaToggleChip* video_ = nullptr;
    MediaToggleChip* audio_;
};

}  // namespace kelvra
