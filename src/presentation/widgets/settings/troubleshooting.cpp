/*
 * Puts the support tools into one settings group: a link to the diagnostics page, a dialog with
 * the log file's path, and a report that is uploaded once the player confirms. The report row
 * works in a loop: a tap leads through the confirmation to the provider, and the provider's
 * changed signal comes back to update the stored outcome and rebuild the row. Short notices go
 * through a ResultLineController, while the outcome of an upload is kept in the row and takes the
 * place of that line. Dialogs and uploads can outlast a row, so its pointers are guarded and
 * checked again after each wait.
 */
#include "presentation/widgets/settings/troubleshooting.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/bare_layouts.h"

#include "core/services/logging/vexarin_logger.h"
#include "core/services/telemetry/analytics_service.h"
#include "presentation/providers/settings_provider.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/rebuilt_in_place.h"
#include "presentation/widgets/common/text_clipboard.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
using argb::c;

constexpr auto bareColumn = [](QWidget* owner) { return bare_layouts::vbox(owner); };

// Only the WindowText role changes, the one QLabel paints plain text with; the rest of the palette
// is kept.
void styleLabel(QLabel* label, const TextStyle& style) {
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.color);
    label->setPalette(pal);
}

} // namespace

namespace {
// Asks for the width of its widest line, so a row that places it by its size hint gives it room and
// it wraps only where the row is narrower than the text.
class WideWrappingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Measures each line of the text separately and never goes below QLabel's own hint. With no
    // margin and lines of 120 and 300 pixels, the width is at least 302; the 2 extra pixels keep
    // the widest line from wrapping at its exact width.
    QSize sizeHint() const override {
        QSize s = QLabel::sizeHint();
        if (textFormat() != Qt::PlainText) return s;
        int widest = 0;
        for (const QString& line : text().split(QLatin1Char('\n'))) widest = qMax(widest, fontMetrics().horizontalAdvance(line));
        s.setWidth(qMax(s.width(), widest + 2 * margin() + 2));
        return s;
    }
};
} // namespace

QLabel* selectableText(const QString& text, std::function<TextStyle(double)> style, QWidget* parent) {
    auto* label = new WideWrappingLabel(parent);
    // Plain text keeps characters such as "<" literal instead of letting QLabel detect markup, and
    // it is also the condition for the widened size hint.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    watchUiScale(label, [label, style](const UiMetrics& m) { styleLabel(label, style(m.textScale())); });
    return label;
}

// ---------------------------------------------------------------- diagnostics row

DiagnosticsWidget::DiagnosticsWidget(RouteGo go, QWidget* parent) : QWidget(parent), m_go(std::move(go)) {
    setObjectName(QStringLiteral("diagnostics-row"));
    bareColumn(this)->addWidget(new SettingsLinkRow(SettingsLinkRowConfig{
        QStringLiteral("bug-report-outlined"), QStringLiteral("System diagnostics"),
        QStringLiteral("System status and troubleshooting information."), [this] { tap(); }, nullptr, nullptr}));
}

// With an empty m_go a tap only logs the event.
void DiagnosticsWidget::tap() {
    AnalyticsService::instance().logEvent(QStringLiteral("diagnostics_opened"));
    // Through the router, so the navigation history brings "back" to the settings screen.
    if (m_go) m_go(QStringLiteral("/diagnostics"));
}

// ---------------------------------------------------------------- export row

ExportLogsWidget::ExportLogsWidget(QWidget* parent) : QWidget(parent), m_result(new ResultLineController(this)) {
    setObjectName(QStringLiteral("export-logs-row"));
    auto* link = new SettingsLinkRow(SettingsLinkRowConfig{
        QStringLiteral("description-outlined"), QStringLiteral("Export logs"), QStringLiteral("Find the log file to share with support."),
        [this] { tap(); }, nullptr, new ResultLine(m_result)});
    link->setObjectName(QStringLiteral("export-logs-open"));
    bareColumn(this)->addWidget(link);
}

ExportLogsWidget::~ExportLogsWidget() {
    // The pending clear goes before the controller does.
    m_result->dispose();
    // The dialog is shown by the overlay host, outside this row, and its buttons capture the row,
    // so it is closed along with it.
    if (m_dialog) m_dialog->close();
}

