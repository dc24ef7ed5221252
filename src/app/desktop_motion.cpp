#include "app/desktop_motion.h"

#include "core/utils/child_signals.h"
#include "core/utils/clock.h"
#include "core/utils/console_log.h"
#include "core/utils/off_thread.h"
#include "core/utils/session_bus.h"
#include "core/utils/test_harness.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGnomeNs = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeKey = QStringLiteral("enable-animations");
const QString kKdeNs = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeKey = QStringLiteral("AnimationDurationFactor");
constexpr int kGsettingsTimeoutMs = 1000;

DesktopMotionPreference* g_current = nullptr;

// A portal answer arrives wrapped in one or two variants depending on the portal's version.
QVariant unwrap(QVariant v) {
    while (v.metaType() == QMetaType::fromType<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    return v;
}

std::optional<bool> gnomeValue(const QVariant& v) {
    if (v.metaType() == QMetaType::fromType<bool>()) return v.toBool();
    return std::nullopt;
}

std::optional<double> kdeValue(const QVariant& v) {
    bool ok = false;
    const double f = v.toDouble(&ok);
    return ok ? std::optional<double>(f) : std::nullopt;
}

std::optional<bool> gsettingsEnableAnimations(bool sessionHasBus) {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (exe.isEmpty()) return std::nullopt;
    QProcess p;
    ChildSignals::restoreOnStart(p);
    if (!sessionHasBus) {
        // Without a session bus GIO could start one through the display to ask dconf; reading
        // the setting needs neither, so the child gets no display to start it with.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        p.setProcessEnvironment(env);
    }
    p.start(exe, {QStringLiteral("get"), kGnomeNs, kGnomeKey});
    if (!p.waitForFinished(kGsettingsTimeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(200);
        return std::nullopt;
    }
    const QByteArray text = p.readAllStandardOutput().trimmed();
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

std::optional<double> kdeglobalsFactor() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString path = dir + QStringLiteral("/kdeglobals");
    if (!QFileInfo::exists(path)) return std::nullopt;
    QSettings ini(path, QSettings::IniFormat);
    return kdeValue(ini.value(QStringLiteral("KDE/AnimationDurationFactor")));
}

// Not the address the start-up sets when the session has no bus: asking that one only fails.
bool processSessionBusKnown() { return SessionBus::available(); }
} // namespace

// The fallback worker's answer, handed over under a lock: it may be taken in before its queued
// delivery comes (an entrance asking for it), and then that delivery finds nothing.
struct FallbackAnswer {
    QMutex mutex;
    std::optional<DesktopMotionAnswers> answers;
};

// The two keys of one portal read, answered independently.
struct PortalRound {
    DesktopMotionAnswers answers;
    int open = 0;
};

std::optional<bool> reduceMotionFromAnswers(const DesktopMotionAnswers& a) {
    if (a.gnomeEnableAnimations && !*a.gnomeEnableAnimations) return true;
    if (a.kdeAnimationFactor && *a.kdeAnimationFactor <= 0.0) return true;
    if (a.gnomeEnableAnimations || a.kdeAnimationFactor) return false;
    return std::nullopt;
}

bool DesktopMotionPreference::sessionBusKnown(const QString& addressVariable, const QString& runtimeDir) {
    return SessionBus::known(addressVariable, runtimeDir);
}

DesktopMotionAnswers DesktopMotionPreference::readDesktopFallback() {
    DesktopMotionAnswers a;
    a.gnomeEnableAnimations = gsettingsEnableAnimations(processSessionBusKnown());
    a.kdeAnimationFactor = kdeglobalsFactor();
    return a;
}

DesktopMotionPreference::DesktopMotionPreference(QObject* parent) : QObject(parent) {}

DesktopMotionPreference::~DesktopMotionPreference() {
    if (g_current == this) g_current = nullptr;
}

DesktopMotionPreference* DesktopMotionPreference::current() { return g_current; }

namespace {
DesktopMotionPreference*& instanceSlot() {
    static DesktopMotionPreference* instance = nullptr;
    return instance;
}
} // namespace

void DesktopMotionPreference::reset() {
    ++m_generation;  // answers of an earlier installation are dropped when they arrive
    if (m_bus && m_listening)
        m_bus->disconnect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                          SLOT(onSettingChangedSlot(QString, QString, QDBusVariant)));
    m_listening = false;
    // Replies still out belong to the installation before; they are dropped when they come.
    m_openCalls.clear();
    m_fallbackAnswer.reset();
    m_bus.reset();
    m_reader = {};
    m_fallback = {};
    m_async = false;
    m_fallbackHeld = false;
    m_fallbackWanted.reset();
    m_answers = {};
    if (m_wait) m_wait->stop();
    setMotionAnswerPending(false);
}

