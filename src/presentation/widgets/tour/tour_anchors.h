#pragma once
// The guided tour's anchors: process-wide keys that host screens attach to the elements a stop
// highlights. A key is held by one widget at a time (the last attach wins) and lets go of it when
// the widget is destroyed. Stops name their anchor as "<holder>.<key>" ("PgaTour.earlyGame").
//
//     PpTour::avatar().attach(rankCard);          // in the performance screen
//     PpTour::strengths().attach(section, {"coaching"});  // only that part of the section
//     QWidget* w = TourAnchors::widget("PpTour.avatar");
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

// Tells the tour when a key changes hands, so an anchor built after its stop is found at once.
class TourAnchorEvents : public QObject {
    Q_OBJECT
public:
    static TourAnchorEvents& instance();
Q_SIGNALS:
    void changed(const QString& name);
};

class TourAnchor {
public:
    TourAnchor(const char* name, const char* label) : m_name(QString::fromLatin1(name)), m_label(QString::fromLatin1(label)) {}
    const QString& name() const { return m_name; }
    // A debugging aid only.
    const QString& label() const { return m_label; }
    // Takes the key from whichever widget held it. With parts, what the stop highlights is the
    // box round the holder's visible descendants of those object names, looked up each time it is
    // measured, so a part the holder rebuilds is still found; with none showing, the holder itself.
    void attach(QWidget* widget, QStringList parts = {}) const;
    // Takes the key for a holder that owner builds later: until then, the first lookup of the key
    // runs build, which is to attach the holder. Forgotten when owner is destroyed.
    void attachWhenBuilt(QObject* owner, std::function<void()> build) const;
    // Lets go only when widget is the current holder, so a later attach elsewhere is kept.
    void detach(QWidget* widget) const;
    QWidget* widget() const;
    // What is highlighted: the showing parts, or the holder alone; empty when nothing holds the key.
    QList<QWidget*> targets() const;

private:
    QString m_name;
    QString m_label;
};

namespace TourAnchors {
// Every key of the seven holders, in table order: 31, of which GoalsTour.header has no stop.
const QList<const TourAnchor*>& all();
// By name ("PpTour.avatar") or by label ("tour_pp_avatar").
const TourAnchor* find(const QString& name);
// The widget holding the named key, or none.
QWidget* widget(const QString& name);
// The widgets the named key highlights (see TourAnchor::targets).
QList<QWidget*> targets(const QString& name);
// Attaches by name; an unknown name is ignored and reported false.
bool attach(const QString& name, QWidget* widget);
}  // namespace TourAnchors

struct MainTabsTour {
    static const TourAnchor& tabPerformanceProfile();
    static const TourAnchor& tabGoalSetting();
    static const TourAnchor& tabGameAnalysis();
};

struct PpTour {
    static const TourAnchor& avatar();
    static const TourAnchor& aiSummary();
    static const TourAnchor& strengths();
    static const TourAnchor& topPicks();
    static const TourAnchor& startCoachedSession();
};

struct GoalsTour {
    static const TourAnchor& suggestedTab();
    static const TourAnchor& comfortHeroes();
    static const TourAnchor& customTab();
    static const TourAnchor& customCarrySelector();
    static const TourAnchor& metaPicks();
    static const TourAnchor& areasToFocus();
    static const TourAnchor& launchGameButton();
    // Attached by the goal-setting screen, never highlighted.
    static const TourAnchor& header();
};

struct SessionTour {
    static const TourAnchor& summary();
    static const TourAnchor& matchCard();
    static const TourAnchor& viewFullMatch();
};

struct GaTour {
    static const TourAnchor& matchHistory();
};

struct PgaTour {
    static const TourAnchor& debriefTab();
    static const TourAnchor& matchSummary();
    static const TourAnchor& earlyGame();
    static const TourAnchor& scorecardTab();
};

struct SettingsTour {
    static const TourAnchor& voiceChange();
    static const TourAnchor& voiceFeedback();
    static const TourAnchor& voiceVolume();
    static const TourAnchor& roleHotkeys();
    static const TourAnchor& appUpdates();
    static const TourAnchor& troubleshooting();
    static const TourAnchor& deleteAccount();
};
