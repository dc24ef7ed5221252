/*
 * Forwards each read and write straight to a storage service held by reference, which must outlive
 * this object; tokens are not checked here.
 */
#include "core/services/gsi/gsi_auth_token_store.h"

#include "core/services/storage/storage_service.h"

LocalGsiAuthTokenStore::LocalGsiAuthTokenStore(StorageService* storage)
    : m_storage(storage ? *storage : StorageService::instance()) {}

std::optional<QString> LocalGsiAuthTokenStore::read() { return m_storage.getGsiAuthToken(); }

bool LocalGsiAuthTokenStore::write(const QString& token) { return m_storage.setGsiAuthToken(token); }
