#pragma once
// What the timed-prompt and conditional-rule tabs share: reporting a change's answer on a tab's
// result line, showing a dialog on the window's overlay and waiting for its answer, the curly
// quotes around a player's text, and the small styles the rows and dialogs are drawn with.
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/app_theme.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class OverlayRoute;
class ResultLineController;

#include <QScrollArea>

namespace callout_tabs {
inline const QString kSavedText = QStringLiteral("Saved. Applies from your next match.");

// An error in red; a saved change "Saved. Applies from your next match." (or the provider's notice
// that the list could not be refreshed) in the neutral colour. Nothing once the line is gone.
void showMutationResult(ResultLineController* line, const CalloutChangeOutcome& outcome);

// “text”
QString quoted(const QString& text);

// Shows `dialog` over context's window and waits until its route closes; `route` is set first so
// the dialog's buttons can close it with their answer. An invalid result is "no answer".
QCoro::Task<QVariant> runDialog(QWidget* context, QWidget* dialog, std::shared_ptr<QPointer<OverlayRoute>> route,
                                bool barrierDismissible = true);

KitText::StyleFn textStyle(TextStyle (*builder)(double), std::optional<QColor> colour = std::nullopt);
KitText::StyleFn tabularSmall(std::optional<QColor> colour = std::nullopt);
KitTextOptions oneLine();
void setOpacity(QWidget* w, double opacity);
int px(const QWidget* w, double design);
// A thin, quiet scroll bar for the dialogs' lists and forms.
extern const QString kThinScrollBar;

// A dialog's form that scrolls once it would not fit the window: as tall as its content, at most
// the window's height less `reserve` design pixels (the title and actions around it).
class DialogScroll : public QScrollArea {
    Q_OBJECT
public:
    DialogScroll(double width, double reserve, QWidget* parent = nullptr);
    // Puts a new form in, keeping where it was scrolled to.
    void setBody(QWidget* body);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    bool eventFilter(QObject* o, QEvent* e) override;
private:
    double m_width;
    double m_reserve;
};
}  // namespace callout_tabs
