#include "core/services/storage/sqlite_box_store.h"

#include "core/services/error_reporting.h"
#include "core/services/storage/storage_directory.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/off_thread.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>
#include <QVariant>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace {

std::atomic<int> g_connectionCounter{0};

// SQLite's primary result codes that mean the file itself is damaged.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// Only open() acts on it (move aside); everywhere else it is a plain StorageError.
class DamagedFile : public StorageError {
public:
    using StorageError::StorageError;
};

QString describe(const QSqlError& error) {
    QString text = error.text().trimmed();
    if (!error.nativeErrorCode().isEmpty()) text += QStringLiteral(" (sqlite %1)").arg(error.nativeErrorCode());
    return text;
}

bool isDamage(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == kSqliteCorrupt || code == kSqliteNotADatabase);
}

[[noreturn]] void fail(const QString& what, const QSqlError& error) {
    if (isDamage(error)) throw DamagedFile(what + QStringLiteral(": ") + describe(error));
    throw StorageError(what + QStringLiteral(": ") + describe(error));
}

QSqlDatabase connectionFor(const QString& name) {
    return QSqlDatabase::database(name, false);
}

void execOrFail(QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) fail(sql, q.lastError());
}

// Opens the connection and proves the file is a sound database with our table.
void openAndVerify(const QString& connection, const QString& path) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    // One process holds the store (the instance lock sees to that), and the writer thread's
    // connection never writes while this one does: this one never waits for a busy file.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    if (!db.open()) fail(QStringLiteral("open"), db.lastError());
    {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("PRAGMA quick_check"))) fail(QStringLiteral("quick_check"), check.lastError());
        QStringList problems;
        while (check.next()) {
            const QString row = check.value(0).toString();
            if (row != QLatin1String("ok")) problems << row;
        }
        if (!problems.isEmpty())
            throw DamagedFile(QStringLiteral("quick_check: ") + problems.mid(0, 3).join(QStringLiteral("; ")));
    }
    {
        QSqlQuery mode(db);
        if (!mode.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !mode.next())
            fail(QStringLiteral("journal_mode"), mode.lastError());
        if (mode.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw StorageError(QStringLiteral("the store refused write-ahead logging (mode %1)").arg(mode.value(0).toString()));
    }
    // FULL: a committed value survives a power cut as well as a killed process.
    execOrFail(db, QStringLiteral("PRAGMA synchronous=FULL"));
    execOrFail(db, QStringLiteral("CREATE TABLE IF NOT EXISTS entries ("
                                  "box TEXT NOT NULL, key TEXT NOT NULL, value TEXT NOT NULL, "
                                  "PRIMARY KEY (box, key)) WITHOUT ROWID"));
}

void dropConnection(const QString& connection) {
    {
        QSqlDatabase db = connectionFor(connection);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// Renames the damaged file and its journal files; returns the new name of the main file.
QString moveAside(const QString& path) {
    const QString stamp = Clock::instance().nowUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".damaged-") + stamp;
    for (int n = 2; QFile::exists(target); ++n) target = path + QStringLiteral(".damaged-%1-%2").arg(stamp).arg(n);
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFile::exists(path + suffix) && !QFile::rename(path + suffix, target + suffix))
            throw StorageError(QStringLiteral("could not move the damaged store's %1 file aside").arg(suffix));
    }
    if (QFile::exists(path) && !QFile::rename(path, target))
        throw StorageError(QStringLiteral("could not move the damaged store %1 aside").arg(path));
    // It still holds whatever rows could be read: as private as the store was meant to be.
    for (const QString& file : {target, target + QStringLiteral("-wal"), target + QStringLiteral("-shm")})
        if (QFile::exists(file)) QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

// One entry written, whichever connection writes it.
const QString kUpsert = QStringLiteral("INSERT INTO entries (box, key, value) VALUES (?, ?, ?) "
                                       "ON CONFLICT (box, key) DO UPDATE SET value = excluded.value");

} // namespace

