#include "test_registry.h"

#include "child_process.h"
#include "sandbox_child.h"
#include "sandbox_sample_data.h"

#include "data/models/game_analysis/game_analysis_models.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "data/models/player_stats/player_stats_models.h"
#include "data/models/public_account_check/player_public_account_check_model.h"
#include "ui/theme/date_formats.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>
#include <cmath>
#include <cerrno>
#include <csignal>
#include <set>
#include <sys/stat.h>

namespace {
const QString kSandbox = QStringLiteral(VEXARIN_BINARY_DIR "/tools/sandbox");

std::string playerPath(const SandboxSampleData& d, const std::string& rest) {
    return "/stats-api-dev/player/" + d.steamId().toStdString() + rest;
}

// The sandbox as a developer starts it, offscreen, with its output kept for the checks.
struct SandboxProcess {
    QProcess proc;
    QString out;

    explicit SandboxProcess(const QStringList& args, const QString& tmpDir = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!tmpDir.isEmpty()) env.insert(QStringLiteral("TMPDIR"), tmpDir);
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&proc, &QProcess::readyRead, &proc, [this] { out += QString::fromUtf8(proc.readAll()); });
        vexarin::test::endWithThisProcess(proc);
        proc.start(kSandbox, args);
    }
    ~SandboxProcess() {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
        out += QString::fromUtf8(proc.readAll());
        vexarin::test::failOnRefusedRequests(out, __FILE__, __LINE__);
    }
    QString capture(const QString& pattern) const {
        const auto m = QRegularExpression(pattern).match(out);
        return m.hasMatch() ? m.captured(1) : QString();
    }
    // The sandbox's own lines, short enough for a failure message (the test framework cuts one at
    // about a thousand characters): its steps, shots and failures first, newest last, then the
    // backend requests it logged, which fill a busy run's tail.
    QString said() const {
        QStringList lines;
        QStringList requests;
        for (const QString& line : out.split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1String("[Sandbox] "))) continue;
            (line.startsWith(QLatin1String("[Sandbox] backend request: ")) ? requests : lines) << line.mid(10);
        }
        const QString own = lines.join(QStringLiteral(" | ")).right(900);
        const QString rest = requests.join(QStringLiteral(" | ")).right(std::max(0, 900 - int(own.size()) - 3));
        return rest.isEmpty() ? own : own + QStringLiteral(" | ") + rest;
    }
    // Sends one control command and returns the answer line that starts with `reply` (without the
    // "[Sandbox] " in front), or an empty text when the sandbox ends first.
    QString ask(const QString& command, const QString& reply) {
        const qsizetype from = out.size();
        proc.write((command + QLatin1Char('\n')).toUtf8());
        const QString prefix = QStringLiteral("[Sandbox] ") + reply;
        QString line;
        const auto answered = [&] {
            for (const QString& l : out.mid(from).split(QLatin1Char('\n')))
                if (l.startsWith(prefix) && out.mid(from).contains(l + QLatin1Char('\n'))) return (line = l.mid(10)), true;
            return false;
        };
        QTest::qWaitFor([&] { return answered() || proc.state() == QProcess::NotRunning; }, 30000);
        return line;
    }
    bool finish(int ms) {
        const bool done = proc.waitForFinished(ms);
        out += QString::fromUtf8(proc.readAll());
        return done;
    }
};

// "<mode> <d|f> <path below home>" for each of `roots` and everything below it, as
// `find -printf '%m %y %p'` lists it (sockets and links included, as what they are).
QStringList modesUnder(const QString& home, const QStringList& roots) {
    QStringList lines;
    const auto add = [&](const QString& path) {
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return;
        const char kind = S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : S_ISSOCK(st.st_mode) ? 's' : S_ISLNK(st.st_mode) ? 'l' : '?';
        lines << QStringLiteral("%1 %2 %3").arg(st.st_mode & 0777, 0, 8).arg(QLatin1Char(kind)).arg(path.mid(home.size() + 1));
    };
    for (const QString& root : roots) {
        const QString top = home + QLatin1Char('/') + root;
        add(top);
        QDirIterator it(top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) add(it.next());
    }
    return lines;
}

QList<QJsonObject> jsonLines(const QString& path) {
    QList<QJsonObject> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return lines;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty()) lines << QJsonDocument::fromJson(line).object();
    return lines;
}

// What the sandbox's control said of one stop of the tour, in window coordinates.
struct TourReading {
    QRect card;
    QList<QRect> holes;
    std::optional<QRect> anchor;  // the highlighted element as shown, without padding
    std::optional<QRect> page;    // the page's viewport round it
    QString said;
};
struct TourWalk {
    QMap<int, TourReading> stops;
    QString failure;
};

