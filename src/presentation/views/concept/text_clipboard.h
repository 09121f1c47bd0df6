#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <utility>

namespace kelvra {

// The system clipboard as the Concept tab uses it: a count that moves with every change, a call
// at every change, its plain text, and writing a plain text. Tests hand the tab a clipboard of
// their own.
class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // Called after every change of the content (one listener; a new one replaces the last).
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
    // Moves on with every change of the clipboard's content (by this or any application).
    virtual std::uint64_t changeCount() const = 0;
    // The clipboard's plain text; empty when it holds none.
    virtual QString text() const = 0;
    virtual void setText(const QString& text) = 0;

protected:
    void notifyChanged() const {
        if (listener_) listener_();
    }

private:
    std::function<void()> listener_;
};

// The application's clipboard (QGuiApplication::clipboard()). The count starts at 1, so the
// first look examines what the clipboard held before.
class SystemClipboard final : public QObject, public TextClipboard {
    Q_OBJECT
public:
    explicit SystemClipboard(QObject* parent = nullptr);
    std::uint64_t changeCount() const override { return changes_; }
    QString text() const override;
    void setText(const QString& text) override;

private:
    std::uint64_t changes_ = 1;
};

}  // namespace kelvra
