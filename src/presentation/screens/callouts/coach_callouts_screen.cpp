#include "presentation/screens/callouts/coach_callouts_screen.h"

#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/callouts/builtin/builtin_callouts_tab.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/motion/select_sweep.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QPainter>
#include <QScrollArea>

CoachCalloutsScreen::CoachCalloutsScreen(CoachCalloutsProvider* provider, QWidget* parent) : QWidget(parent), m_provider(provider) {
    setObjectName(QStringLiteral("CoachCalloutsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_scroll);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(page);
    col->setSpacing(0);
    watchUiScale(page, [col](const UiMetrics& m) {
        col->setContentsMargins(qRound(m.px(48)), qRound(m.px(40)), qRound(m.px(48)), qRound(m.px(96)));
    });
    col->addWidget(new SettingsHeader({QStringLiteral("SETTINGS"), QStringLiteral("Coach callouts"),
                                       QStringLiteral("Customise when the coach speaks. Adjust built-in callout timings or create your own "
                                                      "reminders. Changes apply from your next match and use your selected voice and volume."),
                                       QStringLiteral("settings.callouts.header")},
                                      page));
    col->addSpacing(24);
    m_barHolder = new QWidget(page);
    auto* barLayout = new QVBoxLayout(m_barHolder);
    barLayout->setContentsMargins(0, 0, 0, 0);
    col->addWidget(m_barHolder);
    col->addSpacing(24);
    m_builtin = new BuiltinCalloutsTab(provider, page);
    col->addWidget(m_builtin);
    col->addStretch(1);
    m_scroll->setWidget(page);

    rebuildTabBar();
    // The counts of the other tabs follow the loaded rules.
    if (m_provider) connect(m_provider, &CoachCalloutsProvider::changed, this, &CoachCalloutsScreen::rebuildTabBar);
    QPointer<CoachCalloutsProvider> p = m_provider;
    afterNextFrame(this, [p] {
        if (p) p->loadRules();
    });
}

void CoachCalloutsScreen::rebuildTabBar() {
    int prompts = 0, rules = 0;
    if (m_provider && m_provider->state()) {
        prompts = int(m_provider->state()->customPrompts.size());
        rules = int(m_provider->state()->conditionalPrompts.size());
    }
    auto label = [](const QString& name, int count) { return count < 1 ? name : name + QStringLiteral(" \u00B7 ") + QString::number(count); };
    if (!m_tabRelay) m_tabRelay = new SweepRelay(this);
    QList<CalloutSegment> tabs{{QStringLiteral("callouts-tab-0"), QStringLiteral("Built-in callouts"), QStringLiteral("record_voice_over_outlined")},
                               {QStringLiteral("callouts-tab-1"), label(QStringLiteral("Timed prompts"), prompts), QStringLiteral("alarm_add_outlined")},
                               {QStringLiteral("callouts-tab-2"), label(QStringLiteral("Conditional rules"), rules), QStringLiteral("rule_outlined")}};
    if (m_bar) {
        m_bar->hide();
        m_bar->deleteLater();
    }
    // Only the built-in tab exists so far: choosing another tab does nothing.
    m_bar = new CalloutSegmentBar(tabs, 0, m_tabRelay, [](int) {}, m_barHolder);
    m_barHolder->layout()->addWidget(m_bar);
}

void CoachCalloutsScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::c(AppPalette::scaffold));
}