QString rectWords(const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

std::optional<QRect> rectIn(const QString& text) {
    const QStringList v = text.split(QLatin1Char(','));
    if (v.size() != 4) return std::nullopt;
    return QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
}

// A tour stop has settled once two readings in a row agree: scrolled, placed, not moving, and,
// past the welcome, holding its target (a page that is still building shows the card before the
// element it points at is laid out; the hole follows once it is). A walk goes on faster than a
// player reads, so it waits for the page as a player would. `reading` is the last one taken; false
// when the stop never settled or the sandbox ended.
bool settledTourStop(SandboxProcess& s, int stop, QString& reading) {
    QString previous;
    const bool shown = QTest::qWaitFor([&] {
        const QString now = s.ask(QStringLiteral("tour"), QStringLiteral("tour "));
        // The history stop is passed by opening a row, so its rows must have come.
        const bool ready = stop != 19 || s.ask(QStringLiteral("find common-table-row"), QStringLiteral("find ")).endsWith(QStringLiteral(" visible"));
        const bool same = ready && now == previous && now.startsWith(QStringLiteral("tour stop=%1 ").arg(stop)) &&
                          (stop == 0 || !now.endsWith(QStringLiteral(" holes=-")));
        previous = now;
        return same || s.proc.state() == QProcess::NotRunning;
    }, 60000);
    reading = previous;
    return shown;
}

// Walks the tour in a sandbox of that size as a player does (the main button, or the highlighted
// element itself at the stops passed by using it), reading each stop once it has settled; one
// walk per size and kind, kept for the run.
const TourWalk& tourWalk(QSize size, bool session) {
    static QMap<QString, TourWalk> walks;
    const QString key = QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(session);
    if (walks.contains(key)) return walks[key];
    TourWalk& walk = walks[key];
    QStringList args{QStringLiteral("--signed-in"), QStringLiteral("--control"), QStringLiteral("--size"),
                     QStringLiteral("%1x%2").arg(size.width()).arg(size.height())};
    args << (session ? QStringList{QStringLiteral("--session-tour"), QStringLiteral("--play")} : QStringList{QStringLiteral("--tour")});
    SandboxProcess s(args);
    QList<int> stops;
    for (int i = session ? 15 : 0; i <= (session ? 17 : 30); ++i)
        if (session || i < 15 || i > 17) stops << i;
    static const QRegularExpression line(QStringLiteral("^tour stop=(\\d+) card=(\\S+) arrow=\\S+ holes=(\\S+)$"));
    static const QRegularExpression anchorLine(QStringLiteral("^tour anchor stop=(\\d+) at=(\\S+) page=(\\S+)$"));
    for (int stop : stops) {
        QString previous;
        const bool shown = settledTourStop(s, stop, previous);
        const auto m = line.match(previous);
        if (!shown || !m.hasMatch() || s.proc.state() != QProcess::Running) {
            walk.failure = QStringLiteral("stop %1: %2 | %3").arg(stop).arg(previous, s.said());
            break;
        }
        TourReading r;
        r.said = previous;
        r.card = rectIn(m.captured(2)).value_or(QRect());
        if (m.captured(3) != QLatin1String("-"))
            for (const QString& h : m.captured(3).split(QLatin1Char(';'))) r.holes << rectIn(h).value_or(QRect());
        const auto a = anchorLine.match(s.ask(QStringLiteral("tour anchor"), QStringLiteral("tour anchor ")));
        if (a.hasMatch() && a.captured(1).toInt() == stop) {
            r.anchor = rectIn(a.captured(2));
            r.page = rectIn(a.captured(3));
        }
        walk.stops[stop] = r;
        if (stop == stops.back()) break;
        const bool byElement = stop == 6 || stop == 19;
        const QString moved = byElement ? s.ask(QStringLiteral("tour press"), QStringLiteral("tour press"))
                                        : s.ask(QStringLiteral("click tour-primary"), QStringLiteral("click tour-primary"));
        if (!(moved.endsWith(QStringLiteral("done")) || (byElement && !moved.isEmpty() && !moved.endsWith(QStringLiteral("nothing"))))) {
            walk.failure = QStringLiteral("stop %1 did not move on: %2").arg(stop).arg(moved);
            break;
        }
    }
    return walk;
}
} // namespace

