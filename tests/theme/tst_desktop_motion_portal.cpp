/*
 * Runs the motion preference against a settings portal on a private D-Bus daemon, with portal and
 * app on separate connections so that calls and signals really cross the bus. startPortal() brings
 * up daemon, connections and portal; installOnBus() then asks its questions asynchronously, and
 * the tests follow the result through the answered signal, motionAnswerPending() and
 * reduceMotionOf(nullptr). Where the portal gives no answer, a fallback runs on a worker thread.
 * The later tests hold or queue the answer while Reveal entrances are on screen, with a manual
 * clock and a stepped animation driver in place of real time. cleanup() takes everything down in
 * dependency order.
 */
#include "test_registry.h"

#include "child_process.h"
#include "stepped_animation_driver.h"

#include "app/desktop_motion.h"
#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "core/utils/off_thread.h"
#include "presentation/screens/auth/login_screen.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <atomic>

// A stand-in for the desktop's settings portal on a private bus: answers ReadOne and Read from its
// table, says NotFound for what it does not hold, can play a portal that predates ReadOne, and can
// hold its answers back until the test releases them.
class StandInSettingsPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QHash<QString, QVariant> values;  // "namespace key" -> value
    bool knowsReadOne = true;
    bool holdAnswers = false;
    // Counts questions that reach answer(), held ones included. A ReadOne refused as unknown is
    // not counted, so its retry through Read counts once.
    int reads = 0;

    static QString slot(const QString& ns, const QString& key) { return ns + QLatin1Char(' ') + key; }

    void change(const QString& ns, const QString& key, const QVariant& value) {
        // Stored before the signal goes out, so a client that reads again on the signal gets the
        // new value.
        values[slot(ns, key)] = value;
        Q_EMIT SettingChanged(ns, key, QDBusVariant(value));
    }
    void releaseHeld() {
        // The list is emptied before sending. Replies are built now, from the table as it stands
        // at release, and go out over m_bus because the call context of QDBusContext ends with the
        // slot.
        const QList<Held> held = std::exchange(m_held, {});
        for (const Held& h : held) m_bus.send(replyTo(h.call, h.nested));
    }
    void attach(const QDBusConnection& bus) { m_bus = bus; }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& ns, const QString& key) {
        if (!knowsReadOne) {
            sendErrorReply(QDBusError::UnknownMethod, QStringLiteral("No such method ReadOne"));
            return {};
        }
        return answer(ns, key, false);
    }
    QDBusVariant Read(const QString& ns, const QString& key) { return answer(ns, key, true); }

Q_SIGNALS:
    void SettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    struct Held {
        QDBusMessage call;
        bool nested;
    };
    QDBusMessage replyTo(const QDBusMessage& call, bool nested) const {
        const QStringList args{call.arguments().value(0).toString(), call.arguments().value(1).toString()};
        const QString k = slot(args[0], args[1]);
        if (!values.contains(k)) return call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("not found"));
        // With false in the table, ReadOne replies variant(false) and Read replies
        // variant(variant(false)), so a client has to unwrap the older method's answer twice.
        QVariant v = QVariant::fromValue(QDBusVariant(values.value(k)));
        // Read wraps the value in one more variant than ReadOne.
        if (nested) v = QVariant::fromValue(QDBusVariant(v));
        return call.createReply(v);
    }
    QDBusVariant answer(const QString& ns, const QString& key, bool nested) {
        ++reads;
        // Tells Qt not to send the slot's return value. The reply goes out by hand, now or on
        // release, and the empty value returned below does not reach the caller.
        setDelayedReply(true);
        if (holdAnswers) {
            m_held.push_back({message(), nested});
        } else {
            connection().send(replyTo(message(), nested));
        }
        Q_UNUSED(ns);
        Q_UNUSED(key);
        return {};
    }
    // QDBusConnection has no default constructor; an empty name gives an unconnected handle until
    // attach() replaces it.
    QDBusConnection m_bus{QString()};
    QList<Held> m_held;
};

