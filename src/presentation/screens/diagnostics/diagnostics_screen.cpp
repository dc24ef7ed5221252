/*
 * Shows the diagnostics report as a page and keeps it current. A collection awaits the host
 * lookup, reads the other three sources, builds the report text and calls refreshView, which
 * parses that text into titled groups of rows. Refresh, provider changes and network changes all
 * lead to collect, where a generation number lets the newest run win. Copying uses the report text
 * itself, not the rows. The loading, copied and report members are shared state: code changes them
 * first and then calls refreshView to show them.
 */
#include "presentation/screens/diagnostics/diagnostics_screen.h"

#include "core/network/network_info.h"
#include "core/services/storage/storage_service.h"
#include "core/utils/clock.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/widgets/common/page_kit.h"
#include "presentation/screens/performance_monitor/performance_monitor_screen.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/text_clipboard.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/page_headers.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/settings/troubleshooting.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {
using argb::c;


// The report's own words, laid out in the app's type instead of as a text dump: each section a
// settings group of label and value rows; a value's check mark or cross becomes its colour.
struct ReportLine {
    QString label, value;  // a row; a note has no label
};
struct ReportSection {
    QString title;
    QList<ReportLine> lines;
};

// Removes the known marks and writes the colour of a found one to the out parameter, leaving the
// caller's colour alone when there is none: "❌ No (timeout)" becomes "No (timeout)" in the error
// colour. A mark is found anywhere in the text, not just at its start.
QString withoutMark(QString text, unsigned* colour) {
    static const QList<std::pair<QString, unsigned>> marks{{QStringLiteral("\u2705 "), AppPalette::good},
                                                           {QStringLiteral("\u274C "), AppPalette::error},
                                                           {QStringLiteral("\u2139\uFE0F "), AppPalette::primary}};
    text = text.trimmed();
    for (const auto& [mark, c] : marks) {
        const qsizetype at = text.indexOf(mark);
        if (at < 0) continue;
        if (colour) *colour = c;
        text.remove(at, mark.size());
    }
    return text;
}

// Reads back the layout buildDiagnosticsReport writes, so the two have to change together. For
// example "📁 BINARY:" opens a section called BINARY, "Size: 5.50 MB" becomes a row labelled Size,
// and an indented hint becomes a note.
QList<ReportSection> reportSections(const QString& report) {
    QList<ReportSection> out;
    for (QString line : report.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QChar(0x2550)) || trimmed == QLatin1String("VEXARIN DIAGNOSTICS")) continue;
        // A heading: an emoji, the name in capitals and a colon.
        const qsizetype space = trimmed.indexOf(QLatin1Char(' '));
        const QString rest = space > 0 ? trimmed.mid(space + 1) : QString();
        // The capitals test keeps "❌ Backend not ready:" a note. The test of the first character
        // is needed for an empty Steam ID: its line trims to "Steam ID:", which passes the
        // capitals test after the space but starts with a letter.
        if (trimmed.endsWith(QLatin1Char(':')) && !rest.isEmpty() && rest == rest.toUpper() && !line.startsWith(QLatin1Char(' ')) &&
            !trimmed.front().isLetterOrNumber()) {
            out.append(ReportSection{rest.chopped(1), {}});
            continue;
        }
        // Lines before the first heading get an untitled section, which also makes out.last()
        // valid below.
        if (out.isEmpty()) out.append(ReportSection{QString(), {}});
        const qsizetype colon = trimmed.indexOf(QStringLiteral(": "));
        // Splits at the first colon followed by a space, so the colons inside a URL do not count.
        // The indent is looked for in the untrimmed line, because trimming has removed it from the
        // other.
        if (colon > 0 && !line.startsWith(QLatin1Char(' ')) && !trimmed.front().isDigit())
            out.last().lines.append(ReportLine{trimmed.left(colon), trimmed.mid(colon + 2)});
        else
            out.last().lines.append(ReportLine{QString(), trimmed});
    }
    return out;
}