// The sample player: every answer resolves, and the data is what the sandbox promises.
class SandboxSampleDataTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void historyHoldsEveryRoleAPendingAndAFailedAnalysis() {
        const SandboxSampleData d;
        const Json& body = d.answer("GET", playerPath(d, "/history")).replies.at(0).second;
        const GameAnalysisResponseModel history = GameAnalysisResponseModel::fromJson(body);
        std::set<QString> finishedRoles;
        int pending = 0;
        int failed = 0;
        for (const auto& match : history.matches()) {
            const std::string path = playerPath(d, "/pga/" + match.matchId().toStdString());
            const PGADetailsModel analysis = PGADetailsModel::fromJson(d.answer("GET", path).replies.at(0).second);
            if (analysis.isPending()) ++pending;
            else if (analysis.isFailed()) ++failed;
            else {
                QCOMPARE(analysis.status(), QStringLiteral("completed"));
                finishedRoles.insert(match.role());
            }
        }
        QCOMPARE(finishedRoles, (std::set<QString>{"carry", "mid", "offlane", "soft_support", "hard_support"}));
        QCOMPARE(pending, 1);
        QCOMPARE(failed, 1);
    }

    void statisticsCoverFiveRolesAndTheAccountIsPublic() {
        const SandboxSampleData d;
        const PlayerStatsResponseModel stats = PlayerStatsResponseModel::fromJson(d.answer("GET", playerPath(d, "")).replies.at(0).second);
        const RoleDistributionModel& roles = stats.roleDistribution();
        QVERIFY(roles.carry() && roles.mid() && roles.offlane() && roles.softSupport() && roles.hardSupport());
        const auto check = PlayerPublicAccountCheckModel::fromJson(d.answer("GET", "/public-check-dev").replies.at(0).second);
        QVERIFY(check.hasStatus());
        QCOMPARE(check.status(), qint64(1));
    }

    void thePlayedMatchIsPendingFirstThenFinished() {
        const SandboxSampleData d;
        const std::string id = d.playedMatchId().toStdString();
        QVERIFY_THROWS_EXCEPTION(SampleDataError, d.answer("GET", playerPath(d, "/pga/" + id)));
        const auto& replies = d.answer("GET", playerPath(d, "/pga/" + id), true).replies;
        QCOMPARE(replies.size(), size_t(2));
        QVERIFY(PGADetailsModel::fromJson(replies.at(0).second).isPending());
        QCOMPARE(PGADetailsModel::fromJson(replies.at(1).second).status(), QStringLiteral("completed"));
        const auto history = GameAnalysisResponseModel::fromJson(d.answer("GET", playerPath(d, "/history"), true).replies.at(0).second);
        QCOMPARE(history.matches().front().matchId(), d.playedMatchId());
        // The scripted match end names the same match.
        const Json& posts = d.playScript()["posts"];
        QCOMPARE(QString::fromStdString(posts.at(1)["body"]["match_id"].dump()), d.playedMatchId());
    }

    void aBrokenManifestIsRefused() {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("sandbox.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"player":{"steam_id":"76561198000000001","api_token":"t"},"answers":[{"method":"GET","path":"/x","file":"../../etc/passwd"}]})");
        f.close();
        QVERIFY_THROWS_EXCEPTION(SampleDataError, SandboxSampleData(dir.path(), dir.path()));
    }
};
VEXARIN_TEST(SandboxSampleDataTest)

