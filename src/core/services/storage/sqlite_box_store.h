#pragma once
// The embedded key-value store under the named boxes: one SQLite database (through QtSql) in the
// application-support directory, in WAL mode, holding one table of (box, key, value) where the
// value is the JSON text of a bool, number, text, list or map, so every value reads back with
// the type it was written with.
//
// Only bound parameters reach SQL: keys are built from Steam ids, match ids and role texts.
// Every change of several keys runs in one transaction, so a crash leaves all or none of it.
// A damaged database file is moved aside (kept for diagnosis) and a fresh store is opened.
// Used on the UI thread only, except for putOffThread(), whose writes run on the store's own writer
// thread through a second connection. Every failure throws StorageError.
#include "core/services/storage/storage_errors.h"
#include "core/json/json_read.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QThread;

class SqliteBoxStore {
public:
    static constexpr const char* kFileName = "vexarin_store.db";

    // Opens (creating when absent) <directory>/vexarin_store.db. A file SQLite reports as not a
    // database or as malformed is renamed to "vexarin_store.db.damaged-<UTC time>" (its -wal and
    // -shm files alongside), the event is logged and reported, and an empty store is opened.
    // Any other failure (directory or file not accessible) throws StorageError.
    static std::shared_ptr<SqliteBoxStore> open(const QString& directory);
    ~SqliteBoxStore();
    SqliteBoxStore(const SqliteBoxStore&) = delete;
    SqliteBoxStore& operator=(const SqliteBoxStore&) = delete;

    QString filePath() const { return m_path; }
    // Where this open moved a damaged file; empty when the file was sound.
    QString movedAsidePath() const { return m_movedAside; }

    // Throws StorageUndecodableError for a stored text that cannot be decoded.
    std::optional<Json> get(const QString& box, const QString& key);
    // As get, but a value that cannot be decoded is deleted and reads as absent; `dropped` tells
    // the caller, which reports it (once: the value is gone afterwards).
    std::optional<Json> getOrDrop(const QString& box, const QString& key, bool* dropped = nullptr);
    bool contains(const QString& box, const QString& key);
    QStringList keys(const QString& box);
    // Throws StorageError for a value JSON cannot hold (a non-finite number anywhere in it).
    void put(const QString& box, const QString& key, const Json& value);
    // put() of the value `value` makes, run on the store's writer thread with a connection of its
    // own (`value` must own everything it reads): making the value, its text, the statement and the
    // disk's sync all happen there, and the calling (UI) thread goes on meanwhile. The task ends on
    // the calling thread once the value is committed and the change listeners are told, or throws
    // what `value` threw, or the StorageError of the write. The store acts as if the write had been
    // made at the call: every other write, and a read of that box, first waits for the writes queued
    // before it to land (the two connections never write at once).
    QCoro::Task<void> putOffThread(QString box, QString key, std::function<Json()> value);
    void remove(const QString& box, const QString& key);
    void removeMany(const QString& box, const QStringList& keys);
    void clear(const QString& box);
    // Deletes every key of the box except those listed, in one statement.
    void removeAllExcept(const QString& box, const QStringList& keep);
    // Folds the write-ahead log back into the database file.
    void compact();
    // Runs `body` in one transaction; a nested call joins the outer one. An exception rolls the
    // whole transaction back and propagates.
    void transaction(const std::function<void()>& body);

    // Change notification per (box, key): called after each committed put or remove of a key,
    // and with an empty key when a clear touched the whole box. Inside a transaction the calls
    // wait for the commit; a rollback drops them.
    using ChangeListener = std::function<void(const QString& box, const QString& key)>;
    int addChangeListener(ChangeListener listener);
    void removeChangeListener(int id);

    // Waits for the queued off-thread writes, then closes the writer's connection on its own thread
    // and ends that thread. Called at the end of the run: Qt's own clean-up of the SQL connections,
    // as the application object goes, would close the writer's connection from the UI thread while
    // a late write still used it. A putOffThread() after it writes on the calling thread.
    void endWriter();

private:
    struct Writer;
    // Waits for the writes queued on the writer thread; all of them, or those of a box only written
    // to here (reads of other boxes need not wait).
    void settleOffThreadWrites();
    void settleOffThreadWrites(const QString& box);
    void changed(const QString& box, const QString& key);
    void notify(const QString& box, const QString& key);
    SqliteBoxStore(QString path, QString connection, QString movedAside);
    struct Statement;
    QString m_path;
    QString m_connection;
    QString m_movedAside;
    int m_transactionDepth = 0;
    std::map<int, ChangeListener> m_listeners;
    int m_nextListenerId = 1;
    std::vector<std::pair<QString, QString>> m_pendingChanges;
    // Made on the first putOffThread(); the boxes that have been written through it.
    std::unique_ptr<Writer> m_writer;
    QSet<QString> m_offThreadBoxes;
    // The read of one value, prepared once on the thread that opened the store: the settings read
    // on every provider notification and webhook event no longer compile their SQL each time.
    std::unique_ptr<Statement> m_readValue;
    QThread* m_owner = nullptr;
    // Expires with the store: a write's task that resumes after the store is gone touches nothing.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

// One named box of the store: a cheap handle that keeps the store alive. This is what the update
// subsystems and the restart-loop guard receive; the same get/put/remove rules as the store.
class StorageBox {
public:
    StorageBox() = default;
    StorageBox(std::shared_ptr<SqliteBoxStore> store, QString name) : m_store(std::move(store)), m_name(std::move(name)) {}

    bool isOpen() const { return m_store != nullptr; }
    const QString& name() const { return m_name; }

    std::optional<Json> get(const QString& key) const { return store().get(m_name, key); }
    std::optional<Json> getOrDrop(const QString& key, bool* dropped = nullptr) const {
        return store().getOrDrop(m_name, key, dropped);
    }
    bool containsKey(const QString& key) const { return store().contains(m_name, key); }
    QStringList keys() const { return store().keys(m_name); }
    void put(const QString& key, const Json& value) const { store().put(m_name, key, value); }
    void remove(const QString& key) const { store().remove(m_name, key); }
    void removeMany(const QStringList& keys) const { store().removeMany(m_name, keys); }
    void clear() const { store().clear(m_name); }
    void removeAllExcept(const QStringList& keep) const { store().removeAllExcept(m_name, keep); }
    void compact() const { store().compact(); }
    // Several changes of this box (or others) as one transaction.
    void transaction(const std::function<void()>& body) const { store().transaction(body); }
    // The open store behind this handle; a reopened store is another instance.
    const SqliteBoxStore* storeInstance() const { return m_store.get(); }
    // A notifier restricted to the given keys of this box (see BoxListenable).
    std::unique_ptr<class BoxListenable> listenable(const QStringList& keys) const;

private:
    SqliteBoxStore& store() const {
        if (!m_store) throw StorageNotOpenError(m_name);
        return *m_store;
    }
    std::shared_ptr<SqliteBoxStore> m_store;
    QString m_name;
};
