// The settings rows that talk to the coach or the backend, turned in the real app in the sandbox
// as a player turns them: each row's request reaches the fake coach or the backend fake, and the
// run ends with no request refused as off its protocol (the sandbox driver fails the test on one).
#include "test_registry.h"

#include "e2e_driver.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using namespace vexarin::test::e2e;

namespace {
// How many requests of `method` and `path` the fake coach of the run has had.
int settingsRowsCoachCount(const Sandbox& app, const QString& method, const QString& path) {
    QDirIterator it(app.home(), {QStringLiteral("fake_coach_requests.jsonl")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext()) return 0;
    QFile f(it.next());
    if (!f.open(QIODevice::ReadOnly)) return 0;
    int n = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        n += r.value(QStringLiteral("method")).toString() == method && r.value(QStringLiteral("path")).toString() == path ? 1 : 0;
    }
    return n;
}
}  // namespace

class SettingsRowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theRowsThatTalkToTheCoachAndTheBackend() {
        // A window tall enough to show every row at once, and a coach with voices to choose from.
        Sandbox app({QStringLiteral("--signed-in"), QStringLiteral("--route"), QStringLiteral("/settings"), QStringLiteral("--size"),
                     QStringLiteral("1440x3200")},
                    {.env = {{QStringLiteral("FAKE_COACH_VOICES"), QStringLiteral("1")}}});
        QVERIFY2(!app.waitFor(QStringLiteral("^\\[Sandbox\\] route /settings$")).isNull(), qPrintable(app.out().right(3000)));
        QVERIFY2(!app.waitFor(QStringLiteral("coach is up")).isNull(), qPrintable(app.out().right(3000)));
        // The voice rows take their state from the coach once it is up; a row turned before that
        // has nothing to send (a loaded machine may get here first).
        const auto readState = [&app](const QString& name) { return app.ask(QStringLiteral("text ") + name, QStringLiteral("text ") + name); };
        QVERIFY2(QTest::qWaitFor([&] {
                     const QString speech = readState(QStringLiteral("voice-feedback-status"));
                     const QString voice = readState(QStringLiteral("voice-change-status"));
                     return (speech.contains(QLatin1String(" = On.")) || speech.contains(QLatin1String(" = Off."))) && voice.contains(QLatin1String(" = "))
                            && !voice.contains(QLatin1String("Loading")) && !voice.contains(QLatin1String("Launch the game"));
                 }, kStateMs),
                 qPrintable(app.out().right(3000)));

        struct Row {
            QString click;
            QString coachPath;   // the request it sends the coach, empty for one that sends none
            QString logLine = {};  // or the app's line once the backend took its request
        };
        const QList<Row> rows = {
            {QStringLiteral("voice-feedback/kit-switch"), QStringLiteral("/tts_toggle")},
            {QStringLiteral("voice-change-button"), QString()},
            {QStringLiteral("voice_option_1"), QStringLiteral("/voice_set")},
            {QStringLiteral("voice-volume-slider"), QStringLiteral("/volume_set")},
            {QStringLiteral("match-log-auto-upload/kit-switch"), QStringLiteral("/set_player")},
            {QStringLiteral("telemetry-consent-switch"), QString(), QStringLiteral("[ConsentApiService] Consent record created")},
        };
        for (const Row& row : rows) {
            QVERIFY2(app.waitVisible(row.click, kStateMs), qPrintable(row.click));
            const int before = row.coachPath.isEmpty() ? 0 : settingsRowsCoachCount(app, QStringLiteral("POST"), row.coachPath);
            const Mark from = app.mark();
            QCOMPARE(app.ask(QStringLiteral("click ") + row.click, QStringLiteral("click ") + row.click),
                     QStringLiteral("click %1 done").arg(row.click));
            if (!row.logLine.isEmpty())
                QVERIFY2(!app.waitFor(QRegularExpression::escape(row.logLine), from, kStateMs).isNull(), qPrintable(app.out().right(3000)));
            if (row.coachPath.isEmpty()) continue;
            QVERIFY2(QTest::qWaitFor([&] { return settingsRowsCoachCount(app, QStringLiteral("POST"), row.coachPath) > before; }, kStateMs),
                     qPrintable(row.click + QStringLiteral(" sent no ") + row.coachPath));
        }

        app.signal(SIGTERM);
        QVERIFY2(app.finish(), qPrintable(app.out().right(3000)));
        // Turning the consent on records it on the account.
        QVERIFY2(app.out().contains(QStringLiteral("backend request: POST app-api.vexarin.test/consent/records")),
                 qPrintable(app.out().right(3000)));
        QVERIFY2(app.out().contains(QStringLiteral("[Sandbox] requests off the protocol: 0")), qPrintable(app.out().right(3000)));
    }
};

VEXARIN_TEST(SettingsRowsTest)
#include "tst_e2e_settings_rows.moc"
