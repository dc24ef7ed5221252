/*
 * Loads the fixture folder into a FakeBackend once, at construction, as one GET route per file.
 * pathFor() maps a relative path to its request path, and the script and lookup methods use the
 * same mapping, so a scripted answer replaces the file's own. Requests are read back from the
 * backend's log; the host keeps a reference to the backend, which must outlive it.
 */
#include "benchmark_fixture_host.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

// FakeBackendHosts spells the same path in its publicBenchmarkBucket address, so the two must
// change together.
std::string BenchmarkFixtureHost::bucketPath() { return "/benchmarks/hero_specific/current_week"; }

QString BenchmarkFixtureHost::fixtureFolder() { return QStringLiteral(VEXARIN_FIXTURES_DIR "/benchmarks"); }

std::string BenchmarkFixtureHost::pathFor(const QString& relative) { return bucketPath() + "/" + relative.toStdString(); }

BenchmarkFixtureHost::BenchmarkFixtureHost(FakeBackend& backend, QString folder) : m_backend(backend) {
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) m_files << root.relativeFilePath(it.next());
    // The directory iterator promises no order, so sorting keeps files() the same on every
    // machine.
    m_files.sort();
    for (const QString& rel : m_files) {
        QFile f(root.filePath(rel));
        if (!f.open(QIODevice::ReadOnly)) qFatal("benchmark fixture %s unreadable", qPrintable(rel));
        m_backend.reply("GET", pathFor(rel), FakeBackend::json(200, f.readAll().toStdString()));
    }
}

void BenchmarkFixtureHost::script(const QString& relative, std::vector<FakeBackend::Reply> replies) {
    m_backend.script("GET", pathFor(relative), std::move(replies));
}

int BenchmarkFixtureHost::count(const QString& relative) const { return m_backend.count("GET", pathFor(relative)); }

// Matches on the path whatever the method, while count() counts GET alone.
std::vector<FakeBackend::Request> BenchmarkFixtureHost::requestsFor(const QString& relative) const {
    std::vector<FakeBackend::Request> out;
    for (auto& r : m_backend.requests())
        if (r.path == pathFor(relative)) out.push_back(r);
    return out;
}

std::vector<FakeBackend::Request> BenchmarkFixtureHost::requests() const {
    std::vector<FakeBackend::Request> out;
    // The added slash keeps a sibling such as "/benchmarks/hero_specific/current_week2" out.
    for (auto& r : m_backend.requests())
        if (r.path.rfind(bucketPath() + "/", 0) == 0) out.push_back(r);
    return out;
}
