#include "presentation/screens/main_layout/main_layout_shell.h"

#include "presentation/widgets/motion/reveal.h"
#include "ui/navigation/router.h"

#include <QPointer>
#include <QStackedWidget>

void installMainLayoutShell(Router& router, std::function<MainLayoutConfig()> configFor, std::function<void(MainLayoutScreen*)> onBuilt) {
    QPointer<Router> r(&router);
    router.setShellBuilder([r, configFor, onBuilt](QWidget* content, int) -> QWidget* {
        // The tabs are kept alive while hidden, so a switch to one is what plays its entrances again.
        auto* entrances = new MainTabEntrances(content);
        auto* layout = new MainLayoutScreen(entrances, configFor ? configFor() : MainLayoutConfig{});
        QPointer<MainLayoutScreen> guard(layout);
        r->setShellPagePlacer([guard](QWidget* page, const RouteMatch& match) -> QWidget* {
            if (!guard) return page;
            QWidget* placed = guard->placePage(page, match);
            // A tab's page is built once, so its branch is too.
            const int tab = MainLayoutRules::tabIndexOf(match.location);
            return tab >= 0 ? new PageEntranceBranch(tab, placed) : placed;
        });
        // Only a tab counts: a page of the shell's own (settings, a match's analysis) in between
        // leaves the tab the player comes back to as the current one.
        QPointer<MainTabEntrances> counts(entrances);
        QObject::connect(r.data(), &Router::locationChanged, entrances, [r, counts] {
            if (r && counts && !r->isShowingError()) counts->setIndex(r->currentBranch());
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
