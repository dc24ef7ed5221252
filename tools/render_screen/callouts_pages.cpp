// The call-out overlap dialog over a window, as the built-in tab shows it before a save.
#include "page_registry.h"
#include "presentation/widgets/callouts/callout_overlap_dialog.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/app_theme.h"

#include <QHBoxLayout>
#include <QPalette>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QList<CalloutClash> nineClashes() {
    const QStringList labels{
        QStringLiteral("Bounty runes (All Roles built-in)"),
        QStringLiteral("\u201CBuy an observer ward\u201D"),
        QStringLiteral("Stack camps (pos 5) (Hard Support built-in)"),
        QStringLiteral("Lotus pool (Mid built-in)"),
        QStringLiteral("\u201CCheck Roshan and the enemy team's items before you commit to the fight\u201D"),
        QStringLiteral("Wisdom rune (All Roles built-in)"),
        QStringLiteral("\u201CPull the small camp\u201D"),
        QStringLiteral("Tormentor (All Roles built-in)"),
        QStringLiteral("\u201CSmoke up\u201D"),
    };
    QList<CalloutClash> out;
    for (int i = 0; i < labels.size(); ++i) out.append({QStringLiteral("Stack camps (pos 5) \u2192 ") + labels[i], 173 + i * 60});
    return out;
}
} // namespace

// The dialog as the overlay places it: centred at its own width over the barrier's tint.
static RenderPageRegistrar calloutsOverlap("callouts-overlap-dialog", "Call-out overlap dialog with 9 clashes", [] {
    auto* window = new QWidget;
    window->setAutoFillBackground(true);
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QColor(0x02, 0x04, 0x07));
    window->setPalette(p);
    auto* column = new QVBoxLayout(window);
    auto* row = new QHBoxLayout;
    DsDialogFrame* dialog = buildCalloutOverlapDialog(nineClashes(), [](bool) {});
    dialog->setFixedWidth(dialog->sizeHint().width());
    row->addStretch(1);
    row->addWidget(dialog);
    row->addStretch(1);
    column->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    // A still picture shows the dialog at rest, not the first frame of its entrance.
    QTimer::singleShot(0, window, [window] {
        for (Reveal* r : window->findChildren<Reveal*>()) r->finishNow();
    });
    return window;
});
