#pragma once
// "/diagnostics": a report of what Vexarin sees on this PC, collected when the screen opens and on
// "Refresh", shown as the app's settings groups and copied as plain text into a support request.
#include "presentation/screens/diagnostics/diagnostics_report.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class ClockTimer;
class GoalSettingProvider;
class QLabel;
class QStackedWidget;
class QGraphicsOpacityEffect;

class DiagnosticsScreen : public QWidget {
    Q_OBJECT
public:
    struct Sources {
        std::function<DiagnosticsSession()> session;
        std::function<DiagnosticsGsi()> gsi;
        std::function<DiagnosticsEnvironment()> environment;
        std::function<QCoro::Task<DiagnosticsLookup>()> lookup;
    };
    static constexpr qint64 kCopiedNoticeMs = 2000;

    // Empty sources read the app's own state (`provider`, the storage, the API host).
    explicit DiagnosticsScreen(GoalSettingProvider* provider, std::function<void()> back = {}, Sources sources = {}, QWidget* parent = nullptr);
    ~DiagnosticsScreen() override;

    // Shows the loader, looks the API host up again and replaces the report.
    QCoro::Task<void> collectDiagnostics();
    void copyLogs();
    // How many reports were built: the first, each "Refresh", and each follow-up of a change.
    int collections() const { return m_collections; }

    bool loading() const { return m_loading; }
    bool copied() const { return m_copied; }
    const QString& report() const { return m_report; }
    QWidget* copyButton() const { return m_copyButton; }
    QWidget* reportView() const { return m_reportView; }

private:
    QCoro::Task<void> collect(bool showLoader, bool lookupAgain);
    // The coach, the player or the network changed: the report follows in the next turn of the
    // loop (a burst of changes gives one report), without the loader, and looks the host up
    // again only when the network changed.
    void followChange(bool networkChanged);
    void refreshView();

    QPointer<GoalSettingProvider> m_provider;
    Sources m_sources;
    QString m_report;
    bool m_loading = true;
    bool m_copied = false;
    int m_generation = 0;
    int m_collections = 0;
    std::optional<DiagnosticsLookup> m_lastLookup;
    int m_lookupsInFlight = 0;
    bool m_followQueued = false;
    bool m_followNetwork = false;
    std::unique_ptr<ClockTimer> m_copyTimer;
    QWidget* m_copyButton = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_reportView = nullptr;
    QString m_shownReport;
    QWidget* m_notice = nullptr;
    QGraphicsOpacityEffect* m_noticeFade = nullptr;
};
