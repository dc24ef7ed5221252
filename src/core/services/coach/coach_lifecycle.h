#pragma once
// The coach's public health state, the notifier the rest of the application watches, and the small
// tagged file log that coach supervision, installation and updates write to.
#include <QObject>
#include <QString>
#include <optional>

enum class CoachLifecycle { starting, ready, reconnecting, degraded, stopped };
enum class CoachRecoveryCause { crashed, hung, wontStart, wontLaunch, pluginLoop };

QString toString(CoachLifecycle value);           // "CoachLifecycle.ready"
QString toString(CoachRecoveryCause cause);       // "CoachRecoveryCause.wontStart"
QString coachRecoveryCauseName(CoachRecoveryCause cause);  // "wontStart"

class CoachLifecycleNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    CoachLifecycle value() const { return m_value; }
    std::optional<CoachRecoveryCause> cause() const { return m_cause; }
    // A cause is only kept while reconnecting or degraded.
    void setLifecycle(CoachLifecycle value, std::optional<CoachRecoveryCause> cause = std::nullopt);

Q_SIGNALS:
    void changed(CoachLifecycle value);

private:
    CoachLifecycle m_value = CoachLifecycle::stopped;
    std::optional<CoachRecoveryCause> m_cause;
};

// Appends "[<local time>] [<tag>] <message>" to "app_errors.log", rotating it to "app_errors.log.1"
// once it passes 1 MiB. record() returns at once; lines are written in call order from the event loop.
class CoachLifecycleLog : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSizeLimit = 1048576;
    static CoachLifecycleLog& instance();

    void record(const QString& message, const QString& tag = QStringLiteral("coach"));
    // Writes every pending line now (start-up's last act before exit, and tests).
    void flush();
    int pendingCount() const { return int(m_pending.size()); }

private:
    using QObject::QObject;
    void writeOne(const QString& line);
    QStringList m_pending;
    bool m_scheduled = false;
};
