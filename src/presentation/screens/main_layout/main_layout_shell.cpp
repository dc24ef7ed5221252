#include "presentation/screens/main_layout/main_layout_shell.h"

#include "ui/navigation/router.h"

#include <QPointer>
#include <QStackedWidget>

void installMainLayoutShell(Router& router, std::function<MainLayoutConfig()> configFor, std::function<void(MainLayoutScreen*)> onBuilt) {
    QPointer<Router> r(&router);
    router.setShellBuilder([r, configFor, onBuilt](QWidget* content, int) -> QWidget* {
        auto* layout = new MainLayoutScreen(content, configFor ? configFor() : MainLayoutConfig{});
        QPointer<MainLayoutScreen> guard(layout);
        r->setShellPagePlacer([guard](QWidget* page, const RouteMatch& match) -> QWidget* {
            return guard ? guard->placePage(page, match) : page;
        });
        // The layout builds only for shell locations: a top-level page (sign-in after a sign-out)
        // leaves it as it was, hidden.
        QObject::connect(r.data(), &Router::locationChanged, layout, [r, guard](const QString& location) {
            auto* top = r ? qobject_cast<QStackedWidget*>(r->view()) : nullptr;
            if (!guard || !top || top->currentWidget() != guard.data() || r->isShowingError()) return;
            guard->setLocation(location);
        });
        if (onBuilt) onBuilt(layout);
        return layout;
    });
}
