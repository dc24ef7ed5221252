#pragma once
// Shared pieces of the storage tests: a private application-support directory per test, the
// collected error reports, and direct access to the same database file for planting values.
#include "core/services/error_reporting.h"
#include "core/services/storage/sqlite_box_store.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

// Points XDG_DATA_HOME at a fresh temporary directory while alive.
class TempAppSupport {
public:
    TempAppSupport() : m_old(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", m_dir.path().toUtf8()); }
    ~TempAppSupport() { qputenv("XDG_DATA_HOME", m_old); }
    QString base() const { return m_dir.path(); }
    QString appSupport() const { return m_dir.path() + QStringLiteral("/Vexarin"); }
    QString databaseFile() const { return appSupport() + QLatin1Char('/') + QString::fromLatin1(SqliteBoxStore::kFileName); }
    bool ensure() const { return QDir().mkpath(appSupport()); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

// Collects every error report while alive.
class ReportCollector {
public:
    ReportCollector() {
        m_previous = setErrorReportHandler([this](const ErrorReport& r) { m_reports << r; });
    }
    ~ReportCollector() { setErrorReportHandler(m_previous); }
    const QList<ErrorReport>& reports() const { return m_reports; }
    int countWithReason(const QString& reason) const {
        int n = 0;
        for (const ErrorReport& r : m_reports) n += r.reason == reason ? 1 : 0;
        return n;
    }
    void clear() { m_reports.clear(); }

private:
    ErrorReportHandler m_previous;
    QList<ErrorReport> m_reports;
};

// Writes `text` as the stored value of box/key exactly as given, bypassing every encoder: how a
// value that no reader can decode ("1e999", a cut-off text) gets into the file.
inline bool plantRawValue(const QString& file, const QString& box, const QString& key, const QString& text) {
    const QString name = QStringLiteral("test_plant_raw");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO entries (box, key, value) VALUES (?, ?, ?) "
                                     "ON CONFLICT (box, key) DO UPDATE SET value = excluded.value"));
            q.addBindValue(box);
            q.addBindValue(key);
            q.addBindValue(text);
            ok = q.exec();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The stored text of box/key as the file holds it, read through a connection of its own ("<none>"
// when absent).
inline QString readRawValue(const QString& file, const QString& box, const QString& key) {
    const QString name = QStringLiteral("test_read_raw");
    QString value = QStringLiteral("<none>");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT value FROM entries WHERE box = ? AND key = ?"));
            q.addBindValue(box);
            q.addBindValue(key);
            if (q.exec() && q.next()) value = q.value(0).toString();
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// Holds the database's write lock from a second connection, so every write of the service fails.
class WriteLockHolder {
public:
    explicit WriteLockHolder(const QString& file) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        m_ok = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~WriteLockHolder() {
        {
            QSqlDatabase db = QSqlDatabase::database(kName, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }
    bool ok() const { return m_ok; }

private:
    inline static const QString kName = QStringLiteral("test_write_lock");
    bool m_ok = false;
};