// The writer thread and its connection: one thread, kept for the store's life, as a connection
// lives on the thread that opened it. `opened` is touched on that thread only.
struct SqliteBoxStore::Writer {
    QThreadPool pool;
    QString connection;
    bool opened = false;
    // The writes queued and not yet done; the pool's own wait would also end its thread, and the
    // connection with it.
    std::mutex lock;
    std::condition_variable idle;
    int queued = 0;
    // Set once the run's end has closed it: a write that comes later still (a reply that lands while
    // the application object goes) is made on the calling thread.
    bool ended = false;
    explicit Writer(QString name) : connection(std::move(name)) {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
    void add() {
        const std::lock_guard<std::mutex> hold(lock);
        ++queued;
    }
    void done() {
        const std::lock_guard<std::mutex> hold(lock);
        if (--queued == 0) idle.notify_all();
    }
    void waitIdle() {
        std::unique_lock<std::mutex> hold(lock);
        idle.wait(hold, [this] { return queued == 0; });
    }
};

// A prepared statement with its values bound in order.
struct SqliteBoxStore::Statement {
    QSqlQuery query;
    QString sql;
    Statement(const QString& connection, const QString& text) : query(connectionFor(connection)), sql(text) {
        if (!query.prepare(sql)) fail(QStringLiteral("prepare"), query.lastError());
    }
    Statement& bind(const QVariant& v) {
        query.addBindValue(v);
        return *this;
    }
    void run() {
        if (!query.exec()) fail(QStringLiteral("store"), query.lastError());
    }
};

std::shared_ptr<SqliteBoxStore> SqliteBoxStore::open(const QString& directory) {
    if (!AppPaths::ensurePrivateDir(directory))
        throw StorageDirectory::problemWith(directory);
    const QString path = QDir(directory).filePath(QString::fromLatin1(kFileName));
    const QString connection = QStringLiteral("vexarin_store_%1").arg(++g_connectionCounter);
    QString movedAside;
    try {
        const QFileInfo existing(path);
        // SQLite would take an empty file for a new store; it held the player's store once.
        if (existing.exists() && existing.size() == 0) throw DamagedFile(QStringLiteral("the store file is empty (0 bytes)"));
        // Created 0600 before SQLite opens it: its -wal and -shm files take the database file's
        // mode when SQLite creates them, and they hold the same rows.
        if (!existing.exists()) AppPaths::ensurePrivateFile(path);
        openAndVerify(connection, path);
    } catch (const DamagedFile& damage) {
        dropConnection(connection);
        movedAside = moveAside(path);
        const QString error = QString::fromUtf8(damage.what());
        consoleLog(QStringLiteral("[Storage] the store file was damaged (%1); moved it aside to %2 and opened an empty store")
                       .arg(error, movedAside));
        reportError(QStringLiteral("Storage Error - StorageService.init"), QStringLiteral("damaged store file: ") + error,
                    {{QStringLiteral("moved_aside_to"), QFileInfo(movedAside).fileName()}});
        try {
            AppPaths::ensurePrivateFile(path);
            openAndVerify(connection, path);
        } catch (const std::exception& e) {
            dropConnection(connection);
            throw StorageError(QStringLiteral("a fresh store could not be opened: ") + QString::fromUtf8(e.what()));
        }
    } catch (...) {
        dropConnection(connection);
        throw;
    }
    // A store made by an older build may still have readable files: closed to others now.
    for (const QString& file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm")})
        if (QFileInfo::exists(file)) QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return std::shared_ptr<SqliteBoxStore>(new SqliteBoxStore(path, connection, movedAside));
}

SqliteBoxStore::SqliteBoxStore(QString path, QString connection, QString movedAside)
    : m_path(std::move(path)), m_connection(std::move(connection)), m_movedAside(std::move(movedAside)),
      m_owner(QThread::currentThread()) {}

SqliteBoxStore::~SqliteBoxStore() {
    if (m_writer) endWriter();
    // The prepared read belongs to the connection and goes before it.
    m_readValue.reset();
    dropConnection(m_connection);
}

void SqliteBoxStore::endWriter() {
    if (!m_writer) m_writer = std::make_unique<Writer>(m_connection + QStringLiteral("_writer"));
    if (m_writer->ended) return;
    // Queued writes land first; the writer's connection is closed on its own thread.
    m_writer->waitIdle();
    const QString connection = m_writer->connection;
    if (m_writer->opened) off_thread::start(&m_writer->pool, [connection] { dropConnection(connection); });
    m_writer->pool.waitForDone();
    m_writer->opened = false;
    m_writer->ended = true;
}

void SqliteBoxStore::settleOffThreadWrites() {
    if (m_writer) m_writer->waitIdle();
}

void SqliteBoxStore::settleOffThreadWrites(const QString& box) {
    if (m_offThreadBoxes.contains(box)) settleOffThreadWrites();
}

std::optional<Json> SqliteBoxStore::get(const QString& box, const QString& key) {
    settleOffThreadWrites(box);
    static const QString kReadValue = QStringLiteral("SELECT value FROM entries WHERE box = ? AND key = ?");
    // The store's own thread keeps the read prepared (it runs at every setting read); another
    // thread prepares its own, on its own connection.
    std::optional<Statement> local;
    Statement* read = nullptr;
    if (QThread::currentThread() == m_owner) {
        if (!m_readValue) m_readValue = std::make_unique<Statement>(m_connection, kReadValue);
        read = m_readValue.get();
    } else {
        read = &local.emplace(m_connection, kReadValue);
    }
    // Reset however the read ends: a statement left open would hold its read of the file (and keep
    // later reads from seeing another writer's changes).
    const struct Finish {
        QSqlQuery& q;
        ~Finish() { q.finish(); }
    } finish{read->query};
    read->bind(box).bind(key).run();
    if (!read->query.next()) return std::nullopt;
    const QByteArray text = read->query.value(0).toString().toUtf8();
    try {
        return jr::parseJsonText(text);
    } catch (const std::exception&) {
        throw StorageUndecodableError(box, key);
    }
}

std::optional<Json> SqliteBoxStore::getOrDrop(const QString& box, const QString& key, bool* dropped) {
    if (dropped) *dropped = false;
    try {
        return get(box, key);
    } catch (const StorageUndecodableError&) {
        remove(box, key);
        if (dropped) *dropped = true;
        return std::nullopt;
    }
}

bool SqliteBoxStore::contains(const QString& box, const QString& key) {
    settleOffThreadWrites(box);
    Statement s(m_connection, QStringLiteral("SELECT 1 FROM entries WHERE box = ? AND key = ?"));
    s.bind(box).bind(key).run();
    return s.query.next();
}

QStringList SqliteBoxStore::keys(const QString& box) {
    settleOffThreadWrites(box);
    Statement s(m_connection, QStringLiteral("SELECT key FROM entries WHERE box = ? ORDER BY key"));
    s.bind(box).run();
    QStringList out;
    while (s.query.next()) out << s.query.value(0).toString();
    return out;
}

void SqliteBoxStore::put(const QString& box, const QString& key, const Json& value) {
    settleOffThreadWrites();
    QByteArray text;
    try {
        text = jr::toJsonText(value);
    } catch (const std::exception& e) {
        throw StorageError(QStringLiteral("the value for %1/%2 cannot be stored: %3").arg(box, key, QString::fromUtf8(e.what())));
    }
    Statement s(m_connection, kUpsert);
    s.bind(box).bind(key).bind(QString::fromUtf8(text)).run();
    changed(box, key);
}

QCoro::Task<void> SqliteBoxStore::putOffThread(QString box, QString key, std::function<Json()> value) {
    if (!m_writer) m_writer = std::make_unique<Writer>(m_connection + QStringLiteral("_writer"));
    if (m_writer->ended) {
        put(box, key, value());
        co_return;
    }
    m_offThreadBoxes.insert(box);
    // The store waits for its writer's work before it goes, so the writer outlives the job.
    Writer* writer = m_writer.get();
    writer->add();
    auto job = [writer, path = m_path, box, key, value = std::move(value)]() mutable {
        struct Settled {
            Writer* writer;
            ~Settled() { writer->done(); }
        } settled{writer};
        // What making the value throws goes back as it is; anything else fails as the store does.
        const Json made = value();
        QByteArray text;
        try {
            text = jr::toJsonText(made);
        } catch (const std::exception& e) {
            throw StorageError(QStringLiteral("the value for %1/%2 cannot be stored: %3").arg(box, key, QString::fromUtf8(e.what())));
        }
        try {
            if (!writer->opened) {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), writer->connection);
                db.setDatabaseName(path);
                // As the UI thread's: the two never write at once, so a busy file is another's.
                db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
                if (!db.open()) {
                    const QSqlError error = db.lastError();
                    db = QSqlDatabase();
                    QSqlDatabase::removeDatabase(writer->connection);
                    fail(QStringLiteral("open"), error);
                }
                writer->opened = true;
                // Per connection: a committed value survives a power cut here too.
                execOrFail(db, QStringLiteral("PRAGMA synchronous=FULL"));
            }
            Statement s(writer->connection, kUpsert);
            s.bind(box).bind(key).bind(QString::fromUtf8(text)).run();
        } catch (const std::exception& e) {
            throw StorageError(QString::fromUtf8(e.what()));
        }
        return true;
    };
    const std::weak_ptr<const bool> alive = m_alive;
    QCoro::Task<bool> write = off_thread::run(std::move(job), &writer->pool);
    co_await std::move(write);
    if (!alive.expired()) changed(box, key);
}

