#include "data/datasources/local/pga_local_data_source.h"

#include "core/errors/app_exception.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/exception_text.h"
#include "data/datasources/local/cache_box_io.h"
#include "data/datasources/request_ids.h"

namespace {
QString reason(const char* method) {
    return QString::fromLatin1(StorageService::kErrorReasonPrefix) + QStringLiteral("PGALocalDataSource.") +
           QString::fromLatin1(method);
}
} // namespace

PGALocalDataSourceImpl::PGALocalDataSourceImpl(StorageService& storage) : m_storage(storage), m_storageAlive(storage.lifetime()) {}

QString PGALocalDataSourceImpl::cacheKey(const QString& matchId, const QString& steamId) {
    return QStringLiteral("pga_details_") + steamId + QLatin1Char('_') + matchId;
}

QCoro::Task<std::optional<PGADetailsModel>> PGALocalDataSourceImpl::getCachedPGADetails(QString matchId, QString steamId) {
    const QString key = cacheKey(matchId, steamId);
    std::exception_ptr failure;
    try {
        const std::optional<QString> text = m_storage.getCachedString(key);
        if (!text || text->isEmpty()) co_return std::nullopt;
        // Decoded and built on the worker in one pass, so the decoded document is never held whole.
        PGADetailsModel model = co_await parsePGADetailsTextInBackground(text->toUtf8());
        co_return model;
    } catch (...) {
        failure = std::current_exception();
    }
    data_reports::unexpected(reason("getCachedPGADetails"), exceptionText(failure),
                             {{QStringLiteral("match_id"), matchId}, {QStringLiteral("cache_key"), key}});
    co_return std::nullopt;
}

QCoro::Task<void> PGALocalDataSourceImpl::cachePGADetails(QString matchId, PGADetailsModel model, QString steamId) {
    // An analysis is tens of kilobytes of text: made, encoded and synced to disk on the store's
    // writer, not on the UI thread. Named, not temporaries of the awaited call: each lives in this
    // frame across the wait.
    std::function<QByteArray()> text = [model = std::move(model)] { return jr::toCacheText(model.toJson()); };
    QString key = cacheKey(matchId, steamId);
    QString where = QStringLiteral("PGALocalDataSource.cachePGADetails");
    QString what = QStringLiteral("PGA details");
    QVariantMap extras{{QStringLiteral("match_id"), matchId}};
    co_await cache_box_io::writeOffThread(m_storage, m_storageAlive, std::move(key), std::move(text), std::move(where), std::move(what),
                                          std::move(extras));
}