namespace {
const QString kGnomeNs = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeKey = QStringLiteral("enable-animations");
const QString kKdeNs = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeKey = QStringLiteral("AnimationDurationFactor");

// A session bus of the test's own: a dbus-daemon child with no service activation, so no real
// portal of the machine can answer.
class PrivateBus {
public:
    bool start() {
        if (!m_dir.isValid()) return false;
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return false;
        // The policy lets any client own any name, which the test's portal needs to claim
        // org.freedesktop.portal.Desktop. The socket is created inside the temporary directory.
        f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                    .arg(m_dir.path())
                    .toUtf8());
        f.close();
        vexarin::test::endWithThisProcess(m_daemon);
        // --nofork keeps the daemon as the direct child, so terminate() reaches it, and
        // --print-address writes the generated socket address to standard output.
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_daemon.waitForStarted()) return false;
        // Waits for a whole line, since a partial read would give a cut-off address. Ten seconds
        // without output, or a daemon that exits, makes start() fail instead of hanging.
        while (!m_daemon.canReadLine())
            if (!m_daemon.waitForReadyRead(10000)) return false;
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        return !m_address.isEmpty();
    }
    // Connections are closed by name while the daemon is still running, then the daemon is asked
    // to end and given up to five seconds.
    ~PrivateBus() {
        for (const QString& name : m_names) QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    QDBusConnection connect(const QString& name) {
        // Remembered for the destructor: Qt keeps a named connection in its own registry until
        // disconnectFromBus() is called.
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    // Declared before the process so that it is destroyed after it; the daemon's configuration and
    // socket live in this directory.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

// Numbers the connection names. connectToBus() hands back an existing connection when the name is
// taken, so a reused name could lead to an earlier daemon.
int g_round = 0;

// The sign-in title under an entrance, in a window of its own, shown.
Reveal* showEntrance(QWidget& window) {
    auto* l = new QVBoxLayout(&window);
    auto* reveal = new Reveal(new QLabel(QStringLiteral("Sign in")), Reveal::Config{});
    l->addWidget(reveal);
    window.resize(400, 200);
    window.show();
    return reveal;
}
}  // namespace


// The desktop's wish read from a settings portal on a real bus, without waiting for it on the UI
// thread, followed when the portal reports a change, and honoured by the first screen's entrances.
class DesktopMotionPortalTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<StandInSettingsPortal> m_portal;
    QDBusConnection m_portalBus{QString()};
    QDBusConnection m_appBus{QString()};

    // With registerService false the bus works but nobody owns the portal's name, so calls to it
    // fail. Otherwise the object is registered before the name, so that whoever finds the name
    // also finds the object.
    bool startPortal(bool registerService = true) {
        m_bus = std::make_unique<PrivateBus>();
        if (!m_bus->start()) return false;
        const int n = ++g_round;
        m_portalBus = m_bus->connect(QStringLiteral("portal-%1").arg(n));
        m_appBus = m_bus->connect(QStringLiteral("app-%1").arg(n));
        if (!m_portalBus.isConnected() || !m_appBus.isConnected()) return false;
        m_portal = std::make_unique<StandInSettingsPortal>();
        m_portal->attach(m_portalBus);
        if (!registerService) return true;
        return m_portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), m_portal.get(),
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
               m_portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

private Q_SLOTS:
    // The preference is replaced first, so it no longer follows a portal that is about to go. The
    // portal goes before the bus because it holds a connection to it.
    void cleanup() {
        DesktopMotionPreference::install([] { return DesktopMotionAnswers{}; });
        setReduceMotion(false);
        AppLifecycle::instance().resetForTest();
        m_portal.reset();
        m_bus.reset();
    }

    void followsThePortalAndItsChanges_data() {
        QTest::addColumn<QString>("nameSpace");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("asked");
        QTest::addColumn<QVariant>("flipped");
        QTest::addColumn<bool>("knowsReadOne");
        QTest::addColumn<bool>("reduceAsked");
        QTest::newRow("gnome animations off, then on") << kGnomeNs << kGnomeKey << QVariant(false) << QVariant(true) << true << true;
        QTest::newRow("gnome animations on, then off") << kGnomeNs << kGnomeKey << QVariant(true) << QVariant(false) << true << false;
        QTest::newRow("kde factor 0, then 1") << kKdeNs << kKdeKey << QVariant(0.0) << QVariant(1.0) << true << true;
        QTest::newRow("portal without ReadOne") << kGnomeNs << kGnomeKey << QVariant(false) << QVariant(true) << false << true;
    }
    void followsThePortalAndItsChanges() {
        QFETCH(QString, nameSpace);
        QFETCH(QString, key);
        QFETCH(QVariant, asked);
        QFETCH(QVariant, flipped);
        QFETCH(bool, knowsReadOne);
        QFETCH(bool, reduceAsked);
        QVERIFY(startPortal());
        m_portal->values[StandInSettingsPortal::slot(nameSpace, key)] = asked;
        m_portal->knowsReadOne = knowsReadOne;
        // Starts the flag at the opposite of the expected result, so the check after the answer
        // cannot pass by chance.
        setReduceMotion(!reduceAsked);
        bool fellBack = false;
        DesktopMotionPreference& pref = DesktopMotionPreference::installOnBus(m_appBus, [&fellBack] {
            fellBack = true;
            return DesktopMotionAnswers{};
        });
        QVERIFY(pref.isFollowingChanges());
        // Nothing is waited for on the way in: the answer comes later, through the event loop.
        QVERIFY(motionAnswerPending());
        QCOMPARE(reduceMotionOf(nullptr), !reduceAsked);
        // Attaching the spy after the install misses nothing, because the answer is delivered
        // through the event loop, which first runs inside wait().
        QSignalSpy answered(&pref, &DesktopMotionPreference::answered);
        QVERIFY(answered.wait());
        QVERIFY(!motionAnswerPending());
        QCOMPARE(reduceMotionOf(nullptr), reduceAsked);
        QVERIFY(!fellBack);

        // The player flips the setting while the app runs.
        m_portal->change(nameSpace, key, flipped);
        QVERIFY(answered.wait());
        QCOMPARE(reduceMotionOf(nullptr), !reduceAsked);
        m_portal->change(nameSpace, key, asked);
        QVERIFY(answered.wait());
        QCOMPARE(reduceMotionOf(nullptr), reduceAsked);
        // Another setting of the same desktop is no change of the wish: only the flip after it is.
        const int before = answered.count();
        // Signals from one sender arrive in order. Had this one caused an answer, wait() would
        // return on it with the flag not yet flipped, or the count would rise by two.
        m_portal->change(kGnomeNs, QStringLiteral("font-name"), QStringLiteral("Sans 11"));
        m_portal->change(nameSpace, key, flipped);
        QVERIFY(answered.wait());
        QCOMPARE(reduceMotionOf(nullptr), !reduceAsked);
        QCOMPARE(answered.count(), before + 1);
    }

    void aSilentPortalLeavesItToTheFallbackOnAWorker() {
        QVERIFY(startPortal(false));
        std::atomic<bool> offTheUiThread{false};
        QThread* ui = QThread::currentThread();
        DesktopMotionPreference& pref = DesktopMotionPreference::installOnBus(m_appBus, [&offTheUiThread, ui] {
            // Compares against the UI thread's pointer captured outside. The result is atomic
            // because a worker writes it and the test thread reads it.
            offTheUiThread = QThread::currentThread() != ui;
            DesktopMotionAnswers a;
            a.gnomeEnableAnimations = false;
            return a;
        });
        QSignalSpy answered(&pref, &DesktopMotionPreference::answered);
        QVERIFY(answered.wait());
        QVERIFY(offTheUiThread);
        QVERIFY(reduceMotionOf(nullptr));
    }

    // The app's own start holds the fallback (another program, with dconf writing beside it) until
    // its store is open: it runs then, on a worker, and only when the portal did not answer.
    void aHeldFallbackRunsOnlyOnceReleased_data() {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<bool>("portalAnswers");
        QTest::newRow("no bus") << false << false;
        QTest::newRow("a portal without the setting") << true << false;
        QTest::newRow("a portal that answers") << true << true;
    }
    void aHeldFallbackRunsOnlyOnceReleased() {
        QFETCH(bool, bus);
        QFETCH(bool, portalAnswers);
        if (bus) {
            QVERIFY(startPortal());
            // Without this entry the portal is present but replies NotFound, which has to lead to
            // the fallback just as a missing bus does.
            if (portalAnswers) m_portal->values[StandInSettingsPortal::slot(kGnomeNs, kGnomeKey)] = false;
        }
        std::atomic<int> runs{0};
        std::atomic<bool> offTheUiThread{false};
        QThread* ui = QThread::currentThread();
        DesktopMotionPreference& pref = DesktopMotionPreference::installOnBus(
            bus ? m_appBus : QDBusConnection(QStringLiteral("no-such-bus")),
            [&runs, &offTheUiThread, ui] {
                ++runs;
                offTheUiThread = QThread::currentThread() != ui;
                DesktopMotionAnswers a;
                a.gnomeEnableAnimations = false;
                return a;
            },
            DesktopMotionPreference::Fallback::heldUntilReleased);
        QSignalSpy answered(&pref, &DesktopMotionPreference::answered);
        if (portalAnswers) {
            QVERIFY(answered.wait());
            QVERIFY(reduceMotionOf(nullptr));
            QVERIFY(!pref.isFallbackWaiting());
        } else {
            // Polled because, with a bus, the fallback starts waiting only after the portal's
            // error replies have come through the event loop.
            QTRY_VERIFY(pref.isFallbackWaiting());
        }
        // Draining the workers and the event queue gives a fallback started too early the time to
        // run and be counted, so the zero below means it was held.
        off_thread::workers()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(runs.load(), 0);

        // When the portal has answered, the release must find nothing to run; otherwise it starts
        // the held fallback, whose result again arrives through the event loop.
        DesktopMotionPreference::releaseFallback();
        if (!portalAnswers) {
            QTRY_COMPARE(runs.load(), 1);
            QTRY_VERIFY(reduceMotionOf(nullptr));
            QVERIFY(offTheUiThread);
            QVERIFY(!pref.isFallbackWaiting());
        }
        off_thread::workers()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(runs.load(), portalAnswers ? 0 : 1);
        // A second release changes nothing.
        DesktopMotionPreference::releaseFallback();
        off_thread::workers()->waitForDone();
        QCOMPARE(runs.load(), portalAnswers ? 0 : 1);
    }

    void entrancesWaitForTheAnswerAtMostAShortWhile() {
        QVERIFY(startPortal());
        m_portal->values[StandInSettingsPortal::slot(kGnomeNs, kGnomeKey)] = false;
        m_portal->holdAnswers = true;
        ManualClock clock;
        SteppedAnimationDriver driver;
        DesktopMotionPreference& pref = DesktopMotionPreference::installOnBus(m_appBus);
        QSignalSpy answered(&pref, &DesktopMotionPreference::answered);
        // Waits until both questions have reached the portal and are held there, so the later
        // release has something to send.
        QTRY_COMPARE(m_portal->reads, 2);

        QWidget window;
        Reveal* reveal = showEntrance(window);
        QVERIFY(reveal->isWaitingForMotion());
        QVERIFY(!reveal->isRunning());
        QCOMPARE(reveal->opacity(), 0.0);

        // Checks both sides of the limit: one millisecond before it the entrance still waits, and
        // the next millisecond starts it.
        clock.advance(DesktopMotionPreference::kFirstAnswerWaitMs - 1);
        QVERIFY(reveal->isWaitingForMotion());
        // No answer in time: the entrance plays as it would for a desktop that said nothing.
        clock.advance(1);
        QVERIFY(!reveal->isWaitingForMotion());
        QVERIFY(reveal->isRunning());
        QVERIFY(!reveal->currentPlan().reduce);
        // Running out of time emits answered once by itself, so the late reply further down has to
        // produce a second emission.
        QCOMPARE(answered.count(), 1);

        // The late answer still counts for everything that starts from now on.
        m_portal->releaseHeld();
        QVERIFY(answered.wait());
        QVERIFY(reduceMotionOf(nullptr));
    }

    void reducedMotionAskedTheFirstScreenDoesNotMove() {
        Reveal::forgetSeenForTest();  // the page's entrances play as on a first start
        QVERIFY(startPortal());
        m_portal->values[StandInSettingsPortal::slot(kGnomeNs, kGnomeKey)] = false;
        m_portal->holdAnswers = true;
        // Not advanced in this test, so the limit on the first answer cannot pass while the window
        // is exposed and the portal is polled in real time.
        ManualClock clock;
        SteppedAnimationDriver driver;
        DesktopMotionPreference& pref = DesktopMotionPreference::installOnBus(m_appBus);
        QSignalSpy answered(&pref, &DesktopMotionPreference::answered);

        // The first page a signed-out player sees, shown before the desktop has answered.
        QWidget window;
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new LoginScreen(nullptr, {}));
        window.resize(1440, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<Reveal*> reveals = window.findChildren<Reveal*>();
        QVERIFY(!reveals.isEmpty());
        for (Reveal* r : reveals) {
            QVERIFY(r->isWaitingForMotion());
            QCOMPARE(r->opacity(), 0.0);
        }
        // Animation time that passes during the wait must not move the entrances along.
        driver.advance(100);

        QTRY_COMPARE(m_portal->reads, 2);
        m_portal->releaseHeld();
        QVERIFY(answered.wait());
        QVERIFY(reduceMotionOf(nullptr));
        // No frame is advanced between the answer and this check, so the answer itself has to
        // start the entrances.
        QVERIFY(std::all_of(reveals.begin(), reveals.end(), [](Reveal* r) { return r->isRunning(); }));
        // From the answer on, frame by frame: the content fades in where it stands and never rises.
        for (int frame = 0; frame < 40; ++frame) {
            for (Reveal* r : reveals) {
                QVERIFY(!r->isWaitingForMotion());
                QVERIFY(r->currentPlan().reduce);
                QCOMPARE(r->offset(), 0.0);
            }
            // Forty steps of 16 ms cover 640 ms. Offset and plan are checked before each step, so
            // a rise in the middle would be caught, not just a wrong end position.
            driver.advance(16);
        }
        for (Reveal* r : reveals) QCOMPARE(r->opacity(), 1.0);
        Q_UNUSED(clock);
    }

    // The answer that has come in but waits for its turn of the event loop is taken in by the first
    // entrance shown meanwhile, which starts at once, in the answer's form; its later delivery
    // changes nothing.
    void anAnswerAlreadyInStartsTheEntranceAtOnce_data() {
        QTest::addColumn<bool>("gnomeAnimations");
        QTest::newRow("motion wanted") << true;
        QTest::newRow("reduced motion asked") << false;
    }
    void anAnswerAlreadyInStartsTheEntranceAtOnce() {
        QFETCH(bool, gnomeAnimations);
        Reveal::forgetSeenForTest();
        ManualClock clock;
        SteppedAnimationDriver driver;
        // The expected flag is the inverse of gnomeAnimations, so this starts it on the wrong side
        // and the answer has to change it.
        setReduceMotion(gnomeAnimations);
        // No bus to ask: the desktop is read on a worker.
        DesktopMotionPreference& pref = DesktopMotionPreference::installOnBus(QDBusConnection(QStringLiteral("no-such-bus")), [gnomeAnimations] {
            DesktopMotionAnswers a;
            a.gnomeEnableAnimations = gnomeAnimations;
            return a;
        });
        QSignalSpy answered(&pref, &DesktopMotionPreference::answered);
        // The worker has finished, but its result is still queued because the event loop has not
        // run since. That is the state under test.
        off_thread::workers()->waitForDone();
        QVERIFY(motionAnswerPending());

        QWidget window;
        Reveal* reveal = showEntrance(window);
        QVERIFY(!reveal->isWaitingForMotion());
        QVERIFY(reveal->isRunning());
        QCOMPARE(reveal->currentPlan().reduce, !gnomeAnimations);
        QCOMPARE(reduceMotionOf(nullptr), !gnomeAnimations);
        // Showing the entrance took the answer in and emitted once. The queued delivery then runs
        // in processEvents() and must not emit again.
        QCOMPARE(answered.count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(answered.count(), 1);
        Q_UNUSED(clock);
    }

    void aBusIsUsedOnlyWhereTheSessionNamesOne() {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QVERIFY(!DesktopMotionPreference::sessionBusKnown(QString(), QString()));
        QVERIFY(!DesktopMotionPreference::sessionBusKnown(QString(), runtime.path()));
        // A given address is enough by itself; the runtime directory matters when the address is
        // empty.
        QVERIFY(DesktopMotionPreference::sessionBusKnown(QStringLiteral("unix:path=/run/user/1000/bus"), QString()));
        // A plain file named like the bus is no bus.
        QFile plain(runtime.filePath(QStringLiteral("bus")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(!DesktopMotionPreference::sessionBusKnown(QString(), runtime.path()));
        // The name has to be free, since a Unix socket cannot be bound to a path that already
        // exists. QLocalServer then creates a real socket there.
        QVERIFY(plain.remove());
        QLocalServer socket;
        QVERIFY(socket.listen(runtime.filePath(QStringLiteral("bus"))));
        QVERIFY(DesktopMotionPreference::sessionBusKnown(QString(), runtime.path()));
    }
};
VEXARIN_TEST(DesktopMotionPortalTest)

#include "tst_desktop_motion_portal.moc"
