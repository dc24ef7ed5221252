/*
 * Gives call-out tabs and dialogs their common plumbing: result messages, a coroutine that shows a
 * dialog and waits for its route to finish, style functions evaluated against the current UI
 * metrics, and a scroll area that sizes itself to its form. The scroll area watches its form for
 * layout requests and then asks to be measured again, so a dialog follows a form that grows or
 * shrinks.
 */
#include "presentation/widgets/callouts/callout_tab_support.h"

#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/ui_scale.h"

#include <QCoroSignal>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QScrollBar>

namespace callout_tabs {

void showMutationResult(ResultLineController* line, const CalloutChangeOutcome& outcome) {
    if (!line) return;
    if (outcome.error) line->show(*outcome.error, true);
    else line->show(outcome.notice.value_or(kSavedText));
}

QString quoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

// Takes over `dialog` in either case: without an overlay host it is deleted here, so the caller
// must not touch it afterwards.
QCoro::Task<QVariant> runDialog(QWidget* context, QWidget* dialog, std::shared_ptr<QPointer<OverlayRoute>> route, bool barrierDismissible) {
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        delete dialog;
        co_return QVariant();
    }
    DialogOptions options;
    options.barrierDismissible = barrierDismissible;
    *route = host->showDialog(dialog, options);
    QPointer<OverlayRoute> shown = *route;
    const QVariant result = co_await qCoro(shown.data(), &OverlayRoute::finished);
    co_return result;
}

KitText::StyleFn textStyle(TextStyle (*builder)(double), std::optional<QColor> colour) {
    return [builder, colour](const UiMetrics& m) {
        TextStyle s = builder(m.textScale());
        return colour ? s.withColor(*colour) : s;
    };
}

KitText::StyleFn tabularSmall(std::optional<QColor> colour) {
    return [colour](const UiMetrics& m) {
        TextStyle s = tabularSmallStyle(m.textScale());
        return colour ? s.withColor(*colour) : s;
    };
}

KitTextOptions oneLine() {
    KitTextOptions o;
    o.wrap = false;
    o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    return o;
}

// Full opacity removes the effect instead of setting it to 1.0. Qt deletes the previous effect on
// each replacement, so repeated calls do not pile up.
void setOpacity(QWidget* w, double opacity) {
    if (opacity >= 1.0) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(opacity);
    w->setGraphicsEffect(effect);
}

// A one-time conversion at the widget's current scale; the result does not follow later scale
// changes.
int px(const QWidget* w, double design) { return qRound(UiMetrics::of(w).px(design)); }

const QString kThinScrollBar = QStringLiteral(
    "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
    "QScrollBar::handle:vertical { background: rgba(255,255,255,41); border-radius: 3px; min-height: 24px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");

DialogScroll::DialogScroll(double width, double reserve, QWidget* parent) : QScrollArea(parent), m_width(width), m_reserve(reserve) {
    setObjectName(QStringLiteral("callout-dialog-scroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clearScrollBackground(this);
    verticalScrollBar()->setStyleSheet(kThinScrollBar);
}

void DialogScroll::setBody(QWidget* body) {
    // Read before the swap, because a scroll area returns its bars to the top when it is given a
    // new widget.
    const int at = verticalScrollBar()->value();
    // Deferred deletion lets the old form finish handling an event that led to its own
    // replacement.
    if (QWidget* old = takeWidget()) old->deleteLater();
    body->installEventFilter(this);
    // The form shows the dialog's panel through it.
    setClearScrollWidget(this, body);
    updateGeometry();
    verticalScrollBar()->setValue(at);
}

QSize DialogScroll::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const int w = qRound(m.px(m_width));
    int h = 0;
    if (QWidget* b = widget()) h = b->hasHeightForWidth() ? b->heightForWidth(w) : b->sizeHint().height();
    const int windowHeight = window() ? window()->height() : 900;
    // At one pixel per design pixel, a 900 high window with a reserve of 220 caps the form at 680:
    // content of 1000 gets 680, content of 300 keeps 300. The floor of 160 keeps the form usable
    // in a very low window.
    const int cap = std::max(qRound(m.px(160)), windowHeight - qRound(m.px(m_reserve)));
    return QSize(w, std::min(h, cap));
}

// Matching the size hint stops a layout from squeezing the form and making it scroll while there
// is still room.
QSize DialogScroll::minimumSizeHint() const { return sizeHint(); }

bool DialogScroll::eventFilter(QObject* o, QEvent* e) {
    // The comparison with widget() skips a replaced form that is still waiting for deletion.
    if (o == widget() && e->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(o, e);
}

}  // namespace callout_tabs
