#pragma once
// Finds the Dota 2 process in a process file system, remembering what it has already looked at so
// that a scan costs little more than listing the directory.
//
// While the game runs, only its own entry is checked. While it does not, a process already read is
// not read again unless its entry changed (a reused pid is a new directory entry) or it was young
// when last read: a launcher script can still turn into the game by exec, keeping its pid.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

class GameProcessScanner {
public:
    // A process read at an age below this is read again at the next scan.
    static constexpr double settleSeconds = 60.0;

    explicit GameProcessScanner(QString procRoot = QStringLiteral("/proc"));
    GameProcessScanner(const GameProcessScanner&) = delete;
    GameProcessScanner& operator=(const GameProcessScanner&) = delete;

    // Whether a process named exactly "dota2" or "dota2.exe" exists. Safe to call from any thread;
    // concurrent calls are serialised. The real /proc is never read under the test harness.
    bool scan();

    struct Stats {
        int entriesListed = 0; // pid entries seen in the listing (0 when the remembered game was confirmed)
        int filesRead = 0;     // per-process files opened
    };
    // What the last scan did (benchmarks and tests).
    Stats lastStats() const;
    // Forgets everything remembered.
    void reset();

    static bool isGameName(const QByteArray& comm) { return comm == "dota2" || comm == "dota2.exe"; }

private:
    struct Seen {
        quint64 inode = 0;
        quint64 generation = 0;
        bool settled = false;
    };
    struct Reading {
        QByteArray name;
        std::optional<quint64> startTicks;
    };
    struct Game {
        qint64 pid = 0;
        std::optional<quint64> startTicks;
    };

    std::optional<Reading> readProcess(qint64 pid);
    std::optional<double> uptimeSeconds() const;
    bool fullScan();

    const QString m_root;
    mutable QMutex m_mutex;
    QHash<qint64, Seen> m_seen;
    std::optional<Game> m_game;
    quint64 m_generation = 0;
    Stats m_stats;
};
