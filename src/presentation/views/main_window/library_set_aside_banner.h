#pragma once
// The bar under the top bar that tells, from the start of a run, that the library could not be
// opened and was moved aside: the file it was kept as, its folder, and where a backup can be
// restored. Without it the fresh empty library would read as if every board were lost. It shows
// until it is dismissed.

#include <QWidget>

#include <filesystem>

class QAbstractButton;
class QLabel;

namespace kelvra {

class DesignEnvironment;

class LibrarySetAsideBanner : public QWidget {
    Q_OBJECT
public:
    // `keptFile` is the store file as it was moved aside.
    LibrarySetAsideBanner(const DesignEnvironment& design, const std::filesystem::path& keptFile,
                          QWidget* parent = nullptr);

    // What the bar says about a library kept as `keptFile`.
    static QString message(const std::filesystem::path& keptFile);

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
