// The session card writes a match's date as the rest of the app does ("9 Dec 2026"), on the
// player's own day, and keeps a date it cannot read as it came.
#include "test_registry.h"

#include "presentation/widgets/session/session_match_card.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

class SessionCardDateTest : public QObject {
    Q_OBJECT
    QByteArray m_tz;
    bool m_hadTz = false;
private Q_SLOTS:
    void initTestCase() {
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        m_tz = qgetenv("TZ");
        qputenv("TZ", "UTC");
        ::tzset();
    }
    void cleanupTestCase() {
        if (m_hadTz) qputenv("TZ", m_tz); else qunsetenv("TZ");
        ::tzset();
    }

    void cardDate_data() {
        QTest::addColumn<QString>("matchEnd");
        QTest::addColumn<QString>("shown");
        QTest::newRow("utc") << "2026-12-09T19:42:10Z" << "9 Dec 2026";
        QTest::newRow("single-digit day") << "2025-03-07T00:00:00Z" << "7 Mar 2025";
        QTest::newRow("offset moves the day") << "2025-03-07T23:30:00-05:00" << "8 Mar 2025";
        QTest::newRow("milliseconds") << "2026-01-31T10:00:00.250Z" << "31 Jan 2026";
        QTest::newRow("already a day") << "07/03/2025" << "07/03/2025";
        QTest::newRow("unreadable") << "yesterday" << "yesterday";
        QTest::newRow("empty") << "" << "";
    }
    void cardDate() {
        QFETCH(QString, matchEnd);
        QFETCH(QString, shown);
        QCOMPARE(sessionCardDate(matchEnd), shown);
    }
};

VEXARIN_TEST(SessionCardDateTest)
#include "tst_session_card_date.moc"
