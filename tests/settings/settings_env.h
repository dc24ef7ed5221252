/*
 * Drives real widgets and a real AnalyticsService inside a test process. AnalyticsCapture wires
 * the service to the loopback fake and grants consent through the process-wide TelemetryService,
 * which its destructor resets for the next test. Its readers query the service's own event log,
 * not what the fake received. The free helpers look widgets up by object name and press buttons by
 * calling the configured callback directly, so no mouse event or layout is involved.
 */
#pragma once
// What the settings-screen tests share: analytics sent to a PostHog fake on loopback with consent
// given (so the events a row logs can be read back), a shown window for dialogs and key events,
// and small finders.
#include "fake_posthog.h"
#include "event_wait.h"

#include "core/services/telemetry/analytics_service.h"
#include "core/services/telemetry/telemetry_service.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/settings_kit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

// The service is declared last and so destroyed first, while the fake, the queue directory and the
// identity its lambdas use still exist.
struct AnalyticsCapture {
    FakePostHog posthog;
    QTemporaryDir queueDir;
    QString identity = QStringLiteral("anon_settings");
    AnalyticsService analytics;

    AnalyticsCapture() {
        posthog.start();
        // The probe path does not exist, and display count and version are fixed, so the system
        // info does not depend on the machine running the test.
        analytics.gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        analytics.displayCount = [] { return 1; };
        analytics.versionReader = [] { return std::optional<QString>(QStringLiteral("1.0.0+1")); };
        analytics.init(QStringLiteral("phc_settings"), posthog.host(), {[this] { return identity; }, [this](const QString& v) { identity = v; }},
                       queueDir.filePath(QStringLiteral("q.jsonl")));
        TelemetryService::instance().applyConsent(true);
        bool known = false;
        analytics.ensureSystemInfo([&known] { known = true; });
        QTRY_VERIFY(known);
    }
    ~AnalyticsCapture() { TelemetryService::instance().resetForTest(); }

    int count(const QString& name) const {
        int n = 0;
        for (const EventEntry& e : analytics.eventLog()) n += e.name == name ? 1 : 0;
        return n;
    }
    // The latest event of that name, as text values by key (empty when there is none).
    QMap<QString, QString> last(const QString& name) const {
        QMap<QString, QString> out;
        for (const EventEntry& e : analytics.eventLog()) {
            // The first match is returned, so this relies on eventLog() listing the newest entry
            // first.
            if (e.name != name) continue;
            for (auto it = e.properties.begin(); it != e.properties.end(); ++it)
                if (it.value().is_string()) out.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
            return out;
        }
        return out;
    }
};

// A shown top-level window holding one widget, so overlays, focus and key events work.
struct TestWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    explicit TestWindow(QWidget* content = nullptr, QSize size = QSize(1200, 900)) {
        auto* l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        // The layout reparents the widget to the window, which then deletes it.
        if (content) l->addWidget(content);
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
    }
    void add(QWidget* w) { window->layout()->addWidget(w); }
    OverlayHost* host() const { return OverlayHost::of(window.get()); }
};

template <class Pred>
bool waitFor(Pred done, int timeoutMs = 20000) {
    QDeadlineTimer guard(timeoutMs);
    // The condition is tested before the deadline, so one that already holds returns true without
    // running events.
    while (!done()) {
        if (guard.hasExpired()) return false;
        waitForEvents(20);
    }
    return true;
}

// An empty onPressed is how a button is disabled. A failed check returns from press only; the
// calling test runs on.
inline void press(CustomButton* b) {
    QVERIFY(b);
    QVERIFY2(b->config().onPressed, "button is disabled");
    b->config().onPressed();
}
inline bool pressable(const CustomButton* b) { return b && bool(b->config().onPressed); }
inline QString label(const CustomButton* b) { return b ? b->config().text.value_or(QString()) : QString(); }

template <class T = QWidget>
T* byName(const QObject* root, const QString& name) {
    return root->findChild<T*>(name);
}
inline QString textOf(const QObject* root, const QString& name) {
    const KitText* t = root->findChild<KitText*>(name);
    // The placeholder names the absent widget in the failure output of a comparison.
    return t ? t->text() : QStringLiteral("<missing %1>").arg(name);
}
