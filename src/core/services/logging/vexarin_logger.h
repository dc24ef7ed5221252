#pragma once
// The application's text log: tagged lines with the local time, the recent lines of the run in
// memory and echoed to stderr. Only when the player exports the logs is a file started in the
// documents folder (0600, the file the player hands to support); until then nothing is written.
// Lines are redacted before they are kept, since the file and the recent lines can leave the machine.
#include <QString>
#include <QStringList>
#include <optional>

class VexarinLogger {
public:
    static constexpr int kRecentLines = 500;
    // Older run files beyond this count are removed when a new run's file starts.
    static constexpr int kKeptFiles = 10;

    static VexarinLogger& instance();
    VexarinLogger() = default;
    ~VexarinLogger();
    VexarinLogger(const VexarinLogger&) = delete;
    VexarinLogger& operator=(const VexarinLogger&) = delete;

    void log(const QString& message, const QString& tag = {});
    // The log export: starts the run's log file (header, then the lines kept so far) when there is
    // none yet. Later calls keep the same file so an export holds the whole run. Nothing else
    // starts a file.
    void init();
    std::optional<QString> logFilePath() const { return m_file; }
    QStringList recentLines() const { return m_recent; }

    // Mirrors every console line into the log; start-up calls it once.
    void subscribeToConsole();
    void unsubscribeFromConsole();

    static QString formatLine(const QString& message, const QString& tag);

private:
    void append(const QString& line, bool echo);
    void writeToFile(const QString& line);
    void pruneOldFiles(const QString& dir);

    QStringList m_recent;
    std::optional<QString> m_file;
    int m_sinkId = -1;
    bool m_inAppend = false;
};