// The sandbox executable end to end: real start-up, real coach supervision, real webhook.
class SandboxRunTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void badCommandLinesAndAnUnusableHomeAreRefused() {
        {
            SandboxProcess s({QStringLiteral("--play")});
            QVERIFY(s.finish(30000));
            QCOMPARE(s.proc.exitCode(), 2);
            QVERIFY2(s.out.contains(QStringLiteral("--play needs --signed-in")), qPrintable(s.said()));
        }
        {
            SandboxProcess s({QStringLiteral("--size"), QStringLiteral("big")});
            QVERIFY(s.finish(30000));
            QCOMPARE(s.proc.exitCode(), 2);
        }
        for (const QStringList& args : {QStringList{"--steps", "jump:somewhere"}, QStringList{"--steps", "wait:soon"},
                                        QStringList{"--steps", "scroll:page"}, QStringList{"--fault", "backend=slow"},
                                        QStringList{"--update", "later"}, QStringList{"--step-wait", "-1"}}) {
            SandboxProcess s(args);
            QVERIFY(s.finish(30000));
            QVERIFY2(s.proc.exitCode() == 2, qPrintable(args.join(' ') + "\n" + s.out));
            QVERIFY2(s.out.contains(args.first()), qPrintable(s.said()));
        }
        {
            SandboxProcess s({QStringLiteral("--help")});
            QVERIFY(s.finish(30000));
            QCOMPARE(s.proc.exitCode(), 0);
            for (const char* option : {"--tour", "--steps", "click:NAME", "key:KEY", "wait:MS", "scroll:NAME:PX", "shot:FILE", "--fault", "--offline", "--update", "--step-wait"})
                QVERIFY2(s.out.contains(QLatin1String(option)), option);
        }
        {
            SandboxProcess s({}, QStringLiteral("/nonexistent/vexarin-sandbox-parent"));
            QVERIFY(s.finish(30000));
            QCOMPARE(s.proc.exitCode(), 1);
            QVERIFY2(s.out.contains(QStringLiteral("refusing to start")), qPrintable(s.said()));
        }
    }

    void shotOfTheSignInPageAndTheHomeIsRemoved() {
        QTemporaryDir out;
        const QString png = out.filePath(QStringLiteral("login.png"));
        SandboxProcess s({QStringLiteral("--route"), QStringLiteral("/login"), QStringLiteral("--shot"), png,
                          QStringLiteral("--size"), QStringLiteral("1280x800"), QStringLiteral("--after"), QStringLiteral("200")});
        QVERIFY2(s.finish(120000), qPrintable(s.said()));
        QVERIFY2(s.proc.exitCode() == 0, qPrintable(s.said()));
        const QImage image(png);
        QCOMPARE(image.size(), QSize(1280, 800));
        const QString home = s.capture(QStringLiteral("\\[Sandbox\\] home: (\\S+)"));
        QVERIFY(!home.isEmpty());
        QVERIFY2(!QFileInfo::exists(home), qPrintable(home));
        QVERIFY(s.out.contains(QStringLiteral("of /login")));
    }

    // Each sandbox takes ports of its own for the coach, the webhook and the game integration, so two
    // started together both come up signed in and neither touches the product's fixed ports.
    void twoSandboxesRunSideBySide() {
        QTemporaryDir out;
        const QStringList common{QStringLiteral("--signed-in"), QStringLiteral("--route"), QStringLiteral("/performance-profile"),
                                 QStringLiteral("--after"), QStringLiteral("3000")};
        SandboxProcess a(common + QStringList{QStringLiteral("--shot"), out.filePath(QStringLiteral("a.png"))});
        SandboxProcess b(common + QStringList{QStringLiteral("--shot"), out.filePath(QStringLiteral("b.png"))});
        QVERIFY2(a.finish(180000), qPrintable(a.said()));
        QVERIFY2(b.finish(180000), qPrintable(b.said()));
        for (SandboxProcess* s : {&a, &b}) {
            QVERIFY2(s->proc.exitCode() == 0, qPrintable(s->out));
            QVERIFY2(s->out.contains(QStringLiteral("coach is up")), qPrintable(s->out));
            QVERIFY2(s->out.contains(QStringLiteral("of /performance-profile")), qPrintable(s->out));
            const int coach = s->capture(QStringLiteral("ports from: coach (\\d+)")).toInt();
            const int webhook = s->capture(QStringLiteral("webhook: http://127\\.0\\.0\\.1:(\\d+)")).toInt();
            QVERIFY2(coach > 0 && webhook > 0, qPrintable(s->out));
            QVERIFY(coach < 39144 || coach > 39144 + 20);
            QVERIFY(webhook < 18100 || webhook > 18119);
        }
        QVERIFY(a.capture(QStringLiteral("webhook: (\\S+)")) != b.capture(QStringLiteral("webhook: (\\S+)")));
        QCOMPARE(QImage(out.filePath(QStringLiteral("a.png"))).size(), QSize(1440, 900));
        QCOMPARE(QImage(out.filePath(QStringLiteral("b.png"))).size(), QSize(1440, 900));
    }

    // Steps reach what a route alone cannot: a tab of the analysis, saved as shots on the way; a step
    // that finds nothing says what was there and fails the run.
    void stepsReachTheScorecardTab() {
        QTemporaryDir out;
        const QString debrief = out.filePath(QStringLiteral("debrief.png"));
        const QString scorecard = out.filePath(QStringLiteral("scorecard.png"));
        SandboxProcess s({QStringLiteral("--signed-in"), QStringLiteral("--route"), QStringLiteral("/postgame-game-analysis/8100000125"),
                          QStringLiteral("--after"), QStringLiteral("2000"), QStringLiteral("--steps"),
                          QStringLiteral("shot:%1;click:PgaTour.scorecardTab;wait:1000;scroll:pga-detail-body-content:600;shot:%2").arg(debrief, scorecard)});
        QVERIFY2(s.finish(180000), qPrintable(s.said()));
        QVERIFY2(s.proc.exitCode() == 0, qPrintable(s.said()));
        QVERIFY2(s.out.contains(QStringLiteral("clicked PgaTour.scorecardTab")), qPrintable(s.said()));
        QVERIFY2(s.out.contains(QStringLiteral("scrolled pga-detail-body-content to 600")), qPrintable(s.said()));
        QCOMPARE(QImage(debrief).size(), QSize(1440, 900));
        QCOMPARE(QImage(scorecard).size(), QSize(1440, 900));
        QVERIFY(QImage(debrief) != QImage(scorecard));

        // The page has long settled when the step runs: a widget it lacks fails the step at once.
        SandboxProcess missing({QStringLiteral("--signed-in"), QStringLiteral("--route"), QStringLiteral("/performance-profile"),
                                QStringLiteral("--after"), QStringLiteral("500"), QStringLiteral("--step-wait"), QStringLiteral("0"),
                                QStringLiteral("--steps"), QStringLiteral("click:no-such-tab")});
        QVERIFY2(missing.finish(180000), qPrintable(missing.said()));
        QCOMPARE(missing.proc.exitCode(), 1);
        QVERIFY2(missing.out.contains(QStringLiteral("step 1 failed: no visible widget named no-such-tab")), qPrintable(missing.said()));
    }

    // A key step acts on what the click before it opened: Escape closes the dialog, and the shots
    // on either side say which dialog was over the page.
    void aKeyStepClosesTheDialogAClickOpened_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("conditional rule") << QStringList{QStringLiteral("--route"), QStringLiteral("/settings/coach-callouts")}
                                          << "click:callouts-tab-2;click:rule-row-edit" << "conditional-rule-dialog";
        // The sample's similar-heroes files reach the goal cards: a "Try next" entry opens its portrait.
        QTest::newRow("try next portrait") << QStringList{QStringLiteral("--route"), QStringLiteral("/goals")} << "click:goal-try-next-entry"
                                           << "goal-portrait-frame";
        QTest::newRow("patch card") << QStringList{QStringLiteral("--update"), QStringLiteral("patch")} << "click:update-status-indicator"
                                    << "updateCard.panel";
    }
    void aKeyStepClosesTheDialogAClickOpened() {
        QFETCH(QStringList, args);
        QFETCH(QString, open);
        QFETCH(QString, dialog);
        QTemporaryDir out;
        const QString before = out.filePath(QStringLiteral("before.png"));
        const QString after = out.filePath(QStringLiteral("after.png"));
        SandboxProcess s(QStringList{QStringLiteral("--signed-in"), QStringLiteral("--after"), QStringLiteral("1500"), QStringLiteral("--steps"),
                                     QStringLiteral("%1;shot:%2;key:Escape;shot:%3").arg(open, before, after)} +
                         args);
        QVERIFY2(s.finish(180000), qPrintable(s.said()));
        QVERIFY2(s.proc.exitCode() == 0, qPrintable(s.said()));
        QVERIFY2(s.out.contains(QStringLiteral("pressed Escape")), qPrintable(s.said()));
        const QString opened = s.capture(QStringLiteral("saved ") + QRegularExpression::escape(before) + QStringLiteral(" \\(1440x900\\) of (.*)\\n"));
        const QString closed = s.capture(QStringLiteral("saved ") + QRegularExpression::escape(after) + QStringLiteral(" \\(1440x900\\) of (.*)\\n"));
        QVERIFY2(opened.endsWith(QStringLiteral(", with %1 open").arg(dialog)), qPrintable(s.said()));
        QVERIFY2(!closed.isEmpty() && !closed.contains(QStringLiteral(" open")), qPrintable(s.said()));
        QVERIFY(QImage(before) != QImage(after));
    }

    // The app fetches a code-push patch from the sandbox's patch platform: the app bar's icon opens
    // the card of the staged patch, and "Restart now" runs the app's restart.
    void aPatchOpensItsCardAndRestartsTheApp() {
        QTemporaryDir out;
        const QString card = out.filePath(QStringLiteral("card.png"));
        SandboxProcess s({QStringLiteral("--signed-in"), QStringLiteral("--update"), QStringLiteral("patch"), QStringLiteral("--after"),
                          QStringLiteral("1500"), QStringLiteral("--steps"),
                          QStringLiteral("click:update-status-indicator;shot:%1;click:updateCard.restart").arg(card)});
        QVERIFY2(s.finish(180000), qPrintable(s.said()));
        QVERIFY2(s.proc.exitCode() == 0, qPrintable(s.said()));
        QVERIFY2(s.out.contains(QStringLiteral("asked the app for its patches")), qPrintable(s.said()));
        QVERIFY2(s.out.contains(QStringLiteral(", with updateCard.panel open")), qPrintable(s.said()));
        QVERIFY2(s.out.contains(QStringLiteral("[UpdateService] applying patch + restarting…")), qPrintable(s.said()));
        QVERIFY2(s.out.contains(QStringLiteral("the app asked to restart into patch 1")), qPrintable(s.said()));
        QCOMPARE(QImage(card).size(), QSize(1440, 900));
    }

    // A newer coach on the release host: the app downloads the bundle (the fake coach itself),
    // checks it against the signed manifest, swaps it in and starts it in place of the running one.
    void aCoachUpdateIsInstalledAndTheCoachRestarted() {
        SandboxProcess s({QStringLiteral("--signed-in"), QStringLiteral("--update"), QStringLiteral("available"), QStringLiteral("--keep")});
        // The coach that answered last, when it is not the first one spawned. On a busy machine the
        // first coach may still be starting when the update replaces it: then it is never up.
        auto newCoach = [&s]() -> qint64 {
            const qint64 first = s.capture(QStringLiteral("coach spawned \\(pid (\\d+)\\)")).toLongLong();
            qint64 last = 0;
            for (auto it = QRegularExpression(QStringLiteral("coach (?:is up|restarted) \\(pid (\\d+)\\)")).globalMatch(s.out); it.hasNext();)
                last = it.next().captured(1).toLongLong();
            return first > 0 && last > 0 && last != first ? last : 0;
        };
        // The new coach's "up" line may come after the updater's last state.
        QTRY_VERIFY2_WITH_TIMEOUT((s.out.contains(QStringLiteral("coach update: installCompleted")) && newCoach() > 0) ||
                                      s.proc.state() == QProcess::NotRunning,
                                  qPrintable(s.said()), 120000);
        QVERIFY2(s.proc.state() == QProcess::Running, qPrintable(s.said()));
        s.proc.terminate();
        QVERIFY2(s.finish(60000), qPrintable(s.said()));
        QVERIFY2(s.proc.exitStatus() == QProcess::NormalExit && s.proc.exitCode() == 0, qPrintable(s.said()));
        const QString home = s.capture(QStringLiteral("\\[Sandbox\\] home: (\\S+)"));
        QVERIFY(!home.isEmpty() && QFileInfo(home).isDir());
        const auto cleanup = qScopeGuard([home] { QDir(home).removeRecursively(); });

        QVERIFY2(s.out.contains(QStringLiteral("offers version 9.4.0, coach 1.2.0")), qPrintable(s.said()));
        QVERIFY2(s.out.contains(QStringLiteral("coach update: installCompleted (installed 1.2.0)")), qPrintable(s.said()));
        const qint64 second = newCoach();
        QVERIFY2(second > 0, qPrintable(s.said()));
        QFile version(home + QStringLiteral("/data/Vexarin/vexarin_backend/vexarin-coach-linux/Vexarin Coach/_internal/VERSION"));
        QVERIFY(version.open(QIODevice::ReadOnly));
        QCOMPARE(version.readAll().trimmed(), QByteArray("1.2.0"));
        QVERIFY2(s.out.contains(QStringLiteral("coach process %1 is gone").arg(second)), qPrintable(s.said()));
    }

    // After a played session the profile and Game analysis count the same matches, the new one
    // among them, and agree on the win rate; "Last played" is the played match's day.
    void aPlayedMatchReachesTheProfileAndGameAnalysisAlike() {
        const SandboxSampleData d;
        const auto before = PlayerStatsResponseModel::fromJson(d.answer("GET", playerPath(d, ""), false).replies.back().second);
        const auto after = PlayerStatsResponseModel::fromJson(d.answer("GET", playerPath(d, ""), true).replies.back().second);
        const qint64 played = after.overviewSummary().totalMatchesAnalyzed();
        QCOMPARE(played, before.overviewSummary().totalMatchesAnalyzed() + 1);

        SandboxProcess s({QStringLiteral("--signed-in"), QStringLiteral("--play"), QStringLiteral("--control")});
        QTRY_VERIFY2_WITH_TIMEOUT(s.out.contains(QStringLiteral("scripted match finished")) || s.proc.state() == QProcess::NotRunning,
                                  qPrintable(s.said()), 120000);
        const QString count = QString::number(played);
        const auto textOf = [&](const QString& name) { return s.ask(QStringLiteral("text ") + name, QStringLiteral("text ") + name); };

        s.ask(QStringLiteral("go /performance-profile"), QStringLiteral("go "));
        // The profile reloads once the session ends; its card reads the new count when it has.
        QTRY_VERIFY2_WITH_TIMEOUT(textOf(QStringLiteral("profile-last-played")).contains(count + QStringLiteral(" matches")),
                                  qPrintable(textOf(QStringLiteral("profile-last-played"))), 60000);
        const QString lastPlayed = textOf(QStringLiteral("profile-last-played"));
        const QString profileRate = textOf(QStringLiteral("overall-stats-win-rate")).section(QStringLiteral(" = "), 1);
        QVERIFY2(textOf(QStringLiteral("overall-stats-section")).contains(QStringLiteral("Last %1 matches").arg(count)), qPrintable(s.said()));

        s.ask(QStringLiteral("go /game-analysis"), QStringLiteral("go "));
        QTRY_VERIFY2_WITH_TIMEOUT(textOf(QStringLiteral("ga-header-tile-total games")).endsWith(QLatin1Char(' ') + count),
                                  qPrintable(textOf(QStringLiteral("ga-header-tile-total games"))), 60000);
        QVERIFY2(textOf(QStringLiteral("score-matches")).endsWith(count + QStringLiteral(" MATCHES")), qPrintable(s.said()));
        const QString gaRate = textOf(QStringLiteral("ga-header-tile-win rate")).section(QLatin1Char(' '), -1);
        // One win rate, written whole on the profile and with two decimals here.
        QVERIFY2(gaRate.endsWith(QLatin1Char('%')) && profileRate.endsWith(QLatin1Char('%')), qPrintable(gaRate + QLatin1Char(' ') + profileRate));
        QCOMPARE(QString::number(std::lround(gaRate.chopped(1).toDouble())) + QLatin1Char('%'), profileRate);

        // The played match is the newest in the history, and its day is the one the profile names.
        const auto history = GameAnalysisResponseModel::fromJson(d.answer("GET", playerPath(d, "/history"), true).replies.at(0).second);
        const QString day = formatUnixDate(history.matches().front().startTime());
        QVERIFY2(lastPlayed.contains(QStringLiteral("Last played ") + day), qPrintable(lastPlayed + QStringLiteral(" / ") + day));
    }

    // Every stop of the tour, walked in the real window as a player does (the main button, or the
    // highlighted element itself at the stops passed by using it), leaves what it describes in
    // view: its hole is on screen and the card does not cover it. Only an anchor taller than the
    // room the card needs beside, above or below it has the card over a sliver of it, and never
    // over its middle, where the player presses.
    void tourCardsLeaveTheirStopsInView_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("session");
        QTest::newRow("1440x900") << "1440x900" << false;
        QTest::newRow("1280x800") << "1280x800" << false;
        QTest::newRow("session stops, 1440x900") << "1440x900" << true;
        QTest::newRow("session stops, 1280x800") << "1280x800" << true;
    }
    void tourCardsLeaveTheirStopsInView() {
        QFETCH(QString, size);
        QFETCH(bool, session);
        const int H = size.section(QLatin1Char('x'), 1).toInt(), W = size.section(QLatin1Char('x'), 0, 0).toInt();
        QStringList args{QStringLiteral("--signed-in"), QStringLiteral("--control"), QStringLiteral("--size"), size};
        args << (session ? QStringList{QStringLiteral("--session-tour"), QStringLiteral("--play")} : QStringList{QStringLiteral("--tour")});
        SandboxProcess s(args);
        QList<int> expected;
        for (int i = session ? 15 : 0; i <= (session ? 17 : 30); ++i)
            if (session || i < 15 || i > 17) expected << i;

        static const QRegularExpression line(QStringLiteral("^tour stop=(\\d+) card=(\\S+) arrow=\\S+ holes=(\\S+)$"));
        const auto rectOf = [](const QString& t) {
            const QStringList v = t.split(QLatin1Char(','));
            return v.size() == 4 ? QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()) : QRect();
        };
        QList<int> seen;
        QString settled;
        QString pressed;  // what moved the tour on from the stop before
        for (int stop : expected) {
            QString previous;
            const bool shown = settledTourStop(s, stop, previous);
            QVERIFY2(shown && s.proc.state() == QProcess::Running,
                     qPrintable(QStringLiteral("stop %1 never showed: %2 (after %3)").arg(stop).arg(previous, pressed)));
            const auto m = line.match(previous);
            QVERIFY2(m.hasMatch(), qPrintable(previous));
            seen << stop;
            const QRect card = rectOf(m.captured(2));
            QVERIFY2(QRect(0, 0, W, H).contains(card), qPrintable(QStringLiteral("stop %1: card %2 leaves the window").arg(stop).arg(m.captured(2))));
            if (stop == 0) {
                QCOMPARE(m.captured(3), QStringLiteral("-"));
            } else {
                const QRect hole = rectOf(m.captured(3).section(QLatin1Char(';'), 0, 0));
                QVERIFY2(hole.height() >= 10 && hole.width() >= 10, qPrintable(QStringLiteral("stop %1 highlights nothing in view: %2").arg(stop).arg(previous)));
                const QRect covered = card.intersected(hole);
                if (!covered.isEmpty()) {
                    const double share = double(covered.width()) * covered.height() / (double(hole.width()) * hole.height());
                    QVERIFY2(hole.height() > 0.6 * H && share <= 0.15 && !card.contains(hole.center()),
                             qPrintable(QStringLiteral("stop %1: the card covers its target: %2").arg(stop).arg(previous)));
                }
            }
            if (stop == expected.back()) break;
            const bool byElement = stop == 6 || stop == 19;
            const QString moved = byElement ? s.ask(QStringLiteral("tour press"), QStringLiteral("tour press"))
                                            : s.ask(QStringLiteral("click tour-primary"), QStringLiteral("click tour-primary"));
            QVERIFY2(moved.endsWith(QStringLiteral("done")) || (byElement && !moved.endsWith(QStringLiteral("nothing"))), qPrintable(moved));
            pressed = moved;
        }
        QCOMPARE(seen, expected);
    }

    // Each stop of the tour at each of four window sizes: its card lies inside the window with 16
    // to spare on every side, and its hole inside the window with its padding, framing what it
    // highlights with that padding all round (cut only where the page's edge cuts the element).
    // One walk per size (and one for the session stops, which only a played session shows) is
    // read by all of that size's rows.
    void everyTourStopStaysInTheWindow_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("stop");
        for (const QSize size : {QSize(1440, 900), QSize(1280, 800), QSize(1366, 768), QSize(1920, 1080)})
            for (int stop = 0; stop < 31; ++stop)
                QTest::newRow(qPrintable(QStringLiteral("stop %1, %2x%3").arg(stop).arg(size.width()).arg(size.height()))) << size << stop;
    }
    void everyTourStopStaysInTheWindow() {
        QFETCH(QSize, size);
        QFETCH(int, stop);
        const bool session = stop >= 15 && stop <= 17;
        const TourWalk& walk = tourWalk(size, session);
        QVERIFY2(walk.stops.contains(stop), qPrintable(QStringLiteral("stop %1 never showed: %2").arg(stop).arg(walk.failure)));
        const TourReading& r = walk.stops[stop];
        const QRect window(QPoint(0, 0), size);
        constexpr int kEdge = 16, kPad = 2;
        QVERIFY2(window.adjusted(kEdge, kEdge, -kEdge, -kEdge).contains(r.card),
                 qPrintable(QStringLiteral("card %1 not 16 inside the window").arg(rectWords(r.card))));
        if (stop == 0) {
            QVERIFY(r.holes.isEmpty());
            return;
        }
        QVERIFY2(!r.holes.isEmpty() && r.anchor, qPrintable(QStringLiteral("no hole or no anchor: %1").arg(r.said)));
        const QRect hole = r.holes.first();
        // Rounded to whole pixels on the way out: one pixel either way.
        QRect room = window.adjusted(kPad, kPad, -kPad, -kPad);
        if (r.page) room &= *r.page;
        QVERIFY2(room.adjusted(-1, -1, 1, 1).contains(hole), qPrintable(QStringLiteral("hole %1 leaves %2").arg(rectWords(hole), rectWords(room))));
        const QRect framed = r.anchor->adjusted(-kPad, -kPad, kPad, kPad) & room;
        QVERIFY2(hole.adjusted(-1, -1, 1, 1).contains(framed),
                 qPrintable(QStringLiteral("hole %1 does not frame %2 with its padding").arg(rectWords(hole), rectWords(*r.anchor))));
    }

    void signedInPlayedMatchThroughTheRealWebhook() {
        SandboxProcess s({QStringLiteral("--signed-in"), QStringLiteral("--play"), QStringLiteral("--keep")});
        QTRY_VERIFY2_WITH_TIMEOUT(s.out.contains(QStringLiteral("scripted match finished")) || s.proc.state() == QProcess::NotRunning,
                                  qPrintable(s.said()), 120000);
        QVERIFY2(s.proc.state() == QProcess::Running, qPrintable(s.said()));
        s.proc.terminate();
        QVERIFY2(s.finish(60000), qPrintable(s.said()));
        QVERIFY2(s.proc.exitStatus() == QProcess::NormalExit && s.proc.exitCode() == 0, qPrintable(s.said()));

        const QString home = s.capture(QStringLiteral("\\[Sandbox\\] home: (\\S+)"));
        QVERIFY(!home.isEmpty() && QFileInfo(home).isDir());
        const auto cleanup = qScopeGuard([home] { QDir(home).removeRecursively(); });
        const qint64 pid = s.capture(QStringLiteral("coach is up \\(pid (\\d+)\\)")).toLongLong();
        const QString token = s.capture(QStringLiteral("webhook: http://127\\.0\\.0\\.1:\\d+ token (\\S+)"));
        QVERIFY2(pid > 0 && token.size() == 43, qPrintable(s.said()));

        // The app spawned the fake coach with that webhook token.
        const QString runtime = home + QStringLiteral("/cache/vexarin/runtime");
        QFile launchFile(runtime + QStringLiteral("/fake_coach_launch_%1.json").arg(pid));
        QVERIFY(launchFile.open(QIODevice::ReadOnly));
        const QJsonObject launch = QJsonDocument::fromJson(launchFile.readAll()).object();
        QCOMPARE(launch.value(QStringLiteral("env")).toObject().value(QStringLiteral("VEXARIN_APP_WEBHOOK_TOKEN")).toString(), token);

        // Match started, match end, the same match end again, session end: all accepted.
        const QList<QJsonObject> posts = jsonLines(runtime + QStringLiteral("/fake_coach_posts.jsonl"));
        QCOMPARE(posts.size(), 5);
        const QStringList paths = {"/match_started", "/match_end", "/match_end", "/session_end"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(posts[i].value(QStringLiteral("path")).toString(), paths[i]);
            QCOMPARE(posts[i].value(QStringLiteral("status")).toInt(), 200);
        }
        const auto reply = [&](int i) { return QJsonDocument::fromJson(posts[i].value(QStringLiteral("body")).toString().toUtf8()).object(); };
        QCOMPARE(reply(0).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QVERIFY(reply(1).value(QStringLiteral("disposition")).toString() != QStringLiteral("duplicate"));
        QCOMPARE(reply(2).value(QStringLiteral("disposition")).toString(), QStringLiteral("duplicate"));
        QCOMPARE(reply(3).value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
        QVERIFY(posts[4].value(QStringLiteral("done")).toBool());

        // The sign-in the app restored went through the fake account backend, and nothing the app
        // asked for left the sandbox's own hosts.
        QVERIFY2(s.out.contains(QStringLiteral("backend request: POST app-api.vexarin.test/signup")), qPrintable(s.said()));
        QVERIFY(s.out.contains(QStringLiteral("backend request: GET app-api.vexarin.test/consent/legal-versions")));
        static const QRegularExpression request(QStringLiteral("backend request: \\S+ (\\S+?)/"));
        for (auto it = request.globalMatch(s.out); it.hasNext();) {
            const QString host = it.next().captured(1);
            QVERIFY2(host.endsWith(QStringLiteral(".vexarin.test")), qPrintable(host));
        }

        // The app stopped its coach on the way out.
        QVERIFY(s.out.contains(QStringLiteral("coach process %1 is gone").arg(pid)));
        errno = 0;
        QVERIFY(::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);

        // What the session left is the player's alone: every folder 0700, every file 0600 (the
        // coach's own executable 0700), in the data folder, the cache (the pictures and the
        // coach's runtime files, which outlive a logout there) and the game's GSI file. The
        // session's own runtime folder, emptied at logout, holds nothing of ours.
        const QStringList listing = modesUnder(home, {QStringLiteral("data/Vexarin"), QStringLiteral("cache/vexarin"),
                                                      QStringLiteral("home/.steam/steam/steamapps/common/dota 2 beta/game/dota/cfg/"
                                                                     "gamestate_integration/gamestate_integration_vexarin.cfg")});
        QStringList wrong;
        for (const QString& line : listing) {
            const QString mode = line.section(QLatin1Char(' '), 0, 0);
            const QString path = line.section(QLatin1Char(' '), 2);
            const bool folderOrProgram = line.section(QLatin1Char(' '), 1, 1) == QLatin1String("d") || path.endsWith(QLatin1String("/Vexarin Coach/Vexarin Coach"));
            if (mode != (folderOrProgram ? QLatin1String("700") : QLatin1String("600"))) wrong << line;
        }
        QVERIFY2(listing.filter(QStringLiteral("cache/vexarin/runtime/heartbeat.json")).size() == 1, qPrintable(listing.join(QStringLiteral("; "))));
        QVERIFY2(listing.filter(QStringLiteral("cache/vexarin/pictures/")).size() > 1, qPrintable(listing.join(QStringLiteral("; "))));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        QCOMPARE(QDir(home + QStringLiteral("/runtime")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};
VEXARIN_TEST(SandboxRunTest)

#include "tst_sandbox.moc"
