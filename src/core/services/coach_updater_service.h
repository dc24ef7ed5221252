#pragma once
// PLACEHOLDER for the coach updater (manifest checks, staged downloads, swap and rollback). It has
// no installed version and never reaches readyToInstall; the updates work replaces it behind this
// interface. Start-up already wires its hooks.
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

enum class CoachUpdaterState { idle, checking, upToDate, updateAvailable, downloading, verifying, extracting, smokeChecking,
                               readyToInstall, snapshottingSettings, stoppingOldCoach, swappingBinaries, startingNewCoach,
                               applyingSettings, installCompleted, installRolledBack, installCorrupted, downloadFailed, fetchError };

class CoachUpdaterService : public QObject {
    Q_OBJECT
public:
    static CoachUpdaterService& instance() {
        static CoachUpdaterService s;
        return s;
    }
    std::function<QCoro::Task<void>()> stopCoachCallback;
    std::function<QCoro::Task<void>(const QString& binaryPath)> startCoachCallback;
    std::function<bool()> isUserBusy;
    std::function<bool()> isCoachDegraded;

    QCoro::Task<void> initialize() { co_return; }
    CoachUpdaterState state() const { return CoachUpdaterState::idle; }
    QString installedVersion() const { return QString(); }
    void maybeAutoInstallOnReady() {}

Q_SIGNALS:
    void changed();

private:
    CoachUpdaterService() = default;
};
