/*
 * Checks three things: how the text of a coach's VERSION file turns into a webhook token policy,
 * how two tokens are compared, and what telemetry a policy produces. The first two tests are
 * data-driven: Qt Test calls the matching _data slot first and then runs the test once for each
 * row. The third drives a telemetry object through callbacks that record into local lists, so its
 * reports must stay in their order.
 */
#include "test_registry.h"

#include "core/services/webhook/webhook_token_policy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

class WebhookTokenPolicyTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void policyForVersion_data() {
        QTest::addColumn<QString>("file"); // VERSION content; "<none>" for no file
        QTest::addColumn<QString>("reason");
        QTest::newRow("older") << "1.8.2\n" << "tokenless_older_coach";
        QTest::newRow("older major") << "0.99.99" << "tokenless_older_coach";
        QTest::newRow("first with token") << "1.8.3" << "token_required";
        QTest::newRow("build suffix") << "1.8.3+12" << "token_required";
        QTest::newRow("pre-release suffix") << "  1.9.0-beta" << "token_required";
        // Compared as text, "1.10.0" would sort before "1.8.3" because '1' is less than '8'; by
        // number the middle part is 10 against 8, so the token is required.
        QTest::newRow("numeric not textual order") << "1.10.0" << "token_required";
        // Two parts are not completed to 1.8.0, which would count as an older coach; the version
        // is unknown instead.
        QTest::newRow("two parts") << "1.8" << "tokenless_version_unknown";
        QTest::newRow("garbage") << "v1.8.2" << "tokenless_version_unknown";
        QTest::newRow("empty") << "  \n" << "tokenless_version_unknown";
        QTest::newRow("missing") << "<none>" << "tokenless_version_unknown";
    }

    void policyForVersion() {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        // A fresh directory for each row, so a VERSION file written by one row cannot turn up in
        // the "missing" row.
        QTemporaryDir bundle;
        QVERIFY(QDir(bundle.path()).mkpath("Vexarin Coach/_internal"));
        if (file != "<none>") {
            // The inner block matters: f is closed and flushed when it ends, before the file is
            // read back below.
            QFile f(bundle.filePath("Vexarin Coach/_internal/VERSION"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file.toUtf8());
        }
        // The executable sits in the program folder; the bundle is two levels above it.
        const auto text = readCoachVersionText(bundle.filePath("Vexarin Coach/vexarin-coach"));
        QCOMPARE(webhookTokenPolicyReason(webhookTokenPolicyFor(text)), reason);
    }

    void tokensEqual_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << "abcDEF123" << "abcDEF123" << true;
        QTest::newRow("last byte") << "abcDEF124" << "abcDEF123" << false;
        QTest::newRow("prefix") << "abc" << "abcDEF123" << false;
        QTest::newRow("longer") << "abcDEF1234" << "abcDEF123" << false;
        QTest::newRow("case") << "ABCDEF123" << "abcDEF123" << false;
        QTest::newRow("both empty") << "" << "" << false;
        QTest::newRow("non-ascii") << "töken" << "töken" << true;
        // Equal bytes up to the shorter length and zeros after would fool a length-blind loop.
        QTest::newRow("trailing nul") << QString("abc") + QChar(0) << "abc" << false;
    }

    void tokensEqual() {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QFETCH(bool, equal);
        // The leading :: is needed, since inside the class the plain name finds this slot and
        // hides the free function.
        QCOMPARE(::tokensEqual(given, expected), equal);
    }

    void tokenlessTelemetry() {
        QStringList tags, events, log;
        QVariantMap props;
        TokenlessCoachTelemetry t;
        t.setTag = [&](const QString& k, const QString& v) { tags << k + "=" + v; };
        t.sendEvent = [&](const QString& name, const QVariantMap& p) {
            events << name;
            props = p;
            // The exception leaves the callback, so report() has to absorb it; the warning line is
            // still expected in the log below.
            throw std::runtime_error("analytics down"); // ignored
        };
        t.log = [&](const QString& l) { log << l; };
        t.report(WebhookTokenPolicy::requiredFromStart, QStringLiteral("1.9.0"));
        t.report(WebhookTokenPolicy::compatVersionUnknown, std::nullopt); // held to the token: nothing to warn about
        QVERIFY(events.isEmpty());
        t.report(WebhookTokenPolicy::compatOlderCoach, QStringLiteral("1.8.2+4"));
        // A second older coach on the same object adds a fourth tag but no second event or log
        // line. The event and log keep 1.8.2, the version of the first such report, without its
        // "+4".
        t.report(WebhookTokenPolicy::compatOlderCoach, QStringLiteral("1.8.1"));
        QCOMPARE(tags, (QStringList{"coach_webhook_auth=token_required", "coach_webhook_auth=tokenless_version_unknown",
                                    "coach_webhook_auth=tokenless_older_coach", "coach_webhook_auth=tokenless_older_coach"}));
        QCOMPARE(events, QStringList{"coach_webhook_tokenless"});
        QCOMPARE(props, (QVariantMap{{"coach_version", "1.8.2"}, {"reason", "tokenless_older_coach"},
                                     {"min_token_coach_version", "1.8.3"}}));
        QCOMPARE(log, QStringList{"[Webhook] WARNING: coach 1.8.2 predates the webhook token (needs 1.8.3); tokenless "
                                  "webhooks are accepted until it advertises \"webhook_token\"."});
    }
};

VEXARIN_TEST(WebhookTokenPolicyTest)
#include "tst_webhook_token_policy.moc"