QWidget* reportRow(const ReportLine& line) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("diagnostics-row"));
    auto* h = new QHBoxLayout(row);
    watchUiScale(row, [h](const UiMetrics& m) {
        h->setContentsMargins(qRound(m.px(16)), qRound(m.px(8)), qRound(m.px(16)), qRound(m.px(8)));
        h->setSpacing(qRound(m.px(16)));
    });
    // The fallback colour, muted for a note and normal for a value; withoutMark replaces it if the
    // text carries a mark.
    unsigned colour = line.label.isEmpty() ? AppPalette::muted : AppPalette::text;
    const QString value = withoutMark(line.value, &colour);
    if (!line.label.isEmpty()) {
        auto* label = new KitText(line.label, KitText::scaled([](double s) { return AppTheme::caption11(s).withColor(c(AppPalette::dim)); }), {}, row);
        label->setObjectName(QStringLiteral("diagnostics-row-label"));
        watchUiScale(label, [label](const UiMetrics& m) { label->setFixedWidth(qRound(m.px(180))); });
        h->addWidget(label, 0, Qt::AlignTop);
    }
    auto* text = new KitText(value, KitText::scaled([colour](double s) { return AppTheme::body13(s).withColor(c(colour)); }), {}, row);
    text->setObjectName(QStringLiteral("diagnostics-row-value"));
    h->addWidget(text, 1);
    return row;
}
} // namespace

