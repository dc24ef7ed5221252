#pragma once
// The directory shared with the coach: session, heartbeat, sentinel, episode, control token, crash
// dump, flight recorder, outbox and spool. It holds the control token, so it must be private to us.
#include <QString>

class CoachRuntimeDir {
public:
    explicit CoachRuntimeDir(QString path = {}, QString problem = {});

    // Chooses the path from the environment, creates it 0700 and checks it is ours.
    // Order: VEXARIN_RUNTIME_DIR (unchanged), $XDG_CACHE_HOME/vexarin/runtime,
    // $HOME/.cache/vexarin/runtime, else vexarin_runtime in the working folder (as an absolute path).
    static CoachRuntimeDir resolve();
    // Only the choice of path, without touching the file system.
    static QString choosePath();

    const QString& path() const { return m_path; }
    // Empty when the directory is usable; otherwise why it was refused (a symlink, another owner,
    // group/world access, not creatable).
    const QString& problem() const { return m_problem; }
    bool isUsable() const { return m_problem.isEmpty(); }

    QString session() const { return file(QStringLiteral("session.json")); }
    QString heartbeat() const { return file(QStringLiteral("heartbeat.json")); }
    QString sentinel() const { return file(QStringLiteral("sentinel.json")); }
    QString episode() const { return file(QStringLiteral("episode.json")); }
    QString coachControl() const { return file(QStringLiteral("coach_control.json")); }
    QString faulthandlerDump() const { return file(QStringLiteral("faulthandler.dump")); }
    QString flightRecorderBin() const { return file(QStringLiteral("flight_recorder.bin")); }
    QString flightRecorderBinPrev() const { return file(QStringLiteral("flight_recorder.bin.prev")); }
    QString flightRecorderNdjson() const { return file(QStringLiteral("flight_recorder.ndjson")); }
    QString outbox() const { return file(QStringLiteral("outbox")); }
    QString spool() const { return file(QStringLiteral("spool")); }
    QString cleanExitMarker() const { return file(QStringLiteral("clean_exit.marker")); }
    QString shutdownExpectedMarker() const { return file(QStringLiteral("shutdown_expected.marker")); }
    QString forensicsDone() const { return file(QStringLiteral("forensics_done.json")); }

private:
    QString file(const QString& name) const;
    QString m_path;
    QString m_problem;
};

// Checks (and creates, 0700) a private directory: refuses a symlink, a directory owned by another
// uid and one others can enter. Returns an empty text when fine, else the reason.
QString securePrivateDir(const QString& path);
