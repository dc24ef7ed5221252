#pragma once
// Where this installation's GSI token is kept.
#include <QString>
#include <optional>

class StorageService;

class GsiAuthTokenStore {
public:
    virtual ~GsiAuthTokenStore() = default;
    // None when absent or empty.
    virtual std::optional<QString> read() = 0;
    // False when the store is not open or the write failed.
    virtual bool write(const QString& token) = 0;
};

// The token in the storage service's GSI box.
class LocalGsiAuthTokenStore final : public GsiAuthTokenStore {
public:
    // `storage` defaults to the process-wide instance.
    explicit LocalGsiAuthTokenStore(StorageService* storage = nullptr);
    std::optional<QString> read() override;
    bool write(const QString& token) override;

private:
    StorageService& m_storage;
};