DesktopMotionPreference& DesktopMotionPreference::install(Reader reader) {
    DesktopMotionPreference*& instance = instanceSlot();
    if (!instance) {
        // Lives as long as the process: a worker's answer may arrive at any time.
        instance = new DesktopMotionPreference();
        g_current = instance;
        setMotionAnswerCollector([instance] { instance->collectArrived(); });
    }
    instance->reset();
    if (reader) {
        instance->m_reader = std::move(reader);
        instance->refresh();
        return *instance;
    }
    // The test harness never reads the desktop of the machine it runs on: whatever was set stays.
    if (isTestHarness()) return *instance;
    // Asking for the session bus where the session names none would start a bus of our own.
    if (processSessionBusKnown()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) return installOnBus(bus, &DesktopMotionPreference::readDesktopFallback, Fallback::heldUntilReleased);
    }
    instance->m_async = true;
    instance->m_fallback = &DesktopMotionPreference::readDesktopFallback;
    instance->m_fallbackHeld = true;
    instance->startFirstAnswerWait();
    instance->runFallback(instance->m_generation);
    return *instance;
}

void DesktopMotionPreference::releaseFallback() {
    DesktopMotionPreference* instance = instanceSlot();
    if (!instance || !instance->m_fallbackHeld) return;
    instance->m_fallbackHeld = false;
    // Only the latest read's request counts: an earlier one has been answered or overtaken.
    const std::optional<int> wanted = std::exchange(instance->m_fallbackWanted, std::nullopt);
    if (wanted && *wanted == instance->m_generation) instance->runFallback(*wanted);
}

DesktopMotionPreference& DesktopMotionPreference::installOnBus(const QDBusConnection& bus, Reader fallback, Fallback when) {
    DesktopMotionPreference*& instance = instanceSlot();
    if (!instance) {
        // Lives as long as the process: a worker's answer may arrive at any time.
        instance = new DesktopMotionPreference();
        g_current = instance;
        setMotionAnswerCollector([instance] { instance->collectArrived(); });
    }
    instance->reset();
    instance->m_async = true;
    instance->m_bus = bus;
    instance->m_fallback = std::move(fallback);
    instance->m_fallbackHeld = when == Fallback::heldUntilReleased;
    instance->startFirstAnswerWait();
    instance->listen();
    instance->readPortal();
    return *instance;
}

void DesktopMotionPreference::listen() {
    if (!m_bus || !m_bus->isConnected()) return;
    // The signal carries its value as a D-Bus variant: without the type known to the meta-object
    // system the connection is refused and no change would ever arrive.
    qRegisterMetaType<QDBusVariant>("QDBusVariant");
    m_listening = m_bus->connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                                 SLOT(onSettingChangedSlot(QString, QString, QDBusVariant)));
    if (!m_listening) {
        const QDBusError error = m_bus->lastError();
        consoleLog(QStringLiteral("[Theme] cannot follow the desktop's animation setting: %1")
                       .arg(error.isValid() ? error.message() : QStringLiteral("the settings signal was refused")));
    }
}

void DesktopMotionPreference::startFirstAnswerWait() {
    setMotionAnswerPending(true);
    // A timer of the clock of the moment, so a test's clock decides when the wait ends.
    m_wait = Clock::instance().createTimer(this);
    m_wait->setSingleShot(true);
    connect(m_wait.get(), &ClockTimer::timeout, this, [this] {
        // No answer in time: the first screen moves as it would without a wish.
        if (!motionAnswerPending()) return;
        setMotionAnswerPending(false);
        Q_EMIT answered();
    });
    m_wait->start(kFirstAnswerWaitMs);
}

void DesktopMotionPreference::settleFirstAnswer() {
    if (m_wait) m_wait->stop();
    setMotionAnswerPending(false);
}

void DesktopMotionPreference::refresh() {
    if (m_async) {
        ++m_generation;
        if (m_bus) {
            readPortal();
        } else {
            runFallback(m_generation);
        }
        return;
    }
    if (!m_reader) return;  // nothing to read: whatever was set stays
    DesktopMotionAnswers answers;
    try {
        answers = m_reader();
    } catch (...) {
        answers = {};
    }
    apply(answers, true);
}

void DesktopMotionPreference::readPortal() {
    if (!m_bus || !m_bus->isConnected()) {
        runFallback(m_generation);
        return;
    }
    auto round = std::make_shared<PortalRound>();
    round->open = 2;
    const int generation = m_generation;
    readPortalKey(generation, kGnomeNs, kGnomeKey, QStringLiteral("ReadOne"), round);
    readPortalKey(generation, kKdeNs, kKdeKey, QStringLiteral("ReadOne"), round);
}

