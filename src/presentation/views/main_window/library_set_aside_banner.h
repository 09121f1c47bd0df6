#pragma once
// The bar under the top bar that tells, from the start of a run, that the library could not be
// opened: either it was moved aside and a new one started (the file it was kept as, its folder,
// and where a backup can be restored), or it was left as it is (why, the file and its folder).
// Without it the empty library would read as if every board were lost. It shows until it is
// dismissed.

#include <QWidget>

#include <filesystem>
#include <string>

class QAbstractButton;
class QLabel;

namespace kelvra {

class DesignEnvironment;

class LibrarySetAsideBanner : public QWidget {
    Q_OBJECT
public:
    // The bar with `message`: setAsideMessage() or leftAsItIsMessage().
    LibrarySetAsideBanner(const DesignEnvironment& design, const QString& message, QWidget* parent = nullptr);

    // What the bar says about a library moved aside as `keptFile`.
    static QString setAsideMessage(const std::filesystem::path& keptFile);
    // What the bar says about the library `storeFile` that could not be opened for `reason` (the
    // failure's own words) and was left as it is.
    static QString leftAsItIsMessage(const std::filesystem::path& storeFile, const std::string& reason);

    QLabel* messageLabel() const { return text_; }
    QAbstractButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QLabel* text_;
    QAbstractButton* dismiss_;
};

}  // namespace kelvra
