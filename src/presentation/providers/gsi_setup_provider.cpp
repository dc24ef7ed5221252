/*
 * Drives the GSI set-up as a chain of coroutines, each step publishing a state and pausing before
 * the next. Detection and the manually chosen folder both feed `writeConfig`, which ends in
 * success or error and leaves the two paths that `completeSetup` later records in storage. Since
 * the object can be destroyed during a pause or a search, a `QPointer` is tested after each wait
 * before members are touched. Success must be reached before completion, and completing resets the
 * walk-through.
 */
#include "presentation/providers/gsi_setup_provider.h"

#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"

#include <QPointer>

GsiSetupProvider::GsiSetupProvider(StorageService& storage, std::shared_ptr<GsiService> gsi, QObject* parent)
    : QObject(parent), m_gsiService(gsi ? std::move(gsi) : std::make_shared<GsiService>(GsiService::forApp())), m_storage(storage) {}

void GsiSetupProvider::setState(GsiSetupState state) {
    m_state = state;
    Q_EMIT changed();
}

// Does not notify, unlike `setState`: the caller emits `changed` itself, once both the state and
// the message are in place.
void GsiSetupProvider::fail(const QString& message) {
    m_state = GsiSetupState::error;
    m_errorMessage = message;
}

void GsiSetupProvider::requestPermission() { setState(GsiSetupState::permissionRequired); }

QCoro::Task<void> GsiSetupProvider::startSetup() {
    QPointer<GsiSetupProvider> self(this);
    try {
        // An error left by an earlier attempt goes before the first notification, so a retry never
        // shows it beside the searching state.
        m_errorMessage.reset();
        setState(GsiSetupState::searching);
        co_await Clock::instance().delay(searchPauseMs);
        if (!self) co_return;
        // Searched on a worker, which holds the service while it reads.
        const std::shared_ptr<const GsiService> gsi = m_gsiService;
        // Made before it is awaited, as an argument of a coroutine inside co_await is let go twice.
        QCoro::Task<std::optional<QString>> search = gsi->detectDotaInstallationOffThread(gsi);
        const std::optional<QString> found = co_await std::move(search);
        if (!self) co_return;
        if (!found) {
            fail(QStringLiteral("Dota 2 installation not found."));
            Q_EMIT changed();
            co_return;
        }
        m_dotaPath = found;
        co_await writeConfig(*found);
    } catch (...) {
        // The exception may surface after a wait during which the provider was destroyed, so the
        // handler needs the same test before it writes the error.
        if (!self) co_return;
        fail(exceptionText());
        Q_EMIT changed();
    }
}

QCoro::Task<bool> GsiSetupProvider::validateManualPath(QString folder) { co_return GsiService::validateDotaInstallation(folder); }

QCoro::Task<void> GsiSetupProvider::createConfigAt(QString folder) {
    QPointer<GsiSetupProvider> self(this);
    try {
        m_errorMessage.reset();
        co_await writeConfig(folder);
    } catch (...) {
        if (!self) co_return;
        fail(exceptionText());
        Q_EMIT changed();
    }
}

QCoro::Task<void> GsiSetupProvider::writeConfig(QString folder) {
    QPointer<GsiSetupProvider> self(this);
    setState(GsiSetupState::creatingConfig);
    co_await Clock::instance().delay(stepPauseMs);
    if (!self) co_return;
    const GsiResult result = m_gsiService->createGsiConfig(folder);
    if (!result.success) {
        // A failure without a text still leaves a message set, though an empty one.
        fail(result.errorMessage.value_or(QString()));
        Q_EMIT changed();
        co_return;
    }
    // For a chosen folder the path is stored only now, after the file was written; a detected one
    // was already stored by `startSetup`.
    m_dotaPath = folder;
    m_configPath = result.configPath;
    setState(GsiSetupState::verifying);
    co_await Clock::instance().delay(stepPauseMs);
    if (!self) co_return;
    setState(GsiSetupState::success);
}

QCoro::Task<bool> GsiSetupProvider::completeSetup() {
    // Both paths are dereferenced below, so they are required along with the success state.
    if (m_state != GsiSetupState::success || !m_dotaPath || !m_configPath) co_return false;
    try {
        if (!m_storage.initialized()) throw std::runtime_error("storage is not open");
        m_storage.markGsiConfigured(*m_configPath, *m_dotaPath);
    } catch (...) {
        consoleLog(QStringLiteral("[GSI] Could not record the setup: ") + exceptionText());
        fail(QStringLiteral("Could not save the GSI setup."));
        Q_EMIT changed();
        co_return false;
    }
    // Comes after the paths were stored, because it clears them; a second call then finds no
    // success state and returns false.
    reset();
    co_return true;
}

void GsiSetupProvider::reset() {
    m_state = GsiSetupState::initial;
    m_errorMessage.reset();
    m_dotaPath.reset();
    m_configPath.reset();
    Q_EMIT changed();
}