void DesktopMotionPreference::readPortalKey(int generation, const QString& nameSpace, const QString& key, const QString& method,
                                            std::shared_ptr<PortalRound> round) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, method);
    call << nameSpace << key;
    // No service activation: a desktop without a running portal answers at once instead of
    // starting one for us.
    call.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, kPortalTimeoutMs), this);
    m_openCalls.push_back({watcher, [this, watcher, generation, nameSpace, key, method, round] {
        if (generation != m_generation) return;
        const QDBusMessage reply = watcher->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            const QVariant v = unwrap(reply.arguments().constFirst());
            if (nameSpace == kGnomeNs) round->answers.gnomeEnableAnimations = gnomeValue(v);
            else round->answers.kdeAnimationFactor = kdeValue(v);
        } else if (method == QLatin1String("ReadOne") && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
            // A portal older than ReadOne still answers Read.
            readPortalKey(generation, nameSpace, key, QStringLiteral("Read"), round);
            return;
        }
        portalKeyDone(generation, round);
    }});
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] { replyArrived(watcher); });
}

void DesktopMotionPreference::replyArrived(QDBusPendingCallWatcher* watcher) {
    watcher->deleteLater();
    const auto it = std::find_if(m_openCalls.begin(), m_openCalls.end(), [watcher](const OpenCall& c) { return c.watcher == watcher; });
    if (it == m_openCalls.end()) return;  // handled already, or dropped with its installation
    const std::function<void()> onReply = std::move(it->onReply);
    m_openCalls.erase(it);
    onReply();
}

void DesktopMotionPreference::collectArrived() {
    // A handler may open another call (an older portal asked again): only those in now are taken.
    std::vector<QDBusPendingCallWatcher*> arrived;
    for (const OpenCall& c : m_openCalls)
        if (c.watcher->isFinished()) arrived.push_back(c.watcher);
    for (QDBusPendingCallWatcher* w : arrived) replyArrived(w);
    if (const std::shared_ptr<FallbackAnswer> slot = m_fallbackAnswer) takeFallbackAnswer(slot, m_generation);
}

void DesktopMotionPreference::takeFallbackAnswer(const std::shared_ptr<FallbackAnswer>& slot, int generation) {
    std::optional<DesktopMotionAnswers> answers;
    {
        QMutexLocker lock(&slot->mutex);
        answers = std::exchange(slot->answers, std::nullopt);
    }
    if (!answers || generation != m_generation) return;
    apply(*answers, true);
}

void DesktopMotionPreference::portalKeyDone(int generation, std::shared_ptr<PortalRound> round) {
    if (--round->open > 0 || generation != m_generation) return;
    if (round->answers.gnomeEnableAnimations || round->answers.kdeAnimationFactor) {
        apply(round->answers, true);
        return;
    }
    runFallback(generation);
}

void DesktopMotionPreference::runFallback(int generation) {
    if (!m_fallback) {
        apply({}, false);
        return;
    }
    if (m_fallbackHeld) {
        // The first screen's wait still ends on its own bound; the answer applies when it comes.
        m_fallbackWanted = generation;
        return;
    }
    startFallback(generation);
}

void DesktopMotionPreference::startFallback(int generation) {
    DesktopMotionPreference* self = this;  // never destroyed (see install)
    Reader fallback = m_fallback;
    auto slot = std::make_shared<FallbackAnswer>();
    m_fallbackAnswer = slot;
    off_thread::start(off_thread::workers(), [self, fallback, generation, slot] {
        DesktopMotionAnswers answers;
        try {
            answers = fallback();
        } catch (...) {
            answers = {};
        }
        {
            QMutexLocker lock(&slot->mutex);
            slot->answers = answers;
        }
        off_thread::postTo(self, [self, generation, slot] { self->takeFallbackAnswer(slot, generation); });
    });
}

void DesktopMotionPreference::apply(const DesktopMotionAnswers& answers, bool withAnswer) {
    m_answers = answers;
    const bool reduce = withAnswer ? reduceMotionFromAnswers(answers).value_or(false) : false;
    if (reduce != m_reduce) consoleLog(QStringLiteral("[Theme] desktop asks for %1 motion").arg(reduce ? QStringLiteral("reduced") : QStringLiteral("full")));
    m_reduce = reduce;
    setReduceMotion(reduce);
    settleFirstAnswer();
    Q_EMIT answered();
}

void DesktopMotionPreference::onSettingChanged(const QString& nameSpace, const QString& key, const QVariant& value) {
    const bool gnome = nameSpace == kGnomeNs && key == kGnomeKey;
    const bool kde = nameSpace == kKdeNs && key == kKdeKey;
    if (!gnome && !kde) return;
    if (!m_async) {
        refresh();
        return;
    }
    // The signal carries the new value: use it rather than asking again.
    const QVariant v = unwrap(value);
    DesktopMotionAnswers answers = m_answers;
    if (gnome) {
        const auto g = gnomeValue(v);
        if (!g) {
            refresh();
            return;
        }
        answers.gnomeEnableAnimations = g;
    } else {
        const auto f = kdeValue(v);
        if (!f) {
            refresh();
            return;
        }
        answers.kdeAnimationFactor = f;
    }
    ++m_generation;  // a read still on its way is older than this change
    apply(answers, true);
}
