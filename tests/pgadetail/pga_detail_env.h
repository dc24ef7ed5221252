#pragma once
// What the detail-screen tests share: the real analysis and lessons providers on the fake backend,
// analytics sending to a PostHog fake with consent given, and pumping helpers for frames and
// loopback replies.
#include "core/utils/off_thread.h"
#include "../providers/provider_test_env.h"
#include "../tour/tour_test_env.h"
#include "presentation/providers/lessons_provider.h"
#include "presentation/providers/pga_detail_provider.h"
#include "presentation/screens/pga_detail/pga_detail_screen.h"

#include <QApplication>
#include <QThreadPool>
#include <memory>

inline const QString kApiKey = QStringLiteral("key-1");

inline std::string analysisPathFor(const QString& match) { return playerPath("/pga/" + match.toStdString()); }

// Lets posted work, paints and the frames after them run (no virtual time moves).
inline void pumpFrames(int turns = 6) {
    for (int i = 0; i < turns; ++i) QApplication::processEvents(QEventLoop::AllEvents);
}

// A plain notifier the tests fire when the player signs in.
class SignInSignal : public QObject {
    Q_OBJECT
public:
    void fire() { Q_EMIT signedIn(); }
Q_SIGNALS:
    void signedIn();
};

struct DetailEnv : ProviderEnv {
    FakePostHog posthog;
    QTemporaryDir queueDir;
    QString identity = QStringLiteral("anon_pga");
    AnalyticsService analytics;
    PGADetailProvider pga{storage};
    LessonsProvider lessons;
    SignInSignal signIn;
    QStringList went;

    DetailEnv() {
        setConsoleEcho(false);
        posthog.start();
        analytics.gpuProbeProgram = QStringLiteral("/nonexistent/lspci");
        analytics.displayCount = [] { return 1; };
        analytics.versionReader = [] { return std::optional<QString>(QStringLiteral("1.0.0+1")); };
        analytics.init(QStringLiteral("phc_pga"), posthog.host(),
                       {[this] { return identity; }, [this](const QString& v) { identity = v; }}, queueDir.filePath(QStringLiteral("q.jsonl")));
        TelemetryService::instance().applyConsent(true);
        bool known = false;
        analytics.ensureSystemInfo([&known] { known = true; });
        settle([&known] { return known; });
    }
    ~DetailEnv() {
        // An analysis still being parsed in the background resumes its fetch when it is done, and
        // that fetch writes the cache: let it end here, while the providers and storage it uses live.
        off_thread::workers()->waitForDone();
        pumpFrames();
        TelemetryService::instance().resetForTest();
    }

    void signInNow() {
        pga.updateAuth({kSteam, kApiKey});
        lessons.updateAuth({kSteam, kApiKey});
        signIn.fire();
    }
    void serve(const QString& match, const std::string& body, int status = 200) {
        backend.reply("GET", analysisPathFor(match), FakeBackend::json(status, body));
    }
    void serveFixture(const QString& match, const char* name) { serve(match, fixtureText(QStringLiteral("pga/") + QLatin1String(name))); }
    int requestsFor(const QString& match) const { return requestsTo(analysisPathFor(match)); }

    PgaDetailDeps deps(TourProvider* tour = nullptr) {
        PgaDetailDeps d;
        d.pga = &pga;
        d.lessons = &lessons;
        d.analytics = &analytics;
        d.tour = [tour] { return tour; };
        d.go = [this](const QString& to) { went << to; };
        d.watchCredentials = [this](QObject* context, std::function<void()> fn) {
            return QObject::connect(&signIn, &SignInSignal::signedIn, context, std::move(fn));
        };
        return d;
    }
    std::unique_ptr<PgaDetailScreen> open(const QString& match, TourProvider* tour = nullptr) {
        auto screen = std::make_unique<PgaDetailScreen>(match, deps(tour));
        screen->resize(1440, 900);
        screen->show();
        pumpFrames();
        return screen;
    }
    // Event names in the order sent.
    QStringList eventNames() const {
        QStringList out;
        const auto log = analytics.eventLog();
        for (auto it = log.crbegin(); it != log.crend(); ++it) out << it->name;
        return out;
    }
    int countOf(const QString& name) const { return eventNames().count(name); }
    Json lastProperties(const QString& name) const {
        for (const EventEntry& e : analytics.eventLog())
            if (e.name == name) return e.properties;
        return Json();
    }
    // Waits for the screen to leave the loading panel (real replies on loopback).
    bool settled(PgaDetailScreen& s) {
        return settle([&] {
            pumpFrames(1);
            return s.content() != PgaDetailScreen::Content::loading && s.content() != PgaDetailScreen::Content::empty;
        });
    }
};
