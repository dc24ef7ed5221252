#pragma once
// Coach bundle zips made in the test with libzip: the real fake coach as "Vexarin Coach/Vexarin
// Coach" with "_internal/VERSION", and hostile archives (names, link attributes, lying sizes).
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <zip.h>

#include <list>

namespace coach_zip {

struct Entry {
    QString name;
    QByteArray data;
    bool dir = false;
    bool symlink = false; // Unix mode bits of a symbolic link
    bool deflate = true;
};

inline bool writeZip(const QString& path, const QList<Entry>& entries) {
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return false;
    std::list<QByteArray> keep; // the buffers must live until zip_close
    for (const Entry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index = -1;
        if (e.dir) {
            QByteArray dirName = name;
            if (dirName.endsWith('/')) dirName.chop(1);
            index = zip_dir_add(za, dirName.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            keep.push_back(e.data);
            zip_source_t* src = zip_source_buffer(za, keep.back().constData(), zip_uint64_t(keep.back().size()), 0);
            index = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
            if (index < 0) zip_source_free(src);
            else zip_set_file_compression(za, zip_uint64_t(index), e.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
        }
        if (index < 0) {
            zip_discard(za);
            return false;
        }
        if (e.symlink) zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
    }
    return zip_close(za) == 0;
}

inline QByteArray fakeCoachBytes() {
    QFile f(QStringLiteral(VEXARIN_BINARY_DIR "/tests/fake_coach"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A bundle as the publisher ships it.
inline QList<Entry> coachBundle(const QString& version, const QByteArray& executable = fakeCoachBytes()) {
    return {{QStringLiteral("Vexarin Coach/"), {}, true},
            {QStringLiteral("Vexarin Coach/Vexarin Coach"), executable},
            {QStringLiteral("Vexarin Coach/_internal/VERSION"), version.toUtf8() + "\n"}};
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Rewrites every declared uncompressed size (local and central headers) of a one-entry archive.
inline bool patchDeclaredSize(const QString& path, quint32 size) {
    QByteArray bytes = readAll(path);
    int patched = 0;
    const auto put32 = [&bytes](qsizetype at, quint32 v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = char((v >> (8 * i)) & 0xff);
    };
    for (qsizetype i = 0; i + 30 < bytes.size(); ++i) {
        if (bytes.mid(i, 4) == QByteArray("PK\x03\x04", 4)) {
            put32(i + 22, size);
            ++patched;
        } else if (bytes.mid(i, 4) == QByteArray("PK\x01\x02", 4)) {
            put32(i + 24, size);
            ++patched;
        }
    }
    QFile f(path);
    if (patched != 2 || !f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

// Every path under `root`, relative, sorted (hidden ones included).
inline QStringList listTree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

} // namespace coach_zip
