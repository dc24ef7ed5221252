#include "app/desktop_motion.h"

#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGnomeNs = QStringLiteral("org.gnome.desktop.interface");
const QString kGnomeKey = QStringLiteral("enable-animations");
const QString kKdeNs = QStringLiteral("org.kde.kdeglobals.KDE");
const QString kKdeKey = QStringLiteral("AnimationDurationFactor");
constexpr int kPortalTimeoutMs = 500;

DesktopMotionPreference* g_current = nullptr;

// A portal answer arrives wrapped in one or two variants depending on the portal's version.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    return v;
}

std::optional<QVariant> portalRead(const QString& nameSpace, const QString& key) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    for (const char* method : {"ReadOne", "Read"}) {
        QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QString::fromLatin1(method));
        call << nameSpace << key;
        const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) return unwrap(reply.arguments().constFirst());
        // No such setting on this desktop: the older method will not know it either.
        if (reply.errorName() == QLatin1String("org.freedesktop.portal.Error.NotFound")) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<bool> gsettingsEnableAnimations() {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (exe.isEmpty()) return std::nullopt;
    QProcess p;
    p.start(exe, {QStringLiteral("get"), kGnomeNs, kGnomeKey});
    if (!p.waitForFinished(1000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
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
    const QVariant v = ini.value(QStringLiteral("KDE/AnimationDurationFactor"));
    bool ok = false;
    const double f = v.toDouble(&ok);
    return ok ? std::optional<double>(f) : std::nullopt;
}
} // namespace

std::optional<bool> reduceMotionFromAnswers(const DesktopMotionAnswers& a) {
    if (a.gnomeEnableAnimations && !*a.gnomeEnableAnimations) return true;
    if (a.kdeAnimationFactor && *a.kdeAnimationFactor <= 0.0) return true;
    if (a.gnomeEnableAnimations || a.kdeAnimationFactor) return false;
    return std::nullopt;
}

DesktopMotionAnswers DesktopMotionPreference::readDesktop() {
    DesktopMotionAnswers a;
    if (const auto v = portalRead(kGnomeNs, kGnomeKey); v && v->metaType() == QMetaType::fromType<bool>()) a.gnomeEnableAnimations = v->toBool();
    if (const auto v = portalRead(kKdeNs, kKdeKey)) {
        bool ok = false;
        const double f = v->toDouble(&ok);
        if (ok) a.kdeAnimationFactor = f;
    }
    if (!a.gnomeEnableAnimations && !a.kdeAnimationFactor) {
        a.gnomeEnableAnimations = gsettingsEnableAnimations();
        a.kdeAnimationFactor = kdeglobalsFactor();
    }
    return a;
}

DesktopMotionPreference::DesktopMotionPreference(Reader reader) : m_reader(std::move(reader)) {}

DesktopMotionPreference* DesktopMotionPreference::current() { return g_current; }

DesktopMotionPreference& DesktopMotionPreference::install(Reader reader) {
    static DesktopMotionPreference* instance = nullptr;
    const bool real = !reader;
    if (!instance) {
        instance = new DesktopMotionPreference(std::move(reader));
        g_current = instance;
    } else {
        instance->m_reader = std::move(reader);
    }
    if (real && !isTestHarness()) {
        instance->m_reader = &DesktopMotionPreference::readDesktop;
        static bool listening = false;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!listening && bus.isConnected())
            listening = bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), instance,
                                    SLOT(onSettingChangedSlot(QString, QString, QDBusVariant)));
    } else if (real) {
        // The test harness never reads the desktop of the machine it runs on.
        instance->m_reader = {};
    }
    instance->refresh();
    return *instance;
}

void DesktopMotionPreference::refresh() {
    std::optional<bool> answer;
    try {
        if (m_reader) answer = reduceMotionFromAnswers(m_reader());
    } catch (...) {
        answer.reset();
    }
    const bool reduce = answer.value_or(false);
    if (!m_reader) return;  // nothing to read: whatever was set stays
    if (reduce != m_reduce) consoleLog(QStringLiteral("[Theme] desktop asks for %1 motion").arg(reduce ? QStringLiteral("reduced") : QStringLiteral("full")));
    m_reduce = reduce;
    setReduceMotion(reduce);
}

void DesktopMotionPreference::onSettingChanged(const QString& nameSpace, const QString& key, const QVariant&) {
    if ((nameSpace == kGnomeNs && key == kGnomeKey) || (nameSpace == kKdeNs && key == kKdeKey)) refresh();
}
