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
    // `file`: the store's database file (StorageService::databasePath()).
    FullStore(const QString& file, const QString& box, const QString& key) : m_box(box) {
        // The limit holds per connection: every connection the process has to the file gets it.
        for (const QString& name : QSqlDatabase::connectionNames())
            if (name.startsWith(QLatin1String("vexarin_store_")) && QSqlDatabase::database(name, false).databaseName() == file)
                m_connections << name;
        if (m_connections.isEmpty()) {
            m_error = QStringLiteral("no store connection");
            return;
        }
        QSqlQuery q(QSqlDatabase::database(m_connections.first(), false));
        if (!q.exec(QStringLiteral("PRAGMA page_count")) || !q.next()) {
            m_error = q.lastError().text();
            return;
        }
        const int pages = q.value(0).toInt();
        for (const QString& name : std::as_const(m_connections))
            if (QSqlQuery limit(QSqlDatabase::database(name, false)); !limit.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages))) {
                m_error = limit.lastError().text();
                return;
            }
        // Keys just after `key`, each smaller than the last, and keys just before it, each larger
        // than the last: whichever leaf `key` would go in fills up, on either side of a boundary.
        QString before = key;
        before[before.size() - 1] = QChar(before.back().unicode() - 1);
        fill(q, key, false);
        fill(q, before, true);
        if (m_error.isEmpty()) m_error = QStringLiteral("the store never filled");
    }
    ~FullStore() {
        if (m_connections.isEmpty()) return;
        for (const QString& name : std::as_const(m_connections))
            QSqlQuery(QSqlDatabase::database(name, false)).exec(QStringLiteral("PRAGMA max_page_count = 1073741823"));
        QSqlQuery q(QSqlDatabase::database(m_connections.first(), false));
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
    // Fillers of `prefix` and two characters, in the order given, until SQLite finds no room.
    void fill(QSqlQuery& q, const QString& prefix, bool ascending) {
        for (int n = 0; n < 10000; ++n) {
            const int i = ascending ? n : 9999 - n;
            const QString filler = prefix + QChar(u'!' + i / 90) + QChar(u'!' + i % 90);
            q.prepare(QStringLiteral("INSERT INTO entries (box, key, value) VALUES (?, ?, '')"));
            q.addBindValue(m_box);
            q.addBindValue(filler);
            if (!q.exec()) {
                m_error = q.lastError().text();
                return;
            }
            m_fillers << filler;
        }
    }

    QStringList m_connections;
    QString m_box;
    QStringList m_fillers;
    QString m_error;
};