void SqliteBoxStore::remove(const QString& box, const QString& key) {
    settleOffThreadWrites();
    Statement s(m_connection, QStringLiteral("DELETE FROM entries WHERE box = ? AND key = ?"));
    s.bind(box).bind(key).run();
    changed(box, key);
}

void SqliteBoxStore::removeMany(const QString& box, const QStringList& keys) {
    transaction([&] {
        for (const QString& key : keys) remove(box, key);
    });
}

void SqliteBoxStore::clear(const QString& box) {
    settleOffThreadWrites();
    Statement s(m_connection, QStringLiteral("DELETE FROM entries WHERE box = ?"));
    s.bind(box).run();
    changed(box, QString());
}

void SqliteBoxStore::removeAllExcept(const QString& box, const QStringList& keep) {
    settleOffThreadWrites();
    if (keep.isEmpty()) {
        clear(box);
        return;
    }
    QStringList marks;
    for (qsizetype i = 0; i < keep.size(); ++i) marks << QStringLiteral("?");
    Statement s(m_connection,
                QStringLiteral("DELETE FROM entries WHERE box = ? AND key NOT IN (%1)").arg(marks.join(QLatin1Char(','))));
    s.bind(box);
    for (const QString& key : keep) s.bind(key);
    s.run();
    changed(box, QString());
}

