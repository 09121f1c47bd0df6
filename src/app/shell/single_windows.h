#pragma once

// The application's single windows, opened by identifier: opening one that is already open
// brings it forward instead of making a second. Each content is made anew when its window opens.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QWidget;

namespace kelvra {

class SingleWindows : public QObject {
    Q_OBJECT

public:
    struct Kind {
        std::string id;
        QString title;
        QSize defaultSize;
        // Makes the window's content; none: the window is not available in this version.
        std::function<QWidget*()> make;
    };

    explicit SingleWindows(QObject* parent = nullptr);
    ~SingleWindows() override;

    // The eight windows with their titles and default sizes; contents are added with setContent.
    static std::vector<Kind> standardKinds();

    void add(Kind kind);
    void setContent(const std::string& id, std::function<QWidget*()> make);

    // Creates the window (at its default size, not smaller than its content's minimum) or raises
    // the one that is open. Unknown identifiers do nothing. Answers the window.
    QWidget* open(const std::string& id);
    // Closes the window when it is open.
    void dismiss(const std::string& id);
    // The open window of that identifier, or none.
    QWidget* window(const std::string& id) const;
    bool isOpen(const std::string& id) const { return window(id) != nullptr; }
    const Kind* kind(const std::string& id) const;

signals:
    void windowOpened(const QString& id);

private:
    std::vector<Kind> kinds_;
    std::map<std::string, QPointer<QWidget>> open_;
};

}  // namespace kelvra
