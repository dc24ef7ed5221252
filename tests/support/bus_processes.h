#pragma once
// The message-bus and keyring daemons started on behalf of one child: a daemon inherits the
// environment of whoever launched it, so those carrying the child's own marker (its HOME, or a
// variable set only for it) are the ones it left.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

namespace vexarin::test {

struct BusProcess {
    qint64 pid;
    QString name;
};

// Processes whose name starts with "dbus-" or "gnome-keyring" and whose environment holds
// `marker` ("NAME=value") exactly.
inline QList<BusProcess> busProcessesWith(const QByteArray& marker) {
    QList<BusProcess> out;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool ok = false;
        const qint64 pid = QFileInfo(dir).fileName().toLongLong(&ok);
        if (!ok) continue;
        QFile comm(dir + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly)) continue;
        const QString name = QString::fromLatin1(comm.readAll()).trimmed();
        if (!name.startsWith(QLatin1String("dbus-")) && !name.startsWith(QLatin1String("gnome-keyring"))) continue;
        QFile environ(dir + QStringLiteral("/environ"));
        if (!environ.open(QIODevice::ReadOnly)) continue;
        if (environ.readAll().split('\0').contains(marker)) out << BusProcess{pid, name};
    }
    return out;
}

inline QString busProcessNames(const QList<BusProcess>& list) {
    QStringList n;
    for (const BusProcess& p : list) n << QStringLiteral("%1 (%2)").arg(p.name).arg(p.pid);
    return n.join(QStringLiteral(", "));
}

}  // namespace vexarin::test
