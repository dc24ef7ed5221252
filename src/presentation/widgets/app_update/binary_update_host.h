#pragma once
// BinaryUpdateHost wraps the routed application: it asks the full-update service for its first
// check as soon as the coach is first ready, and raises the forced-update dialog when the running
// version is no longer supported. ForcedBinaryUpdateDialog is that dialog: it cannot be closed and
// follows the service until the application quits to install.
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/overlay_host.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class BinaryUpdateService;
class CustomButton;
class GoalSettingProvider;
class KitText;
class OverlayRoute;
class UpdateLinkFallback;

enum class ForcedDialogAction { none, download, updateNow };
struct ForcedDialogContent {
    QString message;
    std::optional<double> progress;
    QString status;
    QString button;
    ForcedDialogAction action = ForcedDialogAction::none;
};
ForcedDialogContent forcedDialogContent(const BinaryUpdateService& service);

class ForcedBinaryUpdateDialog : public NonDismissibleDialog {
    Q_OBJECT
public:
    static ForcedBinaryUpdateDialog* create(BinaryUpdateService* service);
    const ForcedDialogContent& content() const { return m_content; }
    CustomButton* button() const { return m_button; }
    double barValue() const;
    bool barShown() const;
    // The download's link, shown once "Download" was pressed (the browser may not have opened).
    UpdateLinkFallback* linkFallback() const { return m_link; }

private:
    ForcedBinaryUpdateDialog(BinaryUpdateService* service, NonDismissibleDialogConfig config, CustomButton* button, QWidget* bar,
                             KitText* status, UpdateLinkFallback* link);
    void rebuild();
    void act();
    QPointer<BinaryUpdateService> m_service;
    ForcedDialogContent m_content;
    CustomButton* m_button;
    QWidget* m_bar;
    KitText* m_status;
    UpdateLinkFallback* m_link;
};

class BinaryUpdateHost : public QWidget {
    Q_OBJECT
public:
    // context gives the widget the forced dialog opens over, or nothing while the window does not
    // exist yet; by default the host itself once it is shown inside a window.
    BinaryUpdateHost(BinaryUpdateService* service, QWidget* child = nullptr, QWidget* parent = nullptr,
                     std::function<QWidget*()> context = {});
    ~BinaryUpdateHost() override;
    QWidget* child() const { return m_child; }
    // The goal provider of the provider tree (null: none). The first check is asked for once,
    // the first time it is seen with the coach ready.
    void setGoalProvider(GoalSettingProvider* goals);
    // The same over any notifier with a changed() signal and a readiness test.
    void watchCoachReady(QObject* source, std::function<bool()> isReady);
    bool dialogShown() const { return m_dialogShown; }
    OverlayRoute* dialogRoute() const { return m_route; }

private Q_SLOTS:
    void evaluateGoals();

private:
    void evaluateService();
    QPointer<BinaryUpdateService> m_service;
    QWidget* m_child;
    std::function<QWidget*()> m_context;
    QPointer<QObject> m_goals;
    std::function<bool()> m_goalsReady;
    QMetaObject::Connection m_goalsConnection;
    bool m_firstCheckAsked = false;
    bool m_dialogShown = false;
    bool m_retryScheduled = false;
    QPointer<OverlayRoute> m_route;
};
