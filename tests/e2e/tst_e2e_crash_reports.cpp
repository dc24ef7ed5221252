// The real app's failed backend calls as its crash-report host receives them: the sandbox's
// backend answers the player's data with 500s, and the sandbox's own Sentry host (which refuses an
// envelope off its shape) writes down every event that arrives. With the player's yes to telemetry
// each endpoint's failure is one warning under its own fingerprint, its breadcrumbs with it; without
// it, nothing arrives at all.
#include "test_registry.h"

#include "e2e_driver.h"

#include "core/json/json_read.h"

#include <QFile>
#include <QSet>
#include <QTest>

#include <csignal>

using namespace vexarin::test::e2e;

namespace {
const QStringList kServerErrorRun = {QStringLiteral("--signed-in"), QStringLiteral("--fault"), QStringLiteral("backend=500")};

// Every event the sandbox's crash-report host received, in order.
QList<Json> crashHostEvents(const Sandbox& app) {
    QList<Json> out;
    QFile log(app.home() + QStringLiteral("/crash_reports.jsonl"));
    if (!log.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : log.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) out << jr::parseJsonText(line);
    return out;
}

QString textAt(const Json& list, size_t i) {
    return list.is_array() && list.size() > i && list[i].is_string() ? QString::fromStdString(list[i].get<std::string>()) : QString();
}

void endRun(Sandbox& app) {
    app.signal(SIGTERM);
    QVERIFY2(app.finish(), qPrintable(app.out().right(3000)));
    QVERIFY2(app.process().exitCode() == 0, qPrintable(app.out().right(3000)));
}
} // namespace

class CrashReportsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serverErrorsArriveOncePerEndpointWithTheirBreadcrumbs() {
        Sandbox app(kServerErrorRun + QStringList{QStringLiteral("--telemetry")});
        // The profile's statistics fail, then the match history the player opens next.
        const QString warning = QStringLiteral("crash report \\d+: warning \"Server returned an error\" fingerprint \\[\"network\",\"%1\",\"server-error\"\\]");
        QVERIFY2(!app.waitFor(warning.arg(QStringLiteral("/player/:id"))).isNull(), qPrintable(app.out().right(4000)));
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /performance-profile$")).isNull(), qPrintable(app.out().right(4000)));
        app.process().write("go /game-analysis\n");
        QVERIFY2(!app.waitFor(warning.arg(QStringLiteral("/player/:id/history"))).isNull(), qPrintable(app.out().right(4000)));
        endRun(app);

        const QList<Json> events = crashHostEvents(app);
        QSet<QString> warned;
        int serverErrors = 0;
        for (const Json& e : events) {
            const Json& tags = jr::at(e, "tags");
            const QString category = jr::lenientText(tags, "network_category");
            if (category.isEmpty()) continue;
            const QString endpoint = jr::lenientText(tags, "network_endpoint");
            const QString message = jr::lenientText(jr::at(e, "message"), "formatted");
            const QString what = endpoint + QLatin1Char(' ') + category;
            QCOMPARE(jr::lenientText(e, "level"), QStringLiteral("warning"));
            const Json& fingerprint = jr::at(e, "fingerprint");
            QVERIFY2(fingerprint.is_array() && fingerprint.size() == 3, qPrintable(what));
            QCOMPARE(textAt(fingerprint, 0), QStringLiteral("network"));
            QCOMPARE(textAt(fingerprint, 1), endpoint);
            QCOMPARE(textAt(fingerprint, 2), category);
            QVERIFY2(!warned.contains(what), qPrintable(QStringLiteral("warned twice: ") + what));
            warned.insert(what);
            if (category == QLatin1String("server-error")) {
                ++serverErrors;
                QCOMPARE(message, QStringLiteral("Server returned an error"));
            }
            // The failure's own breadcrumb travels with its warning.
            bool crumb = false;
            const Json& crumbs = jr::at(jr::at(e, "breadcrumbs"), "values");
            for (const Json& b : crumbs.is_array() ? crumbs : Json::array()) {
                const Json& data = jr::at(b, "data");
                crumb = crumb || (jr::lenientText(b, "category") == QLatin1String("network") && jr::lenientText(b, "level") == QLatin1String("warning") &&
                                  jr::lenientText(b, "message") == QStringLiteral("Network failure: ") + category &&
                                  jr::lenientText(data, "endpoint") == endpoint && jr::lenientText(data, "category") == category);
            }
            QVERIFY2(crumb, qPrintable(QStringLiteral("no breadcrumb with the warning of ") + what));
        }
        QVERIFY2(serverErrors >= 2, qPrintable(QStringList(warned.values()).join(QStringLiteral(", "))));
        QVERIFY2(app.out().contains(QStringLiteral("[Sandbox] crash reports received: %1,").arg(events.size())), qPrintable(app.out().right(2000)));
    }

    void withoutTelemetryConsentNothingArrives() {
        Sandbox app(kServerErrorRun);
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /performance-profile$")).isNull(), qPrintable(app.out().right(4000)));
        // The same failures as with consent: the profile's calls have been answered 500.
        QVERIFY2(app.waitVisible(QStringLiteral("performance-error"), 30000), qPrintable(app.out().right(4000)));
        endRun(app);
        QVERIFY2(app.out().contains(QStringLiteral("[Sandbox] crash reports received: 0, analytics requests received: 0")),
                 qPrintable(app.out().right(2000)));
        QVERIFY(crashHostEvents(app).isEmpty());
    }
};

VEXARIN_TEST(CrashReportsTest)
#include "tst_e2e_crash_reports.moc"
