#pragma once
// "/diagnostics": a report of what Vexarin sees on this PC, collected when the screen opens and on
// "Refresh", shown as the app's settings groups and copied as plain text into a support request.
#include "presentation/screens/diagnostics/diagnostics_report.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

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

    QCoro::Task<void> collectDiagnostics();
    void copyLogs();

    bool loading() const { return m_loading; }
    bool copied() const { return m_copied; }
    const QString& report() const { return m_report; }
    QWidget* copyButton() const { return m_copyButton; }
    QWidget* reportView() const { return m_reportView; }

private:
    void refreshView();

    QPointer<GoalSettingProvider> m_provider;
    Sources m_sources;
    QString m_report;
    bool m_loading = true;
    bool m_copied = false;
    int m_generation = 0;
    std::unique_ptr<ClockTimer> m_copyTimer;
    QWidget* m_copyButton = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_reportView = nullptr;
    QString m_shownReport;
    QWidget* m_notice = nullptr;
    QGraphicsOpacityEffect* m_noticeFade = nullptr;
};
