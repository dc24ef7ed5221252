#pragma once
// A local store as on a full disk: the store's own connection is held to the pages it has and the
// page where one key goes is filled, so storing that key (anew) needs a page SQLite may not add and
// SQLite itself answers "database or disk is full". The fill goes again with the helper, so a store
// that lives on for the rest of the process is left as it was.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

class FullStore {
public:
    // `file` empty: the one store the process has open.
    FullStore(const QString& file, const QString& box, const QString& key) : m_box(box) {
        for (const QString& name : QSqlDatabase::connectionNames())
            if (name.startsWith(QLatin1String("vexarin_store_")) && (file.isEmpty() || QSqlDatabase::database(name, false).databaseName() == file))
                m_connection = name;
        if (m_connection.isEmpty()) {
            m_error = QStringLiteral("no store connection");
            return;
        }
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        if (!q.exec(QStringLiteral("PRAGMA page_count")) || !q.next()) {
            m_error = q.lastError().text();
            return;
        }
        const int pages = q.value(0).toInt();
        if (!q.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages))) {
            m_error = q.lastError().text();
            return;
        }
        // Keys just after `key`, each smaller than the last and no longer than its row: the leaf
        // it belongs in fills up first.
        for (int i = 9999; i >= 0; --i) {
            const QString filler = key + QChar(u'!' + i / 90) + QChar(u'!' + i % 90);
            q.prepare(QStringLiteral("INSERT INTO entries (box, key, value) VALUES (?, ?, '')"));
            q.addBindValue(box);
            q.addBindValue(filler);
            if (!q.exec()) {
                m_error = q.lastError().text();
                return;
            }
            m_fillers << filler;
        }
        m_error = QStringLiteral("the store never filled");
    }
    ~FullStore() {
        if (m_connection.isEmpty()) return;
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
        for (const QString& filler : std::as_const(m_fillers)) {
            q.prepare(QStringLiteral("DELETE FROM entries WHERE box = ? AND key = ?"));
            q.addBindValue(m_box);
            q.addBindValue(filler);
            q.exec();
        }
    }
    FullStore(const FullStore&) = delete;
    FullStore& operator=(const FullStore&) = delete;

    // SQLite's answer to the filling insert that found no room.
    const QString& error() const { return m_error; }
    bool isFull() const { return m_error.contains(QLatin1String("database or disk is full")); }

private:
    QString m_connection;
    QString m_box;
    QStringList m_fillers;
    QString m_error;
};
