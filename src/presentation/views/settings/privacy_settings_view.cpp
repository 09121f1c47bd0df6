/*
 * Builds the page once in the constructor; after that only refresh() alters it. The model's
 * changed signal runs refresh(), which reads the sign-in state, progress and errors anew, so the
 * view keeps no state of its own beyond its widgets. Clicks travel the other way, to the model or
 * to one of the services. Download and deletion both need an answer from a dialog first, and a
 * missing service or a cancelled dialog ends the action without a message.
 */
#include "presentation/views/settings/privacy_settings_view.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QStandardPaths>
#include <QVBoxLayout>

#include "domain/repositories/url_opener.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/accounts/privacy_settings_view_model.h"
#include "presentation/views/qt_text.h"
#include "presentation/views/settings/settings_form.h"

namespace kelvra {

namespace {

using qt_text::q;

const QString kSignedInFooter = QStringLiteral(
    "Download everything we hold about your account — your profile, discussions, comments, likes, "
    "notifications, "
    "and payment metadata — as a JSON file. (GDPR right to access + portability.)");
const QString kSignedOutFooter = QStringLiteral(
    "These controls act on your server-side account data. Log in via the account menu (top-right) to enable "
    "them.");

// The label is made without a parent; adding it to the page's layout gives it one, and with it an
// owner.
ThemedLabel* footer(const DesignEnvironment& design, const QString& text) {
    auto* note = new ThemedLabel(design, text, TypographyToken::caption, &SVTheme::textSecondary);
    note->setWordWrap(true);
    note->setContentsMargins(2, 0, 2, 0);
    return note;
}

}  // namespace

// The services are moved into the member, so the handlers below have to read services_; the
// parameter is spent once the body starts.
PrivacySettingsView::PrivacySettingsView(const DesignEnvironment& design, PrivacySettingsViewModel& model,
                                         Services services, QWidget* parent)
    : QWidget(parent), design_(design), model_(model), services_(std::move(services)) {
    setObjectName(QStringLiteral("privacy-settings"));
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    // Everything below goes into the scrolled page, not into this widget directly, so a small
    // window scrolls the sections instead of squeezing them.
    auto* page = addVerticalScrollPage(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);

    // Your Data
    auto* data = new FormSection(design_, QStringLiteral("Your Data"), {}, page);
    notice_ = new ThemedLabel(design_, QStringLiteral("Log in to download or delete your account data."),
                              TypographyToken::caption, &SVTheme::textTertiary);
    notice_->setWordWrap(true);
    notice_->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    // Created without a text because the label depends on the download state; the refresh() at the
    // end of the constructor fills it in.
    download_ = new PlatformButton(design_, QString(), QStringLiteral("arrow.down.doc"));
    download_->setObjectName(QStringLiteral("privacy-download-data"));
    connect(download_, &QAbstractButton::clicked, this, [this] { startDownload(); });
    dataSection_ = data;
    // Kept in a member because refresh() hands this same row back to the section whenever the
    // sign-in state is applied.
    downloadRow_ = buttonRow(download_);
    data->addRow(notice_);
    data->addRow(downloadRow_);
    column->addWidget(data);
    // The signed-in text is just a starting value; refresh() picks the one that fits before the
    // constructor returns.
    dataFooter_ = footer(design_, kSignedInFooter);
    column->addWidget(dataFooter_);
    column->addSpacing(12);

    // Privacy
    auto* privacy = new FormSection(design_, QStringLiteral("Privacy"),
                                    QStringLiteral("Opens the full privacy policy in your browser — what we "
                                                   "collect, why, how long we keep it, and your rights."),
                                    page);
    auto* policy =
        new PlatformButton(design_, QStringLiteral("Read the Privacy Policy"), QStringLiteral("lock.shield"));
    policy->setObjectName(QStringLiteral("privacy-policy-link"));
    // The address is asked of the model at the click, not stored when the page is built. Without
    // an opener the click does nothing.
    connect(policy, &QAbstractButton::clicked, this, [this] {
        if (services_.opener) services_.opener->open(model_.privacyPolicyAddress());
    });
    privacy->addRow(buttonRow(policy));
    column->addWidget(privacy);
    column->addSpacing(12);

    // Account Deletion
    auto* deletion = new FormSection(
        design_, QStringLiteral("Account Deletion"),
        QStringLiteral(
            "Permanently deletes your account and all community data from our server (posts, comments, "
            "likes, notifications). Your boards on this computer are untouched. Payment records are kept "
            "as an anonymous skeleton for tax compliance. This cannot be undone."),
        page);
    delete_ = new PlatformButton(design_, QStringLiteral("Delete my account…"),
                                 QStringLiteral("person.fill.xmark"));
    delete_->setObjectName(QStringLiteral("privacy-delete-account"));
    delete_->setRole(PlatformButton::Role::destructive);
    // Goes through askDelete() and not straight to the model, so that a single click cannot delete
    // the account.
    connect(delete_, &QAbstractButton::clicked, this, [this] { askDelete(); });
    deletion->addRow(buttonRow(delete_));
    column->addWidget(deletion);
    column->addSpacing(12);

    // The two independent message rows; server texts are shown as plain text.
    downloadError_ =
        new ToneLabel(design_, TypographyToken::caption, &SVTheme::errorRed, &SVTheme::sidebarBackground);
    downloadError_->setObjectName(QStringLiteral("privacy-download-error"));
    downloadError_->setWordWrap(true);
    deleteError_ =
        new ToneLabel(design_, TypographyToken::caption, &SVTheme::errorRed, &SVTheme::sidebarBackground);
    deleteError_->setObjectName(QStringLiteral("privacy-delete-error"));
    deleteError_->setWordWrap(true);
    column->addWidget(downloadError_);
    column->addWidget(deleteError_);
    // Takes up the spare height, which keeps the sections together at the top of a tall window.
    column->addStretch(1);

    // The first refresh() has to stay last: it dereferences the buttons, footer and error labels,
    // and those pointers have no value until the lines above assign them.
    connect(&model_, &PrivacySettingsViewModel::changed, this, [this] { refresh(); });
    refresh();
}

// Leaves the choice of the target to a callback that the model calls with a proposed file name.
// The callback answers with a path, or with nullopt when there is nowhere to save.
void PrivacySettingsView::startDownload() {
    model_.download([this](const std::string& proposedName) -> std::optional<std::string> {
        if (!services_.dialogs) return std::nullopt;
        // A supplied function takes precedence, and its result is used as it is, even when empty;
        // the desktop's download folder is asked for only when no function was set.
        const QString folder = services_.downloadFolder
                                   ? services_.downloadFolder()
                                   : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        const auto path =
            services_.dialogs->saveFile(window(), SaveFileRequest{
                                                      .title = QStringLiteral("Save Your Data"),
                                                      .suggestedName = q(proposedName),
                                                      .nameFilters = {QStringLiteral("JSON (*.json)")},
                                                      .defaultSuffix = QStringLiteral("json"),
                                                      .message = {},
                                                      .canCreateDirectories = true,
                                                      .startFolder = folder,
                                                  });
        // A cancelled panel and an empty path are treated alike, so the model never receives an
        // empty string as a target.
        if (!path || path->isEmpty()) return std::nullopt;
        // toStdString() encodes as UTF-8, so whoever opens the file must read the path as UTF-8
        // for names outside ASCII.
        return path->toStdString();
    });
}

// Without a confirmation service nothing is deleted: the question is a precondition of the
// deletion, not an optional courtesy.
void PrivacySettingsView::askDelete() {
    if (!services_.confirmations) return;
    const bool confirmed = services_.confirmations->confirm(
        window(),
        ConfirmationRequest{
            .title = QStringLiteral("Delete your account?"),
            .message = QStringLiteral("This permanently removes your profile and community identity from "
                                      "our server. Your boards stay. This cannot be undone."),
            .confirmText = QStringLiteral("Delete"),
            .cancelText = QStringLiteral("Cancel"),
            .destructive = true,
        });
    if (confirmed) model_.deleteAccount();
}

// Safe to repeat at any time, since each value is set outright from the model and nothing is
// toggled or added up.
void PrivacySettingsView::refresh() {
    const bool signedIn = model_.isLoggedIn();
    // Signed out, the notice stands above the button; signed in, the list leaves it out. Both
    // lists replace the rows that were there before.
    if (signedIn)
        dataSection_->setRows({downloadRow_});
    else
        dataSection_->setRows({notice_, downloadRow_});
    dataFooter_->setText(signedIn ? kSignedInFooter : kSignedOutFooter);
    // One flag drives both the text and the busy look, while canDownload() alone decides whether
    // the button can be clicked.
    download_->setText(model_.isDownloading() ? QStringLiteral("Preparing your data…")
                                              : QStringLiteral("Download my data…"));
    download_->setBusy(model_.isDownloading());
    download_->setEnabled(model_.canDownload());
    delete_->setEnabled(model_.canDelete());
    // Visibility and text change together: with no error the label is hidden and also emptied, so
    // an old message cannot reappear later.
    const auto& downloadError = model_.downloadError();
    downloadError_->setVisible(downloadError.has_value());
    downloadError_->setText(downloadError ? q(*downloadError) : QString());
    const auto& deleteError = model_.deleteError();
    deleteError_->setVisible(deleteError.has_value());
    deleteError_->setText(deleteError ? q(*deleteError) : QString());
}

}  // namespace kelvra
