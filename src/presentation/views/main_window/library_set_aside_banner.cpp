/*
 * Builds a warning bar and composes the sentences it can carry. The two static functions only make
 * text from a path and, in one case, a failure reason; the constructor takes the finished message,
 * shows it in a wrapping label and exposes it to accessibility tools as an alert. Dismissing hides
 * the bar without deleting it. Painting reads the theme afresh from the design environment, which
 * must therefore outlive the bar.
 */
#include "presentation/views/main_window/library_set_aside_banner.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

LibrarySetAsideBanner::LibrarySetAsideBanner(const DesignEnvironment& design, const QString& message,
                                             QWidget* parent)
    : QWidget(parent), design_(design) {
    setObjectName(QStringLiteral("library-set-aside-banner"));
    setAccessibleName(message);
    setAccessibleRole(this, QAccessible::AlertMessage);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    // Top alignment keeps the symbol, like the dismiss button below, level with the start of the
    // message when it wraps to several lines.
    layout->addWidget(new SymbolView(design_, QStringLiteral("exclamationmark.triangle.fill"), 14,
                                     &SVTheme::warningYellow, this),
                      0, Qt::AlignTop);
    text_ = new ThemedLabel(design_, message, TypographyToken::caption, &SVTheme::textPrimary, this);
    text_->setObjectName(QStringLiteral("library-set-aside-banner-message"));
    text_->setWordWrap(true);
    // The folder can be copied from the bar to find the kept file.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text_, 1);
    auto* dismiss = new PlatformButton(design_, QString(), QStringLiteral("xmark"), this);
    dismiss->setLook(PlatformButton::Look::plain);
    dismiss->setSymbolSize(10);
    dismiss->setLabelColor(&SVTheme::textSecondary);
    dismiss->setObjectName(QStringLiteral("library-set-aside-banner-dismiss"));
    dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    dismiss->setToolTip(QStringLiteral("Dismiss"));
    layout->addWidget(dismiss, 0, Qt::AlignTop);
    dismiss_ = dismiss;
    connect(dismiss, &QAbstractButton::clicked, this, &QWidget::hide);
}

namespace {

QString fileName(const std::filesystem::path& file) {
    return QString::fromStdString(file.filename().string());
}

QString folderOf(const std::filesystem::path& file) {
    return QDir::toNativeSeparators(QString::fromStdString(file.parent_path().string()));
}

}  // namespace

QString LibrarySetAsideBanner::setAsideMessage(const std::filesystem::path& keptFile) {
    // Both values go into one arg() call, so a file name that itself contains %2 is shown as it
    // stands instead of being filled in.
    return QStringLiteral(
               "Your library could not be opened, so a new one was started. The old library was "
               "kept as \u201c%1\u201d in %2. You can restore a backup with Help \u203a "
               "Backups\u2026")
        .arg(fileName(keptFile), folderOf(keptFile));
}

QString LibrarySetAsideBanner::leftAsItIsMessage(const std::filesystem::path& storeFile,
                                                 const std::string& reason) {
    // The reason is a sentence of the store's; an engine's own words may come without its stop.
    QString why = QString::fromStdString(reason).trimmed();
    // Tested after trimming, so a reason made only of blanks gets this default too.
    if (why.isEmpty()) why = QStringLiteral("Your library could not be opened.");
    // Another sentence follows directly, so the reason needs an end mark: "disk error" becomes
    // "disk error.", while text already ending in one stays unchanged.
    if (!why.endsWith(u'.') && !why.endsWith(u'!') && !why.endsWith(u'?')) why += u'.';
    return QStringLiteral("%1 It was left as it is: \u201c%2\u201d in %3. Nothing can be saved in this run.")
        .arg(why, fileName(storeFile), folderOf(storeFile));
}

void LibrarySetAsideBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto& theme = design_.theme();
    p.fillRect(rect(), theme.sidebarBackground);
    QColor tint = theme.warningYellow;
    tint.setAlphaF(0.14f);
    // The tint has to go on second, over the background. With opaque theme colours, a background
    // channel of 40 under a tint channel of 255 gives 0.14 * 255 + 0.86 * 40, about 70.
    p.fillRect(rect(), tint);
}

}  // namespace kelvra
