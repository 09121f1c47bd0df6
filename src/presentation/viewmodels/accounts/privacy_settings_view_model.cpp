/*
 * Fetches the signed-in account's data export, saves it to a file the user picks, and deletes the
 * account on request. A download has two worker steps with a GUI step between them: fetch and
 * reformat, ask for a path, then write(), which starts on the same task slot. downloading_ stays
 * true across all three, so canDownload() refuses a second run until the file is written, the
 * choice is cancelled or a step fails. Deletion keeps its own flag and error text, so it does not
 * wait for a download.
 */
#include "presentation/viewmodels/accounts/privacy_settings_view_model.h"

#include <cxxabi.h>
#include <QDate>
#include <QPointer>
#include <filesystem>
#include <typeinfo>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/repositories/account_api.h"
#include "domain/repositories/diagnostic_log.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "shared/address_parts.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "shared/task.h"

namespace kelvra {

namespace {

// The unqualified name of an exception's dynamic type.
std::string typeName(const std::exception& e) {
    // __cxa_demangle returns a malloc'ed buffer or null, so the text is copied into name before
    // free(), which accepts null. When demangling fails the raw type name is used.
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(e).name();
    std::free(demangled);
    // For "std::runtime_error" the last "::" is at index 3, so five characters go and
    // "runtime_error" remains.
    if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
    return name;
}

// What the fetch step hands to the GUI thread: bytes counts only when ok is true, failure only
// when it is false.
struct Exported {
    bool ok = false;
    std::string bytes;    // the reformatted export
    std::string failure;  // the user's text of a failed request
};

}  // namespace

PrivacySettingsViewModel::PrivacySettingsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      accounts_(dependencies.accounts),
      accountAPI_(std::move(dependencies.accountAPI)),
      log_(std::move(dependencies.log)),
      websiteBase_(std::move(dependencies.websiteBase)),
      today_(std::move(dependencies.today)),
      download_(dependencies.pool) {
    // canDownload() and canDelete() depend on the log-in state, so a log-in or log-out must be
    // announced as a change of this model too.
    connect(&accounts_, &AccountService::loggedInChanged, this, [this] { emit changed(); });
}

PrivacySettingsViewModel::~PrivacySettingsViewModel() = default;

bool PrivacySettingsViewModel::isLoggedIn() const {
    return accounts_.isLoggedIn();
}

std::string PrivacySettingsViewModel::proposedFileName() const {
    // download() asks for this name once the export has arrived, so the date is that of the save
    // prompt and not of the click that began the download.
    const std::string stamp =
        today_ ? today_() : QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    return "solvarine-data-" + stamp + ".json";
}

std::string PrivacySettingsViewModel::privacyPolicyAddress() const {
    return joinedAddress(websiteBase_, "privacy");
}

std::string PrivacySettingsViewModel::reformatted(std::string bytes) {
    // An export that does not parse within these limits is still worth saving, so a failed parse
    // hands the input back instead of reporting an error.
    const auto parsed = json::parseBoundedJson(
        bytes, json::JsonLimits{.maxDepth = 256, .maxBytes = AccountAPI::kMaxExportBytes});
    if (!parsed) return bytes;
    try {
        return parsed->dump(2);
    } catch (const std::exception&) {
        // Text the serialiser refuses (it never came from valid JSON): saved as it came.
        return bytes;
    }
}

void PrivacySettingsViewModel::download(ChooseFile choose) {
    if (!canDownload()) return;
    downloading_ = true;
    downloadError_.reset();
    emit changed();
    // The worker gets its own shared pointers to the API and the log and never touches the model,
    // whose fields belong to the GUI thread.
    download_.start(
        this,
        [accountAPI = accountAPI_, log = log_](std::stop_token stop) {
            Exported out;
            try {
                out.bytes = reformatted(accountAPI->exportMyData(stop));
                out.ok = true;
                return out;
            } catch (const BackendError& e) {
                out.failure = e.userMessage();
                if (log)
                    log->log(LogLevel::error, LogCategory::export_, "GDPR data export failed",
                             "BackendError: " + e.description() + "\nUser-facing: " + e.userMessage());
            } catch (const CancellationError&) {
                // A stop is not a failed export: rethrowing keeps it out of the log and lets the
                // slot report the result as cancelled.
                throw;
            } catch (const std::exception& e) {
                out.failure = e.what();
                if (log)
                    log->log(LogLevel::error, LogCategory::export_, "GDPR data export failed",
                             std::string(e.what()) + "\nType: " + typeName(e));
            }
            return out;
        },
        [this, choose = std::move(choose)](TaskResult<Exported> result) {
            if (result.cancelled()) return;
            // A task that ended without a value is turned into a failed Exported, so both kinds of
            // failure share the branch below.
            Exported exported =
                result.ok() ? std::move(result).value() : Exported{false, {}, result.errorMessage()};
            if (!exported.ok) {
                downloadError_ = "Couldn't download your data: " + exported.failure;
                downloading_ = false;
                emit changed();
                return;
            }
            // A missing chooser counts as a cancelled choice. Neither is an error: the bytes are
            // dropped and only the busy flag changes.
            const auto path = choose ? choose(proposedFileName()) : std::nullopt;
            if (!path) {
                downloading_ = false;
                emit changed();
                return;
            }
            write(*path, std::move(exported.bytes));
        });
}

// Second half of a download, entered with downloading_ still true; its completion is what clears
// the flag. The worker returns the failure text, or nullopt once the file is written.
void PrivacySettingsViewModel::write(std::string path, std::string bytes) {
    download_.start(
        this,
        [path = std::move(path), bytes = std::move(bytes)](std::stop_token) -> std::optional<std::string> {
            try {
                // The account's personal data: readable by the user alone.
                files::writeAtomically(path, bytes, 0600);
                return std::nullopt;
            } catch (const std::filesystem::filesystem_error& e) {
                // The bare system reason reads better after "Couldn't save the file: " than
                // what(), which usually adds the operation and the paths. This handler must
                // precede the std::exception one, its base class.
                return e.code().message();
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
        },
        [this](TaskResult<std::optional<std::string>> result) {
            if (result.cancelled()) return;
            std::optional<std::string> failure =
                result.ok() ? std::move(result).value() : result.errorMessage();
            if (failure) downloadError_ = "Couldn't save the file: " + *failure;
            downloading_ = false;
            emit changed();
        });
}

void PrivacySettingsViewModel::deleteAccount() {
    if (!canDelete()) return;
    deleting_ = true;
    deleteError_.reset();
    emit changed();
    // The answer may come after the model is gone, so the callback holds a QPointer and not this.
    QPointer<PrivacySettingsViewModel> self(this);
    accounts_.deleteAccount([self](const std::optional<std::string>& failure) {
        if (!self) return;
        self->deleting_ = false;
        if (failure) self->deleteError_ = kDeleteFailure;
        emit self->changed();
    });
}

}  // namespace kelvra
