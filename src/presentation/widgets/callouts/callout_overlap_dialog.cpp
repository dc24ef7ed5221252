/*
 * Asks whether a reminder's time may stay close to other call-outs. The dialog builder turns the
 * clash list into a sentence, a shortened list and two buttons that report through a callback. The
 * coroutine shows that dialog on the window's overlay and shares a route holder with the callback,
 * so a button closes the route with its answer and the waiting coroutine picks it up from the
 * finished signal.
 */
#include "presentation/widgets/callouts/callout_overlap_dialog.h"

#include "core/utils/mmss.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// Wide enough for "99:59" in tabular digits, so every label starts at one edge.
constexpr double kTimeColumnWidth = 44;

// The row is created without a parent; the list's layout adopts it when it is added.
QWidget* clashLine(const CalloutClash& clash) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("callout-clash-line"));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    auto* time = new KitText(formatMmss(clash.at), KitText::scaled([](double s) {
        TextStyle t = tabularTextStyle(600, s, 13, 18);
        t.color = AppPalette::c(AppPalette::caution);
        return t;
    }), KitTextOptions{Qt::AlignLeft | Qt::AlignVCenter, 1, false});
    time->setObjectName(QStringLiteral("callout-clash-time"));
    watchUiScale(time, [time](const UiMetrics& m) { time->setFixedWidth(qRound(m.logical(kTimeColumnWidth))); });
    auto* label = new KitText(clash.label, KitText::scaled(&AppTheme::body13),
                              KitTextOptions{Qt::AlignLeft | Qt::AlignVCenter, 1, false});
    label->setObjectName(QStringLiteral("callout-clash-label"));
    // Ignoring the label's own width keeps a long call-out from widening the dialog; it gets
    // whatever is left beside the time.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->addWidget(time);
    l->addWidget(label, 1);
    return row;
}
} // namespace

// Only a count of exactly 1 takes the singular wording: 3 gives "3 other callouts".
QString calloutOverlapSentence(int clashCount) {
    const QString others = clashCount == 1 ? QStringLiteral("another callout") : QStringLiteral("%1 other callouts").arg(clashCount);
    return QStringLiteral("This reminder fires within %1s of ").arg(kCalloutClashWindowSeconds) + others +
           QStringLiteral(". The coach speaks one at a time, so overlapping ones are delayed.");
}

DsDialogFrame* buildCalloutOverlapDialog(const QList<CalloutClash>& clashes, std::function<void(bool)> onChoice, QWidget* parent) {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("callout-clash-list"));
    auto* l = new QVBoxLayout(list);
    l->setContentsMargins(0, 0, 0, 0);
    watchUiScale(list, [l](const UiMetrics& m) { l->setSpacing(qRound(m.logical(6))); });
    for (int i = 0; i < clashes.size() && i < kCalloutOverlapDialogLines; ++i) l->addWidget(clashLine(clashes[i]));
    // The sentence counts every clash while the list is cut, so the remainder is spelled out: with
    // a limit of six, eight clashes give six lines and "and 2 more".
    if (clashes.size() > kCalloutOverlapDialogLines) {
        auto* more = new KitText(QStringLiteral("and %1 more").arg(clashes.size() - kCalloutOverlapDialogLines),
                                 KitText::scaled(&AppTheme::caption11), KitTextOptions{Qt::AlignLeft | Qt::AlignVCenter, 1, false});
        more->setObjectName(QStringLiteral("callout-clash-more"));
        l->addWidget(more);
    }
    auto* keep = CustomButton::text(QStringLiteral("Keep overlap"), [onChoice] { onChoice(true); }, true);
    keep->setObjectName(QStringLiteral("callout-overlap-keep"));
    auto* change = CustomButton::filled([onChoice] { onChoice(false); }, QStringLiteral("Change time"));
    change->setObjectName(QStringLiteral("callout-overlap-change"));
    auto* body = new DsDialogBody(DsDialogBodyConfig{nullptr, false, QStringLiteral("Times overlap"),
                                                     calloutOverlapSentence(int(clashes.size())), list, {keep, change},
                                                     std::nullopt, false});
    auto* frame = new DsDialogFrame(body, false, parent);
    frame->setObjectName(QStringLiteral("callout-overlap-dialog"));
    return frame;
}

QCoro::Task<std::optional<bool>> showCalloutOverlapDialog(QWidget* context, QList<CalloutClash> clashes) {
    OverlayHost* host = OverlayHost::of(context);
    if (!host) co_return std::nullopt;
    // The buttons need the route, but it exists only once the dialog is shown. The callback
    // therefore shares a slot that is filled after showDialog, and does nothing while the slot is
    // empty or once the route has been destroyed.
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    DsDialogFrame* dialog = buildCalloutOverlapDialog(clashes, [route](bool keep) {
        if (*route) (*route)->close(keep);
    });
    *route = host->showDialog(dialog);
    const QVariant result = co_await qCoro(route->data(), &OverlayRoute::finished);
    // false is a real answer, so validity is tested before toBool; otherwise a dismissal would
    // read as "Change time".
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toBool();
}
