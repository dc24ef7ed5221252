#include "core/services/secure_store/secure_credential_store.h"

#include "core/utils/session_bus.h"
#include "core/utils/test_harness.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

namespace {
// Starts the job and waits for its `finished`; the caller reads the result, then deletes the job.
QCoro::Task<void> runJob(QKeychain::Job* job) {
    job->setAutoDelete(false);
    // No plain-text fallback: a missing keyring is an error, never a file on disk.
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

// Under the test harness the developer's own keyring is out of bounds; only the throwaway keyring
// of the keyring test (its own session bus, marked by VEXARIN_TEST_KEYRING) may be used.
void refuseOutsideThrowawayKeyring() {
    if (isTestHarness() && qEnvironmentVariableIsEmpty("VEXARIN_TEST_KEYRING"))
        throw SecureStoreError(QStringLiteral("the keyring is not used under the test harness"));
    // Without a session bus there is no Secret Service to ask, and asking would start a bus.
    if (!SessionBus::available()) throw SecureStoreError(QStringLiteral("no session bus, so no keyring (Secret Service) is reachable"));
}

QString describe(const QKeychain::Job& job) {
    const QString text = job.errorString();
    return text.isEmpty() ? QStringLiteral("keychain error %1").arg(static_cast<int>(job.error())) : text;
}
} // namespace

PlatformSecureCredentialStore::PlatformSecureCredentialStore(QString serviceName) : m_service(std::move(serviceName)) {}

std::shared_ptr<PlatformSecureCredentialStore> PlatformSecureCredentialStore::instance() {
    static const auto store = std::make_shared<PlatformSecureCredentialStore>();
    return store;
}

QCoro::Task<std::optional<QString>> PlatformSecureCredentialStore::read(QString key) {
    refuseOutsideThrowawayKeyring();
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    co_await runJob(job);
    const QKeychain::Error error = job->error();
    const QString value = job->textData();
    const QString message = describe(*job);
    job->deleteLater();
    if (error == QKeychain::EntryNotFound) co_return std::nullopt;
    if (error != QKeychain::NoError) throw SecureStoreError(message);
    co_return value;
}

QCoro::Task<void> PlatformSecureCredentialStore::write(QString key, QString value) {
    refuseOutsideThrowawayKeyring();
    auto* job = new QKeychain::WritePasswordJob(m_service);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job);
    const QKeychain::Error error = job->error();
    const QString message = describe(*job);
    job->deleteLater();
    if (error != QKeychain::NoError) throw SecureStoreError(message);
}

QCoro::Task<void> PlatformSecureCredentialStore::remove(QString key) {
    refuseOutsideThrowawayKeyring();
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    co_await runJob(job);
    const QKeychain::Error error = job->error();
    const QString message = describe(*job);
    job->deleteLater();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) throw SecureStoreError(message);
}
