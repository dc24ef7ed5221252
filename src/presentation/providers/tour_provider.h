#pragma once
// The guided tour's state: which stop is shown, how the tour was started, and the flags kept in the
// storage service's cache box. The overlay shows the current stop and calls the navigation
// operations; host screens report actions on their anchors through onAnchorAction.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

class AnalyticsService;
class StorageService;

enum class TourMode { firstRun, replay, sessionEnd };
QString tourModeWire(TourMode mode);
std::optional<TourMode> tourModeFromWire(const std::optional<QString>& wire);

enum class TourPlacement { welcomeModal, belowAnchor, centered };

struct TourStop {
    int index = -1;
    QString title;
    QString body;
    QStringList anchors;  // anchor names such as "PpTour.avatar"; at most one per stop
    TourPlacement placement = TourPlacement::centered;
    QString primaryLabel;
    bool showSkip = true;
    bool scrollIntoView = false;
    bool advanceOnAnchorAction = false;
};

// The 31 stops, read from the tour copy on first use. Throws TourCopyError when the copy lacks an
// entry or field; the table is then built again on the next use.
const std::vector<TourStop>& kTourStops();

namespace TourStops {
inline constexpr int kTotal = 31;
inline constexpr int kWelcome = 0;
inline constexpr int kStartCoachedSession = 6;
inline constexpr int kLaunchGame = 14;
inline constexpr int kSessionSummary = 15;
inline constexpr int kViewFullMatch = 17;
inline constexpr int kGameAnalysis = 18;
inline constexpr int kMatchHistory = 19;
inline constexpr int kScorecardTab = 23;
inline constexpr int kLast = 30;
// The first stop shown on a new screen: no "Back" there.
bool isSectionStart(int index);
// For tests: the table is built again from the copy on its next use.
void resetForTest();
}  // namespace TourStops

class TourProvider : public QObject {
    Q_OBJECT
public:
    // Null services mean the process-wide ones.
    explicit TourProvider(StorageService* storage = nullptr, AnalyticsService* analytics = nullptr, QObject* parent = nullptr);

    bool isActive() const { return m_isActive; }
    int stopIndex() const { return m_stopIndex; }
    bool isMiniTour() const { return m_isMiniTour; }
    TourMode mode() const { return m_mode; }
    // The stop shown now; none while inactive.
    const TourStop* currentStop() const;

    bool maybeStartFirstRun();
    void replay();
    void next();
    void back();
    void jumpToGameAnalysis();
    void onAnchorAction(int stopIndex);
    void complete();
    void skip();
    void pauseUntilSessionEnd();
    void resumeFromSessionEnd();
    void startSessionEndMiniTour();
    void finishMiniTour();
    void markSessionEndSeen();
    void setMode(TourMode mode);
    bool hasCompletedTour() const;
    bool hasSeenSessionEnd() const;
    void logTourEvent(const QString& eventName);

Q_SIGNALS:
    void changed();

private:
    StorageService& storage() const;
    AnalyticsService& analytics() const;
    // Whether the stop table can be built; a copy fault is logged and reported, and the tour stays off.
    bool stopsAvailable();
    // Runs the flag writes in order; the first failing one (already reported by the storage service)
    // ends the sequence, as an awaited write that throws would.
    bool writeFlags(const QString& operation, std::initializer_list<std::function<void()>> writes);
    void notify() { Q_EMIT changed(); }

    StorageService* m_storage;
    AnalyticsService* m_analytics;
    bool m_isActive = false;
    int m_stopIndex = 0;
    bool m_isMiniTour = false;
    TourMode m_mode = TourMode::firstRun;
};