DiagnosticsScreen::DiagnosticsScreen(GoalSettingProvider* provider, std::function<void()> back, Sources sources, QWidget* parent)
    : QWidget(parent), m_provider(provider), m_sources(std::move(sources)) {
    setObjectName(QStringLiteral("DiagnosticsScreen"));
    // Only the sources the caller left empty are filled in, so one can be replaced on its own.
    // This default reads m_provider at each collection, not here.
    if (!m_sources.session) m_sources.session = [this] { return DiagnosticsSession::of(m_provider); };
    if (!m_sources.gsi) m_sources.gsi = [] { return DiagnosticsGsi::of(StorageService::instance()); };
    if (!m_sources.environment) m_sources.environment = [] { return DiagnosticsEnvironment::current(); };
    if (!m_sources.lookup) m_sources.lookup = [] { return lookupApiHost(diagnosticsApiHostName()); };

    QVBoxLayout* outer = pageBackgroundColumn(this);
    QWidget* background = outer->parentWidget();

    auto* bar = new QWidget(background);
    bar->setObjectName(QStringLiteral("diagnostics-app-bar"));
    auto* barRow = new QHBoxLayout(bar);
    watchUiScale(bar, [barRow](const UiMetrics& m) { barRow->setContentsMargins(m.pxMargins(16, 8)); });
    if (back) barRow->addWidget(new CutBackButton(back, bar), 0, Qt::AlignVCenter);
    barRow->addStretch(1);
    // The performance monitor's bar buttons: the same transparent icon buttons.
    auto* copy = new PerfActionButton(QStringLiteral("perf-copy"), QStringLiteral("Copy to clipboard"), [this] { copyLogs(); }, bar);
    copy->setObjectName(QStringLiteral("diagnostics-copy"));
    m_copyButton = copy;
    auto* refresh = new PerfActionButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), [this] { collectDiagnostics(); }, bar);
    refresh->setObjectName(QStringLiteral("diagnostics-refresh"));
    barRow->addWidget(copy);
    barRow->addWidget(refresh);
    outer->addWidget(bar);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    HeaderBandConfig header;
    header.eyebrow = QStringLiteral("Troubleshooting");
    header.title = QStringLiteral("Diagnostics");
    header.subtitle = QStringLiteral("What Vexarin sees on this PC. Copy it into a support request.");
    header.revealId = QStringLiteral("diagnostics.header");
    auto* band = new HeaderBand(header, content);
    band->setObjectName(QStringLiteral("diagnostics.header"));
    col->addWidget(band);

    m_notice = new QWidget(content);
    m_notice->setObjectName(QStringLiteral("diagnostics-copied-notice"));
    auto* noticeCol = new QVBoxLayout(m_notice);
    noticeCol->setContentsMargins(0, 0, 0, 0);
    auto* noticeText = new KitText(QStringLiteral("Copied to the clipboard."), KitText::scaled([](double s) {
        return AppTheme::body13(s).withColor(c(AppPalette::primary));
    }));
    noticeCol->addWidget(noticeText, 0, Qt::AlignVCenter);
    // The notice is faded rather than hidden: it keeps its fixed height in the layout, so the
    // report below does not jump when it comes and goes.
    m_noticeFade = new QGraphicsOpacityEffect(m_notice);
    m_noticeFade->setOpacity(0.0);
    m_notice->setGraphicsEffect(m_noticeFade);
    watchUiScale(m_notice, [this](const UiMetrics& m) { m_notice->setFixedHeight(qCeil(m.logical(28))); });
    col->addWidget(m_notice);

    // The order of the two pages matters: refreshView picks index 0 for the loader and 1 for the
    // report.
    m_body = new QStackedWidget(content);
    auto* loaderBox = new QWidget;
    auto* loaderCol = new QVBoxLayout(loaderBox);
    loaderCol->setContentsMargins(0, 0, 0, 0);
    loaderCol->addWidget(scaledGap(loaderBox, [](const UiMetrics& m) { return m.logical(48); }));
    auto* loader = new MarkLoader(QStringLiteral("Collecting diagnostics"), 40, loaderBox);
    loader->setObjectName(QStringLiteral("diagnostics-loader"));
    loaderCol->addWidget(loader, 0, Qt::AlignHCenter);
    loaderCol->addStretch(1);
    m_body->addWidget(loaderBox);

    m_reportView = new QWidget;
    m_reportView->setObjectName(QStringLiteral("diagnostics-report"));
    auto* reportCol = new QVBoxLayout(m_reportView);
    reportCol->setContentsMargins(0, 0, 0, 0);
    watchUiScale(m_reportView, [reportCol](const UiMetrics& m) { reportCol->setSpacing(qRound(m.px(24))); });
    m_body->addWidget(m_reportView);
    col->addWidget(m_body);
    col->addStretch(1);

    auto* column = new CentredScrollColumn(content, CentredScrollColumn::Config{960, 0, std::nullopt, QStringLiteral("diagnostics-column")}, background);
    for (QScrollArea* area : column->findChildren<QScrollArea*>()) area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(column, 1);

    m_copyTimer = Clock::instance().createTimer(this);
    m_copyTimer->setSingleShot(true);
    connect(m_copyTimer.get(), &ClockTimer::timeout, this, [this] {
        m_copied = false;
        refreshView();
    });
    // Has to follow the widgets above, since refreshView uses the copy button, the stack and the
    // fade effect without testing them.
    refreshView();
    // A provider change can reuse the last lookup; a reachability change asks again, because it
    // can alter the answer.
    if (m_provider) connect(m_provider, &GoalSettingProvider::changed, this, [this] { followChange(false); });
    ReachabilityWatch::instance().followPlatform();
    connect(&ReachabilityWatch::instance(), &ReachabilityWatch::changed, this, [this] { followChange(true); });
    // The returned task can be dropped: a QCoro task starts at once and runs on without its
    // handle.
    collectDiagnostics();
}

DiagnosticsScreen::~DiagnosticsScreen() {
    if (m_copyTimer) m_copyTimer->stop();
}

QCoro::Task<void> DiagnosticsScreen::collectDiagnostics() { return collect(true, true); }