void SqliteBoxStore::compact() {
    settleOffThreadWrites();
    if (m_transactionDepth > 0) return; // folded in after the outer transaction instead
    QSqlDatabase db = connectionFor(m_connection);
    execOrFail(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}

void SqliteBoxStore::transaction(const std::function<void()>& body) {
    settleOffThreadWrites();
    QSqlDatabase db = connectionFor(m_connection);
    if (m_transactionDepth == 0 && !db.transaction()) fail(QStringLiteral("begin"), db.lastError());
    ++m_transactionDepth;
    try {
        body();
    } catch (...) {
        if (--m_transactionDepth == 0) {
            db.rollback();
            m_pendingChanges.clear();
        }
        throw;
    }
    if (m_transactionDepth - 1 > 0) {
        --m_transactionDepth;
        return;
    }
    m_transactionDepth = 0;
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        m_pendingChanges.clear();
        fail(QStringLiteral("commit"), error);
    }
    // Listeners hear of a transaction's changes only once it is committed.
    auto pending = std::move(m_pendingChanges);
    m_pendingChanges.clear();
    for (const auto& change : pending) notify(change.first, change.second);
}

int SqliteBoxStore::addChangeListener(ChangeListener listener) {
    const int id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void SqliteBoxStore::removeChangeListener(int id) { m_listeners.erase(id); }

void SqliteBoxStore::changed(const QString& box, const QString& key) {
    if (m_listeners.empty()) return;
    if (m_transactionDepth > 0) {
        m_pendingChanges.emplace_back(box, key);
        return;
    }
    notify(box, key);
}

void SqliteBoxStore::notify(const QString& box, const QString& key) {
    // A copy, so a listener may add or remove listeners while being told.
    const auto listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        try {
            listener(box, key);
        } catch (...) {
        }
    }
}

