#pragma once
// "Times overlap": asks whether to keep a call-out time that fires within 10 s of other timed
// call-outs, listing at most six of them (time in amber, label on one elided line).
//
//     const std::optional<bool> keep = co_await showCalloutOverlapDialog(this, clashes);
//     if (keep == true) ... go on saving ...
#include "data/models/callouts/callout_clashes.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class DsDialogFrame;

// "This reminder fires within 10s of another callout. ..." for the number of clashes.
QString calloutOverlapSentence(int clashCount);

// The dialog itself; `onChoice` gets true for "Keep overlap", false for "Change time".
DsDialogFrame* buildCalloutOverlapDialog(const QList<CalloutClash>& clashes, std::function<void(bool)> onChoice,
                                         QWidget* parent = nullptr);

// Shows the dialog over context's window: true "Keep overlap", false "Change time", none when
// dismissed (barrier, Escape).
QCoro::Task<std::optional<bool>> showCalloutOverlapDialog(QWidget* context, QList<CalloutClash> clashes);
