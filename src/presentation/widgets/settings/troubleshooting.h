#pragma once
// The troubleshooting group at the end of the settings screen: the diagnostics report, the
// performance monitor, the log file and the issue report.
#include "ui/theme/text_style.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "presentation/widgets/common/overlay_host.h"
class QLabel;
class QVBoxLayout;
class ResultLineController;
class SettingsLinkRow;
class SettingsProvider;

using RouteGo = std::function<void(const QString& location)>;

// Selectable plain text in a scaled style, for what the player may want to copy.
QLabel* selectableText(const QString& text, std::function<TextStyle(double)> style, QWidget* parent = nullptr);

class DiagnosticsWidget : public QWidget {
    Q_OBJECT
public:
    explicit DiagnosticsWidget(RouteGo go, QWidget* parent = nullptr);
    void tap();

private:
    RouteGo m_go;
};

class ExportLogsWidget : public QWidget {
    Q_OBJECT
public:
    explicit ExportLogsWidget(QWidget* parent = nullptr);
    ~ExportLogsWidget() override;
    void tap();
    OverlayRoute* dialogRoute() const { return m_dialog; }
    // The dialog's "Copy path".
    void copyPath();
    ResultLineController* resultLine() const { return m_result; }

private:
    ResultLineController* m_result;
    QPointer<OverlayRoute> m_dialog;
    QString m_shownPath;
};

class ReportIssueWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kRefusal = "You have sent 5 reports this hour. Try again later.";
    static constexpr const char* kConfirmTitle = "Send a report to the support team?";
    static constexpr const char* kConfirmBody =
        "This sends the coach's logs, its record of game data, the time, your app version and your system (Linux) to the "
        "support team, with keys and tokens removed. Nothing else is sent.";
    static constexpr const char* kConfirmLabel = "Send report";
    explicit ReportIssueWidget(SettingsProvider* provider, QWidget* parent = nullptr);
    ~ReportIssueWidget() override;
    // The row's tap: asks the player to confirm what is sent (over the window's overlay), then
    // sends; refused at once while rate-limited, ignored while sending or asking.
    void tap();
    bool isAsking() const { return m_asking; }
    const std::optional<QString>& outcome() const { return m_outcome; }
    bool outcomeIsError() const { return m_outcomeIsError; }
    ResultLineController* resultLine() const { return m_result; }
    bool showsSending() const;

private:
    void onSettingsChanged();
    void rebuild();
    void revealOutcome();
    QCoro::Task<void> askThenSend();
    bool m_asking = false;

    QPointer<SettingsProvider> m_provider;
    ResultLineController* m_result;
    std::optional<QString> m_outcome;
    bool m_outcomeIsError = false;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_content = nullptr;
};

// `performanceMonitorRow` is the performance monitor's own row, second in the group.
class TroubleShootingWidget : public QWidget {
    Q_OBJECT
public:
    TroubleShootingWidget(SettingsProvider* provider, RouteGo go, QWidget* performanceMonitorRow = nullptr, QWidget* parent = nullptr);
    DiagnosticsWidget* diagnosticsRow() const { return m_diagnostics; }
    ExportLogsWidget* exportRow() const { return m_export; }
    ReportIssueWidget* reportRow() const { return m_report; }

private:
    DiagnosticsWidget* m_diagnostics;
    ExportLogsWidget* m_export;
    ReportIssueWidget* m_report;
};