void ExportLogsWidget::tap() {
    AnalyticsService::instance().logEvent(QStringLiteral("logs_exported"));
    VexarinLogger::instance().init();
    const std::optional<QString> path = VexarinLogger::instance().logFilePath();
    // Without a path, or without an overlay host to show it on, the tap ends here with no dialog.
    if (!path || path->isEmpty()) return;
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    // A second tap replaces the open dialog, so m_dialog refers to the latest one.
    if (m_dialog) m_dialog->close();
    // Kept so that copyPath copies exactly the path the dialog displays, without asking the logger
    // again.
    m_shownPath = *path;
    auto* pathText = selectableText(*path, [](double s) { return AppTheme::body13(s).withColor(c(SettingsColors::bright)); });
    pathText->setObjectName(QStringLiteral("log-location-path"));
    auto* close = CustomButton::text(QStringLiteral("Close"), [this] {
        if (m_dialog) m_dialog->close();
    });
    close->setObjectName(QStringLiteral("log-location-close"));
    auto* copy = CustomButton::filled([this] { copyPath(); }, QStringLiteral("Copy path"), false, ButtonSize::small);
    copy->setObjectName(QStringLiteral("log-location-copy"));
    SettingsDialogConfig dc;
    dc.eyebrow = QStringLiteral("LOGS");
    dc.title = QStringLiteral("Log file location");
    dc.content = pathText;
    dc.actions = {close, copy};
    DialogOptions opts;
    opts.barrierDismissible = true;
    m_dialog = host->showDialog(new SettingsDialog(dc), opts);
}

// The dialog is closed before the notice is shown, because "Path copied" appears on the row's own
// result line and not in the dialog.
void ExportLogsWidget::copyPath() {
    if (m_shownPath.isEmpty()) return;
    TextClipboard::setText(m_shownPath);
    if (m_dialog) m_dialog->close();
    m_result->show(QStringLiteral("Path copied"));
}

// ---------------------------------------------------------------- report row

ReportIssueWidget::ReportIssueWidget(SettingsProvider* provider, QWidget* parent)
    : QWidget(parent), m_provider(provider), m_result(new ResultLineController(this)) {
    setObjectName(QStringLiteral("report-issue-row"));
    m_column = bareColumn(this);
    if (m_provider) connect(m_provider, &SettingsProvider::changed, this, &ReportIssueWidget::onSettingsChanged);
    rebuild();
}

ReportIssueWidget::~ReportIssueWidget() { m_result->dispose(); }

bool ReportIssueWidget::showsSending() const { return m_provider && m_provider->isUploading(); }

void ReportIssueWidget::tap() {
    if (!m_provider || m_provider->isUploading() || m_asking) return;
    // An earlier outcome has to go before the refusal is shown: while m_outcome is set, rebuild
    // puts the outcome label where the ResultLine would be, and the refusal would have no line to
    // appear on.
    if (m_provider->isUploadRateLimited()) {
        m_outcome.reset();
        m_outcomeIsError = false;
        rebuild();
        m_result->show(QString::fromLatin1(kRefusal), true);
        return;
    }
    askThenSend();
}

// The player sees what leaves the machine before anything is sent.
QCoro::Task<void> ReportIssueWidget::askThenSend() {
    // Set before the coroutine first suspends, so another tap while the dialog is open is ignored
    // by the check in tap.
    m_asking = true;
    QPointer<ReportIssueWidget> self(this);
    SettingsConfirmOptions options;
    options.confirmLabel = QString::fromLatin1(kConfirmLabel);
    const bool send = co_await showSettingsConfirm(this, QString::fromLatin1(kConfirmTitle), QString::fromUtf8(kConfirmBody), options);
    // The row may be destroyed while the dialog is open. No member may be touched after the wait
    // until this check has passed.
    if (!self) co_return;
    m_asking = false;
    // The provider may have gone or begun another upload during the wait, so the conditions from
    // tap are tested again. m_asking is already released, so a declined dialog leaves the row
    // ready for the next tap.
    if (!send || !m_provider || m_provider->isUploading()) co_return;
    // Clearing the old answer also matters for onSettingsChanged: if this attempt fails with the
    // same text as the last one, it still differs from the empty outcome and is scrolled into
    // view.
    m_outcome.reset();
    m_outcomeIsError = false;
    rebuild();
    // The answer is not awaited here; it arrives through the provider's changed signal.
    m_provider->uploadDiagnostics();
}

