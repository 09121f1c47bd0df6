#pragma once
// The creator profile window's content: "Loading profile…", the failure ("Couldn't load this
// profile.", no retry) or the creator's profile in a scroll area — the header with avatar, name
// and rating line, the about text, the courses with their market links and the recent reviews.
// Everything the creator and other buyers wrote is shown as plain text.
//
// Long lists are built in batches as the reader scrolls toward their end, so a creator with
// thousands of courses and reviews paints at once.

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <string>

#include "domain/entities/creator_profile.h"

class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace kelvra {

class CreatorProfileViewModel;
class DesignEnvironment;
class BrowserAddressPolicy;
class UrlOpener;

class CreatorProfileView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 480;
    static constexpr int kMinimumHeight = 520;
    // Rows added to the profile at a time (and more while the end of what is built is in view).
    static constexpr std::size_t kRowBatch = 40;

    // The model must outlive the view. `websiteBase` is the service's website (course pages are
    // "<website>/market/<id>"); `opener` hands them to the browser when `addresses` let it (none:
    // no page is opened).
    CreatorProfileView(const DesignEnvironment& design, CreatorProfileViewModel& model,
                       std::shared_ptr<UrlOpener> opener,
                       std::shared_ptr<const BrowserAddressPolicy> addresses, std::string websiteBase,
                       QWidget* parent = nullptr);
    ~CreatorProfileView() override;

    // Never smaller than 480 × 520, whatever the content asks for.
    QSize minimumSizeHint() const override;

    // The course and review rows built so far.
    std::size_t builtRows() const { return built_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void buildContent(const CreatorProfile& profile);
    void buildMoreRows();
    QWidget* courseRow(const CreatorProfile::CourseItem& course, QWidget* parent);
    QWidget* reviewBox(const CreatorProfile::ReviewItem& review, QWidget* parent);
    void openCourse(const std::string& courseId);

    const DesignEnvironment& design_;
    CreatorProfileViewModel& model_;
    std::shared_ptr<UrlOpener> opener_;
    std::shared_ptr<const BrowserAddressPolicy> addresses_;
    std::string websiteBase_;

    QStackedLayout* states_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* failure_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPointer<QWidget> page_;
    QVBoxLayout* column_ = nullptr;
    // The profile being shown, and how many of its course and review rows are built.
    std::unique_ptr<CreatorProfile> shown_;
    std::size_t built_ = 0;
    bool filling_ = false;
};

}  // namespace kelvra
