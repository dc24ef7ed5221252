#pragma once
// Serves our own benchmark files (tests/fixtures/benchmarks/<hero>/<bracket>/<role>.json) on a
// FakeBackend under the public benchmark bucket's path, as the public storage host would:
//
//     FakeBackend backend;
//     FakeBackendHosts hosts(backend);            // the bucket on http://public-storage.vexarin.test
//     BenchmarkFixtureHost files(backend);        // every fixture file answers 200 with its JSON
//     files.script("8/divine/carry.json", {FakeBackend::json(500, "{}")});   // or held(), dropped()
//     ... files.count("8/divine/carry.json"), files.requestsFor("8/divine/carry.json") (with headers)
//
// A file that is not in the folder answers the fake's 404.
#include "fake_backend.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

class BenchmarkFixtureHost {
public:
    // "/benchmarks/hero_specific/current_week": where the bucket starts on the storage host.
    static std::string bucketPath();
    static QString fixtureFolder();

    explicit BenchmarkFixtureHost(FakeBackend& backend, QString folder = fixtureFolder());

    // Paths relative to the folder ("8/divine/carry.json"), sorted.
    const QStringList& files() const { return m_files; }
    // The request path on the host for a relative path.
    static std::string pathFor(const QString& relative);
    // Replaces the answers of one path (a file of the folder or not) with the fake's own replies.
    void script(const QString& relative, std::vector<FakeBackend::Reply> replies);
    void reply(const QString& relative, FakeBackend::Reply reply) { script(relative, {std::move(reply)}); }
    int count(const QString& relative) const;
    std::vector<FakeBackend::Request> requestsFor(const QString& relative) const;
    // Every request that reached the bucket, in order.
    std::vector<FakeBackend::Request> requests() const;

private:
    FakeBackend& m_backend;
    QStringList m_files;
};
