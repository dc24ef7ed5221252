#pragma once
// The application's update track: "stable" or "staging" under "track" of the "update_settings"
// box. It chooses the release manifest of full updates and the code-push track alike.
#include <QString>
#include <QUrl>

class BoxListenable;

struct AppUpdateTrack {
    static constexpr const char* kKey = "track";
    static constexpr const char* kStable = "stable";
    static constexpr const char* kStaging = "staging";

    // The text, trimmed and lower-cased, is "staging".
    static bool isStaging(const QString& track);
    // Stores "staging" or "stable"; returns once written. A store error (StorageError, or
    // StorageNotOpenError before the store is open) reaches the caller.
    static void persist(bool staging);
    // "staging" when the stored track is staging, "production" otherwise.
    static QString analyticsChannel();
};

// The stored track exactly as stored; "stable" when the store is not open, the read fails, or the
// value is absent, not a text or empty.
QString readAppUpdateTrack();

// The manifest on the static-content host: "/app/staging/manifest.json" for staging, else
// "/app/manifest.json". The host is BackendEndpoints::staticContentHost unless one is given.
QUrl appManifestUrlForTrack(const QString& track);
QUrl appManifestUrlForTrack(const QString& track, const QString& host);

// Notifies whenever "track" of "update_settings" changes. Made on first call and kept; made
// again when the store has reopened the box; an inert one (never notifies) while the box cannot
// be reached. The pointer stays valid until the next call that replaces it.
BoxListenable* trackListenable();
