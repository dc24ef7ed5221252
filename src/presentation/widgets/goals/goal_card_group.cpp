/*
 * Keeps one card per config and arranges the cards in a row on desktop layouts or a column
 * otherwise. setCards reuses cards by position and adds or drops them at the end. Scale, style and
 * size changes all lead to relayout, which compares the wanted arrangement with the last one and
 * does nothing when they match.
 */
#include "presentation/widgets/goals/goal_card_group.h"

#include "presentation/providers/goal_setting_provider.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QEvent>

GoalCardGroup::GoalCardGroup(Sizing sizing, GoalLogFn log, GoalSettingProvider* goals, QWidget* parent)
    : QWidget(parent), m_sizing(sizing), m_log(std::move(log)), m_goals(goals) {
    setObjectName(QStringLiteral("goal-card-group"));
    m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    watchUiScale(this, [this](const UiMetrics& m) {
        m_layout->setSpacing(qRound(m.logical(16)));
        relayout();
    });
}

void GoalCardGroup::setCards(const QList<GoalSettingCardConfig>& configs) {
    // The same number of cards keeps the row as laid out: each card takes its own new config.
    const bool sameCards = configs.size() == m_cards.size();
    // Surplus cards go from the end, so the earlier ones keep their place. Hiding takes effect at
    // once, while deleteLater waits for the event loop.
    while (m_cards.size() > configs.size()) {
        GoalSettingCard* card = m_cards.takeLast();
        card->hide();
        card->deleteLater();
    }
    for (int i = 0; i < configs.size(); ++i) {
        if (i < m_cards.size()) {
            m_cards[i]->setConfig(configs[i]);
            continue;
        }
        auto* card = new GoalSettingCard(configs[i], m_log, m_goals, this);
        QSizePolicy sp = card->sizePolicy();
        // Ignoring the width hint lets the equal stretch factors set the widths, so a card with
        // longer text does not take more of the row.
        sp.setHorizontalPolicy(QSizePolicy::Ignored);
        card->setSizePolicy(sp);
        m_cards << card;
    }
    if (sameCards) return;
    // Direction and fixed width may be unchanged although the cards differ, so the early return in
    // relayout has to be switched off.
    m_laidOut = false;
    relayout();
}

void GoalCardGroup::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

void GoalCardGroup::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::StyleChange) relayout();
}

void GoalCardGroup::relayout() {
    const bool row = ResponsiveUtil::instance().isDesktop(this);
    const bool single = m_sizing == Sizing::singleFortyPercent && row && m_cards.size() == 1;
    // A lone card in a window 1500 pixels wide gets 600; -1 means no fixed width.
    const int fixed = single ? qRound(window()->width() * 0.4) : -1;
    // relayout runs on every resize and its own updateGeometry can lead to another, so an
    // unchanged arrangement must stop here.
    if (m_laidOut && row == m_row && fixed == m_fixedWidth) return;
    m_laidOut = true;
    m_row = row;
    m_fixedWidth = fixed;
    while (m_layout->count() > 0) delete m_layout->takeAt(0);
    m_layout->setDirection(row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (GoalSettingCard* card : m_cards) {
        if (fixed > 0) card->setFixedWidth(fixed);
        else {
            card->setMinimumWidth(0);
            card->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        m_layout->addWidget(card, row ? 1 : 0, row ? Qt::AlignTop : Qt::Alignment());
        card->show();
    }
    if (fixed > 0) m_layout->addStretch(1);
    updateGeometry();
}
