#pragma once

#include <QImage>
#include <QObject>
#include <QUrl>

namespace kelvra {

// One loaded piece of media that the players drive: a narration or a video. The players see only
// this interface, so their behaviour is tested with a scripted stand-in; the application's
// implementation sits on Qt Multimedia (media/qt). GUI thread only.
//
// Loading is asynchronous: after setSource() the status is `loading` until the media is known
// to be playable with a duration (`loaded`) or cannot be played (`failed`); statusChanged()
// reports each change. Media that the back end cannot go on with after it loaded (while playing
// too) fails the same way and stops: isPlaying() is false from then on; so does media that the
// back end ends right after Play without playing any of it. A failed playback stays failed; a new
// one loads the media again. An implementation may first try the play once more by itself (a
// back end that drops a play with an error); the playback counts as playing meanwhile.
class MediaPlayback : public QObject {
    Q_OBJECT
public:
    // What the media is played for: sound only, or pictures (and their sound).
    enum class Kind { sound, video };
    enum class Status { empty, loading, loaded, failed };

    using QObject::QObject;

    virtual void setSource(const QUrl& source) = 0;
    virtual QUrl source() const = 0;
    virtual Status status() const = 0;
    // Seconds; 0 while unknown. Where the file's content is known to run past the length the back
    // end tells, where that content ends.
    virtual double duration() const = 0;
    // Seconds: where the media's content ends, the end of its last picture or sound sample. The
    // duration for a whole file; short of it for a file whose samples stop before the length it
    // declares. The duration while that is not known.
    virtual double end() const = 0;
    // Seconds. Once played to the end: end(), whenever the back end's position reports came; for
    // content that runs past the length the back end tells, where the back end got, from that
    // length up to end().
    virtual double position() const = 0;
    virtual void setPosition(double seconds) = 0;
    // Whether it is playing now; false again by itself when the end is reached.
    virtual bool isPlaying() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // Stops playing (the position may go back to the start).
    virtual void stop() = 0;
    // Playback that sits at the end of its content while it says it plays (a back end that never
    // says it ended) has ended there: it is paused and position() reads end() until the next
    // play, seek or stop.
    virtual void settleAtEnd() = 0;
    // The picture showing now (video only; null before the first picture).
    virtual QImage currentFrame() const = 0;

signals:
    void statusChanged();
    void playingChanged();
    void positionChanged();
    void durationChanged();
    void frameChanged();
};

}  // namespace kelvra
