#pragma once
// The platform's secure credential store (the desktop keyring through the Secret Service on
// Linux), behind an interface so tests can stand in for the OS keyring.
//
// There is deliberately no plain-text fallback: when the keyring refuses a write the caller is
// told (SecureStorageUnavailableException from AuthLocalDataSource) and the player signs in again.
#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

// A read, write or delete the secure store could not do; the message says why.
class SecureStoreError : public std::runtime_error {
public:
    explicit SecureStoreError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The secure store refused to keep a session. Carries no fields.
class SecureStorageUnavailableException : public std::exception {
public:
    const char* what() const noexcept override { return "SecureStorageUnavailableException"; }
};

class SecureCredentialStore {
public:
    virtual ~SecureCredentialStore() = default;
    // The stored text, or none when the key is absent. Throws SecureStoreError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Throws SecureStoreError.
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Deleting an absent key succeeds. Throws SecureStoreError.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The keyring through QtKeychain with its default options. One instance serves the whole process.
class PlatformSecureCredentialStore final : public SecureCredentialStore {
public:
    // Entries are filed under this service name in the keyring.
    static constexpr const char* kServiceName = "Vexarin";

    explicit PlatformSecureCredentialStore(QString serviceName = QString::fromLatin1(kServiceName));
    static std::shared_ptr<PlatformSecureCredentialStore> instance();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};