// Runs on any change the provider signals, not only on the end of an upload. A ticket id wins over
// an error, and when neither is present, or an upload is running, the stored outcome stays as it
// is.
void ReportIssueWidget::onSettingsChanged() {
    const std::optional<QString> before = m_outcome;
    if (m_provider && !m_provider->isUploading()) {
        if (m_provider->lastTicketId()) {
            m_outcome = QStringLiteral("Logs sent. Reference ") + *m_provider->lastTicketId();
            m_outcomeIsError = false;
        } else if (m_provider->uploadError()) {
            m_outcome = *m_provider->uploadError();
            m_outcomeIsError = true;
        }
    }
    rebuild();
    // Only a new text scrolls the page; without the comparison an unrelated settings change would
    // pull the player back to an old answer.
    if (m_outcome && m_outcome != before) revealOutcome();
}

// The player sent the report from this row and waits for its answer here: the answer is brought
// into view once it is laid out, however far the page moved meanwhile.
void ReportIssueWidget::revealOutcome() {
    afterNextFrame(this, [self = QPointer<ReportIssueWidget>(this)] {
        if (!self || !self->m_content) return;
        // Looked up by name at this point, because another rebuild may have replaced the label
        // since the callback was queued.
        auto* outcome = self->m_content->findChild<QWidget*>(QStringLiteral("report-issue-outcome"));
        if (!outcome || !outcome->isVisible()) return;
        // Climbs to the nearest enclosing scroll area and stops there; without one nothing
        // scrolls.
        for (QWidget* p = self->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(p)) {
                area->ensureWidgetVisible(outcome, 0, qRound(UiMetrics::of(self).px(24)));
                return;
            }
    });
}

// Builds the whole row anew from the current state instead of altering it. While sending, onTap
// stays empty and the trailing text takes its place, so the row offers no tap until the upload is
// over.
void ReportIssueWidget::rebuild() {
    // Null on the first call, which comes from the constructor.
    QWidget* old = m_content;
    m_content = new QWidget(this);
    auto* col = bareColumn(m_content);
    QWidget* trailing = nullptr;
    std::function<void()> onTap;
    if (showsSending()) {
        auto* sending = new KitText(QStringLiteral("Sending…"), KitText::scaled([](double s) {
            return AppTheme::body13(s).withColor(c(SettingsColors::accent));
        }));
        sending->setObjectName(QStringLiteral("report-issue-sending"));
        trailing = sending;
    } else {
        onTap = [this] { tap(); };
    }
    QWidget* below = nullptr;
    if (m_outcome) {
        // Copied into a local so that the style function, which is kept for later scale changes,
        // holds the value and not a pointer to this row.
        const bool error = m_outcomeIsError;
        auto* outcome = selectableText(*m_outcome, [error](double s) {
            return error ? AppTheme::caption11(s).withColor(c(SettingsColors::error)) : AppTheme::caption11(s);
        });
        outcome->setObjectName(QStringLiteral("report-issue-outcome"));
        below = outcome;
    } else {
        below = new ResultLine(m_result);
    }
    auto* link = new SettingsLinkRow(SettingsLinkRowConfig{QStringLiteral("flag-outlined"), QStringLiteral("Report an issue"),
                                                           QStringLiteral("Send your logs to the support team."), onTap, trailing, below});
    link->setObjectName(QStringLiteral("report-issue-open"));
    col->addWidget(link);
    // The row keeps the keyboard across the rebuild (the confirmation dialog gives focus back to
    // it just before the upload starts and rebuilds it).
    rebuilt_in_place::swap(m_column, old, m_content);
}

// ---------------------------------------------------------------- the group

TroubleShootingWidget::TroubleShootingWidget(SettingsProvider* provider, RouteGo go, QWidget* performanceMonitorRow, QWidget* parent)
    : QWidget(parent), m_diagnostics(new DiagnosticsWidget(go)), m_export(new ExportLogsWidget), m_report(new ReportIssueWidget(provider)) {
    setObjectName(QStringLiteral("troubleshooting-group"));
    SettingsTour::troubleshooting().attach(m_report);
    // The order of this list is the order on screen. A null performance monitor row is left out,
    // which gives three rows instead of four.
    QList<QWidget*> rows{m_diagnostics};
    if (performanceMonitorRow) rows << performanceMonitorRow;
    rows << m_export << m_report;
    bareColumn(this)->addWidget(new SettingsGroup(QStringLiteral("TROUBLESHOOTING"), rows));
}
