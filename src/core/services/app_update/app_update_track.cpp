/*
 * Keeps the chosen release track in the update settings box and derives the manifest address, the
 * analytics label and a change notifier from it. Reads fall back to "stable" on a fault, so an
 * address or label can be had before the store is open, while a write passes store errors on. Both
 * derived values decide through the same staging test, so odd spellings such as " Staging " count
 * alike.
 */
#include "core/services/app_update/app_update_track.h"

#include "core/network/backend_config.h"
#include "core/services/storage/box_listenable.h"
#include "core/services/storage/storage_service.h"

#include <memory>
#include <vector>

bool AppUpdateTrack::isStaging(const QString& track) { return track.trimmed().toLower() == QLatin1String(kStaging); }

void AppUpdateTrack::persist(bool staging) {
    StorageService::instance().updateSettingsBox().put(QString::fromLatin1(kKey),
                                                       Json(staging ? kStaging : kStable));
}

QString AppUpdateTrack::analyticsChannel() {
    return isStaging(readAppUpdateTrack()) ? QStringLiteral("staging") : QStringLiteral("production");
}

QString readAppUpdateTrack() {
    try {
        const auto value = StorageService::instance().updateSettingsBox().get(QString::fromLatin1(AppUpdateTrack::kKey));
        if (value && value->is_string()) {
            const QString text = jr::qs(value->get<std::string>());
            if (!text.isEmpty()) return text;
        }
    } catch (...) {
    }
    return QString::fromLatin1(AppUpdateTrack::kStable);
}

QUrl appManifestUrlForTrack(const QString& track, const QString& host) {
    // Trailing slashes are cut because the paths below begin with one: "host//" becomes "host" and
    // then "host/app/manifest.json", not "host///app/manifest.json".
    QString base = host;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return QUrl(base + (AppUpdateTrack::isStaging(track) ? QStringLiteral("/app/staging/manifest.json")
                                                        : QStringLiteral("/app/manifest.json")));
}

QUrl appManifestUrlForTrack(const QString& track) {
    return appManifestUrlForTrack(track, BackendEndpoints::current().staticContentHost);
}

BoxListenable* trackListenable() {
    static std::unique_ptr<BoxListenable> kept;
    // Listenables of an earlier store instance are kept alive (inert once that store is gone),
    // so a listener holding one never holds a dangling pointer.
    static std::vector<std::unique_ptr<BoxListenable>> retired;
    static BoxListenable inert;
    try {
        const StorageBox box = StorageService::instance().updateSettingsBox();
        // A listenable is bound to one store instance. After a reopen the kept one would stay
        // silent, so it is replaced, and callers have to ask again to hear later changes.
        if (!kept || !kept->listensTo(box.storeInstance())) {
            if (kept) retired.push_back(std::move(kept));
            kept = box.listenable({QString::fromLatin1(AppUpdateTrack::kKey)});
        }
        return kept.get();
    } catch (...) {
        return &inert;
    }
}
