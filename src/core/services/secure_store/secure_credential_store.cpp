#include "core/services/secure_store/secure_credential_store.h"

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
    auto* job = new QKeychain::DeletePasswordJob(m_service);
    job->setKey(key);
    co_await runJob(job);
    const QKeychain::Error error = job->error();
    const QString message = describe(*job);
    job->deleteLater();
    if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) throw SecureStoreError(message);
}
