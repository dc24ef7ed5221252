/*
 * Places two widgets side by side or stacked according to the room they have, and keeps named slot
 * widgets alive while the views that borrow them come and go. PgaSplitRow measures itself on each
 * resize with the zoom divided out, and apply sets direction, stretch, gap and size policies
 * together, for a mode switch as well as for a scale change. PgaSectionKeys works in a cycle: wrap
 * fills a slot for the view being built, and release has to take it back before that view deletes
 * its children, or the slot dies with them.
 */
#include "presentation/widgets/pga/debrief/pga_debrief_layout.h"

#include "ui/theme/ui_scale.h"

#include <QResizeEvent>
#include <QVBoxLayout>

PgaSplitRow::PgaSplitRow(QWidget* first, QWidget* second, Config config, QWidget* parent)
    : QWidget(parent), m_first(first), m_second(second), m_config(config) {
    setObjectName(QStringLiteral("pga-split-row"));
    m_layout = new QBoxLayout(QBoxLayout::TopToBottom, this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    const Qt::Alignment align = m_config.topAligned ? Qt::AlignTop : Qt::Alignment();
    m_layout->addWidget(m_first, 0, align);
    m_layout->addWidget(m_second, 0, align);
    // m_wide is already false, so this sets up the stacked state without emitting modeChanged.
    apply(false);
    watchUiScale(this, [this](const UiMetrics&) { apply(m_wide); });
}

void PgaSplitRow::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const double z = UiMetrics::of(this).zoom;
    // At zoom 1.5 a row 1650 pixels wide counts as 1100, which is not above a threshold of 1100,
    // so it stays stacked.
    const bool wide = wideFor(e->size().width() / z, m_config.threshold);
    if (wide != m_wide) apply(wide);
}

void PgaSplitRow::apply(bool wide) {
    // Compared before m_wide is overwritten: a scale change calls in with the same mode to redo
    // the gaps and must not emit.
    const bool changed = wide != m_wide;
    m_wide = wide;
    const double z = UiMetrics::of(this).zoom;
    if (wide) {
        m_layout->setDirection(m_config.reverse ? QBoxLayout::RightToLeft : QBoxLayout::LeftToRight);
        m_layout->setStretch(0, m_config.firstShare);
        m_layout->setStretch(1, m_config.secondShare);
        m_layout->setSpacing(qRound(m_config.wideGap * z));
        // Shares decide the widths, not the children's own wishes.
        for (QWidget* w : {m_first, m_second}) {
            QSizePolicy p = w->sizePolicy();
            p.setHorizontalPolicy(QSizePolicy::Ignored);
            w->setSizePolicy(p);
        }
    } else {
        m_layout->setDirection(QBoxLayout::TopToBottom);
        m_layout->setStretch(0, 0);
        m_layout->setStretch(1, 0);
        m_layout->setSpacing(qRound(m_config.narrowGap * z));
        for (QWidget* w : {m_first, m_second}) {
            QSizePolicy p = w->sizePolicy();
            p.setHorizontalPolicy(QSizePolicy::Preferred);
            w->setSizePolicy(p);
        }
    }
    if (changed) Q_EMIT modeChanged(wide);
}

PgaSectionKeys::PgaSectionKeys(const QStringList& names, QObject* parent) : QObject(parent), m_names(names) {
    for (const QString& name : names) {
        auto* slot = new QWidget;
        slot->setObjectName(name);
        auto* l = new QVBoxLayout(slot);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        m_slots.emplace_back(slot);
    }
}

PgaSectionKeys::~PgaSectionKeys() {
    // A slot that died with its view reads as null here, and deleting null does nothing.
    for (const QPointer<QWidget>& s : m_slots) delete s.data();
}

QWidget* PgaSectionKeys::slot(const QString& name) const {
    const int i = m_names.indexOf(name);
    return i < 0 ? nullptr : m_slots[size_t(i)].data();
}

QWidget* PgaSectionKeys::wrap(const QString& name, QWidget* content) {
    QWidget* s = slot(name);
    if (!s) return content;
    while (QLayoutItem* item = s->layout()->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old content is hidden at once to keep it
            // from showing beside the new.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    s->layout()->addWidget(content);
    // A slot shows with the view it joins. Only one hidden on purpose needs showing; showing one
    // without a parent would open it as a window, and even under a hidden holder it would lay its
    // section out at a size it is never shown at.
    if (s->isHidden() && s->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        if (!s->parentWidget()) {
            if (!m_shelf) m_shelf = std::make_unique<QWidget>();
            s->setParent(m_shelf.get());
        }
        s->show();
    }
    return s;
}

void PgaSectionKeys::release(QWidget* view) {
    for (const QPointer<QWidget>& s : m_slots) {
        if (!s) continue;
        // A slot sits some levels below its view, so the parent chain is searched upwards; a slot
        // that has moved to another view is left there.
        for (QWidget* p = s->parentWidget(); p; p = p->parentWidget())
            if (p == view) {
                // Taken out of its view it is hidden, not hidden on purpose: it shows with the next.
                s->setParent(nullptr);
                break;
            }
    }
}

std::vector<std::pair<QString, QPointer<QWidget>>> PgaSectionKeys::sections() const {
    std::vector<std::pair<QString, QPointer<QWidget>>> out;
    for (int i = 0; i < m_names.size(); ++i) out.emplace_back(m_names[i], m_slots[size_t(i)]);
    return out;
}