// A run takes a new generation number and compares it after the wait. With two quick presses of
// Refresh, runs 1 and 2 both wait; run 1 then finds the number at 2 and leaves without building,
// and run 2 builds the report and takes the loader down.
QCoro::Task<void> DiagnosticsScreen::collect(bool showLoader, bool lookupAgain) {
    const int generation = ++m_generation;
    if (showLoader) {
        m_loading = true;
        refreshView();
    }
    // The screen can be destroyed during the lookup, so no member may be touched after the await
    // until this pointer has been tested.
    QPointer<DiagnosticsScreen> self(this);
    if (lookupAgain || !m_lastLookup) {
        // The copy lives in the coroutine's frame and outlasts the screen, so a source that is
        // itself a coroutine lambda keeps its captures while it waits.
        auto lookupFn = m_sources.lookup;
        ++m_lookupsInFlight;
        DiagnosticsLookup lookup = co_await lookupFn();
        if (!self) co_return;
        --m_lookupsInFlight;
        // Kept even when a newer collection wins: it is the latest answer.
        m_lastLookup = lookup;
    }
    // A newer collection (another "Refresh") wins.
    if (generation != m_generation) co_return;
    // The state is read when the report is built, after the lookup, so the lines beside each
    // other describe one moment.
    const DiagnosticsSession session = m_sources.session();
    const DiagnosticsGsi gsi = m_sources.gsi();
    const DiagnosticsEnvironment env = m_sources.environment();
    // m_lastLookup holds a value here: it was either stored above or already there, which is the
    // condition for skipping the lookup.
    m_report = buildDiagnosticsReport(session, gsi, env, *m_lastLookup);
    ++m_collections;
    m_loading = false;
    refreshView();
}

// Gathers a burst of signals into one queued call. The network flag is kept until a collection
// takes it, so a network change followed by a provider change still leads to a new lookup.
void DiagnosticsScreen::followChange(bool networkChanged) {
    m_followNetwork = m_followNetwork || networkChanged;
    if (m_followQueued) return;
    m_followQueued = true;
    QPointer<DiagnosticsScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->m_followQueued = false;
            // A collection waiting on its lookup reads the state when it ends; only a network
            // change needs a lookup of its own.
            if (self->m_lookupsInFlight > 0 && !self->m_followNetwork) return;
            const bool lookupAgain = self->m_followNetwork;
            self->m_followNetwork = false;
            // Passing m_loading on keeps the loader up if it is showing; otherwise the old report
            // stays visible until the new one replaces it.
            self->collect(self->m_loading, lookupAgain);
        },
        Qt::QueuedConnection);
}

void DiagnosticsScreen::copyLogs() {
    if (m_loading) return;
    TextClipboard::setText(m_report);
    m_copyTimer->stop();
    // Read before the flag is set: a second press while the notice shows must not start the fade
    // from 0 again, which would flicker.
    const bool wasShowing = m_copied;
    m_copied = true;
    m_copyTimer->start(kCopiedNoticeMs);
    refreshView();
    if (!wasShowing) {
        auto* fade = new QVariantAnimation(this);
        fade->setDuration(220);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            // If the timer ends the notice during the fade, later steps must not bring it back.
            if (m_copied) m_noticeFade->setOpacity(v.toDouble());
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void DiagnosticsScreen::refreshView() {
    m_copyButton->setEnabled(!m_loading);
    m_body->setCurrentIndex(m_loading ? 0 : 1);
    // Unchanged text keeps its rows, so a collection that finds nothing new rebuilds nothing.
    if (!m_loading && m_shownReport != m_report) {
        m_shownReport = m_report;
        auto* col = static_cast<QVBoxLayout*>(m_reportView->layout());
        // takeAt hands over the item, but its widget stays a child of the view. Hiding takes the
        // widget off the screen now, while deleteLater waits for the event loop; the item itself
        // has to be deleted by hand.
        while (QLayoutItem* item = col->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        for (const ReportSection& section : reportSections(m_report)) {
            QList<QWidget*> rows;
            for (const ReportLine& line : section.lines) rows << reportRow(line);
            auto* group = new SettingsGroup(section.title.isEmpty() ? std::nullopt : std::optional<QString>(section.title), rows, m_reportView);
            group->setObjectName(QStringLiteral("diagnostics-section"));
            col->addWidget(group);
        }
    }
    // While the notice is up the fade animation sets the opacity, so it is reset only once the
    // flag is off.
    if (!m_copied) m_noticeFade->setOpacity(0.0);
}
