#pragma once
// The "My Courses & Books" sheet's content, 640 × 640: the hosted books with Teach Me, the owned
// courses with Import, "Author ↗" and "Review", the empty state with the market link, a list that
// could not be read with Retry, the log-in offered when nobody is signed in, the import's failure
// line, and the buyer's review sheet over it. Other people's text shows as plain text.

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <vector>

#include "domain/repositories/knowledge_api.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kelvra {

class DesignEnvironment;
class MyCoursesViewModel;

class MyCoursesView final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const KnowledgeAPI::MyBook&)> onTeachBook;  // none: Teach Me only closes
        std::function<void()> close;                                   // ends the sheet
        std::function<void()> openMarket;                              // the market in the browser
    };

    // The view owns `model` (made for this opening) and starts its load when first shown.
    MyCoursesView(const DesignEnvironment& design, MyCoursesViewModel* model, Actions actions,
                  QWidget* parent = nullptr);
    ~MyCoursesView() override;

    QDialog* reviewSheet() const { return review_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void syncReview();
    void buildMoreCourses();
    QWidget* courseRow(std::size_t index, bool imported, QWidget* parent);
    QWidget* bookRow(const KnowledgeAPI::MyBook& book, QWidget* parent);

    const DesignEnvironment& design_;
    MyCoursesViewModel* model_;
    Actions actions_;
    bool started_ = false;
    QWidget* spinner_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<QWidget> content_;
    QPointer<QDialog> review_;
    // Course rows are built in batches as the reader scrolls toward the end of those built.
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* courseColumn_ = nullptr;
    std::vector<bool> marks_;
    std::size_t builtCourses_ = 0;
};

}  // namespace kelvra
