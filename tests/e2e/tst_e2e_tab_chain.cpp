// The Tab chain of each main screen as a blind keyboard player meets it: the real app in the
// sandbox on a private X server, Tab typed through the server, and every stop read back over
// AT-SPI from another process (tests/e2e/atspi_probe.py), the way a screen reader hears it. A
// screen fails, naming the widget, when its chain traps focus in one part of the window, when a
// stop has no name or a role that says nothing, when two of its controls have one name, when a tab
// or chip does not say whether it is the chosen one, or when a control a mouse player can press
// there is never reached.
#include "test_registry.h"

#include "atspi_driver.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace vexarin::test::e2e;

namespace {
// More stops than any screen has: a chain that has not come round by then never will.
constexpr int kMaxStops = 220;

struct Stop {
    QString widget;  // the focused widget's object name (its class when it has none)
    QString id;      // tells two widgets of one name apart
    AtspiNode node;

    QString key() const { return id + QLatin1Char('|') + node.role + QLatin1Char('|') + node.name; }
    // How a failure names it: the widget, what a reader says for it, and where it sits.
    QString label() const {
        return QStringLiteral("%1 (%2 at %3,%4 in %5)")
            .arg(widget, node.spoken())
            .arg(node.box.x())
            .arg(node.box.y())
            .arg(node.path.isEmpty() ? QStringLiteral("the window") : node.path.last());
    }
    // What a listed control is matched against.
    QString matchText() const { return widget + QLatin1Char(' ') + node.role + QLatin1Char(':') + node.name; }
};

struct Chain {
    QList<Stop> stops;
    QString fault;
};

// The chain as a screen reader says it, a stop a line: its name, its role and the chosen state of
// a tab or chip ("Game Analysis, page tab, selected").
QString spokenChain(const QList<Stop>& stops) {
    QStringList out;
    for (const Stop& s : stops) {
        QString line = s.node.name + QStringLiteral(", ") + s.node.role;
        const QStringList& st = s.node.states;
        static const QStringList checkable = {QStringLiteral("check box"), QStringLiteral("radio button"), QStringLiteral("toggle button")};
        if (checkable.contains(s.node.role) || st.contains(QLatin1String("checkable")))
            line += st.contains(QLatin1String("checked")) ? QStringLiteral(", checked") : QStringLiteral(", not checked");
        if (st.contains(QLatin1String("selected"))) line += QStringLiteral(", selected");
        if (!st.contains(QLatin1String("enabled"))) line += QStringLiteral(", unavailable");
        out << line;
    }
    return out.join(QStringLiteral("\n    "));
}

QString labels(const QList<Stop>& stops, qsizetype from = 0) {
    QStringList out;
    for (qsizetype i = from; i < stops.size(); ++i) out << stops[i].label();
    return out.join(QStringLiteral("; "));
}

// The ancestors every stop shares, outermost first.
QStringList sharedPath(const QList<Stop>& stops) {
    if (stops.isEmpty()) return {};
    QStringList shared = stops.first().node.path;
    for (const Stop& s : stops) {
        qsizetype n = 0;
        while (n < shared.size() && n < s.node.path.size() && shared[n] == s.node.path[n]) ++n;
        shared = shared.mid(0, n);
    }
    return shared;
}

// Tabs on until focus comes back to the first stop. A stop met again before that is a trap: focus
// goes round a part of the chain and never comes back. `from`: the stop focus starts on, if known.
Chain walk(Sandbox& app, AtspiProbe& probe, bool back, const Stop* from = nullptr) {
    Chain c;
    QHash<QString, qsizetype> seen;
    const QString key = back ? QStringLiteral("Shift+Tab") : QStringLiteral("Tab");
    for (int i = 0; i < kMaxStops; ++i) {
        const AtspiNode node = probe.tab(back);
        const QStringList focused = app.focused().split(QLatin1Char(' '));
        if (!node.valid()) {
            // Focus stayed where it was (or went where no reader hears it). On a screen of one
            // stop that is the chain coming round.
            if (c.stops.size() == 1 && focused.value(1) == c.stops.first().id) return c;
            if (c.stops.isEmpty() && from && focused.value(1) == from->id) {
                c.stops << *from;
                return c;
            }
            c.fault = focused.value(0) == QLatin1String("-")
                          ? QStringLiteral("%1 after %2 leaves nothing focused").arg(key, c.stops.isEmpty() ? QStringLiteral("the start") : c.stops.last().label())
                          : QStringLiteral("trap: %1 does not move focus off %2").arg(key, focused.value(0));
            return c;
        }
        Stop s{focused.value(0), focused.value(1), node};
        if (const auto at = seen.constFind(s.key()); at != seen.constEnd()) {
            if (*at == 0) return c;
            const QStringList region = sharedPath(c.stops.mid(*at));
            c.fault = QStringLiteral("trap: %1 never comes back to %2; from %3 it goes round %4 stops and never leaves %5: %6")
                          .arg(key, c.stops.first().label(), c.stops[*at].label())
                          .arg(c.stops.size() - *at)
                          .arg(region.isEmpty() ? QStringLiteral("the window") : region.last(), labels(c.stops, *at));
            return c;
        }
        seen.insert(s.key(), c.stops.size());
        c.stops << s;
    }
    c.fault = QStringLiteral("%1 did not come round in %2 stops: %3").arg(key).arg(kMaxStops).arg(labels(c.stops));
    return c;
}

// Two controls a reader names alike on one page ("Edit", "Edit") leave the player guessing which
// one acts on what: every focusable control shown has a name of its own.
QStringList sameNamedFocusable(const QList<AtspiNode>& focusable) {
    QHash<QString, QList<AtspiNode>> byName;
    QStringList order;
    for (const AtspiNode& n : focusable) {
        const QString name = n.name.trimmed();
        // A page's scroll view is read by the page it scrolls (a main tab's view by the tab), and a
        // text one can select is read by what it says (a table's cells repeat): neither is a
        // control to tell from another.
        static const QStringList notControls = {QStringLiteral("scroll pane"), QStringLiteral("layered pane"), QStringLiteral("label"), QStringLiteral("static")};
        if (name.isEmpty() || isRoleless(n.role) || notControls.contains(n.role)) continue;
        if (!byName.contains(name)) order << name;
        byName[name] << n;
    }
    QStringList faults;
    for (const QString& name : order) {
        const QList<AtspiNode>& same = byName[name];
        if (same.size() < 2) continue;
        QStringList where;
        QSet<QString> objects;
        for (const AtspiNode& n : same) {
            where << QStringLiteral("%1 at %2,%3 in %4").arg(n.role).arg(n.box.x()).arg(n.box.y()).arg(n.path.isEmpty() ? QStringLiteral("the window") : n.path.last());
            objects.insert(n.id);
        }
        // One object met at two places of the tree: its ancestors moved in their parents' lists
        // while the reader walked them, and a reader hears the window twice over.
        const QString one = objects.size() == 1 && !objects.begin()->isEmpty()
                                ? QStringLiteral(" (one object, met twice: the tree moved under the reader as it read it)")
                                : QString();
        faults << QStringLiteral("%1 focusable nodes named \"%2\"%3: %4").arg(same.size()).arg(name, one, where.join(QStringLiteral("; ")));
    }
    return faults;
}

// The tabs and chips one of a row is chosen by: which one is chosen is a state a reader says
// ("selected", "checked"), not only a look. The main tabs are page tabs that can be selected, the
// one of the page shown selected (none off the three tab pages); the role chips are radio buttons,
// one of them checked.
struct ChoiceRow {
    QString widgets;  // the widgets of the row, by object name
    QString role;     // the role each has
    QString can;      // the state every one of them carries (empty: none asked)
    QString chosen;   // the state the chosen one carries
};
const QList<ChoiceRow>& choiceRows() {
    static const QList<ChoiceRow> rows = {
        {QStringLiteral("^MainTabsTour\\.tab"), QStringLiteral("page tab"), QStringLiteral("selectable"), QStringLiteral("selected")},
        {QStringLiteral("^role-tab-"), QStringLiteral("radio button"), QString(), QStringLiteral("checked")},
    };
    return rows;
}

// The main tab a route's page sits under, by its widget; empty off the tab pages.
QString mainTabOf(const QString& route) {
    if (route.startsWith(QLatin1String("/performance-profile"))) return QStringLiteral("MainTabsTour.tabPerformanceProfile");
    if (route.startsWith(QLatin1String("/game-analysis"))) return QStringLiteral("MainTabsTour.tabGameAnalysis");
    if (route.startsWith(QLatin1String("/goals"))) return QStringLiteral("MainTabsTour.tabGoalSetting");
    return {};
}

QStringList tabsWithoutSelection(const QList<Stop>& stops, const QString& route) {
    QStringList faults;
    for (const ChoiceRow& row : choiceRows()) {
        const QRegularExpression re(row.widgets);
        QList<const Stop*> members;
        for (const Stop& s : stops)
            if (re.match(s.widget).hasMatch()) members << &s;
        if (members.isEmpty()) continue;
        const bool mainTabs = row.role == QLatin1String("page tab");
        QStringList chosen;
        for (const Stop* s : members) {
            if (s->node.role != row.role) faults << QStringLiteral("not a %1 to a reader: %2").arg(row.role, s->label());
            if (!row.can.isEmpty() && !s->node.states.contains(row.can))
                faults << QStringLiteral("not %1 to a reader: %2 (states %3)").arg(row.can, s->label(), s->node.states.join(QLatin1Char(',')));
            if (s->node.states.contains(row.chosen)) chosen << s->widget;
        }
        const QStringList wanted = mainTabs ? (mainTabOf(route).isEmpty() ? QStringList() : QStringList{mainTabOf(route)}) : QStringList();
        if (mainTabs ? chosen != wanted : chosen.size() != 1) {
            QStringList names;
            for (const Stop* s : members) names << s->label();
            faults << QStringLiteral("%1 to a reader: %2 (wanted %3) of %4")
                          .arg(row.chosen, chosen.isEmpty() ? QStringLiteral("none") : chosen.join(QStringLiteral(", ")),
                               mainTabs ? (wanted.isEmpty() ? QStringLiteral("none") : wanted.join(QString())) : QStringLiteral("exactly one"),
                               names.join(QStringLiteral("; ")));
        }
    }
    return faults;
}

// Everything wrong with one screen's chain, one line per fault; empty when it is sound.
QStringList faultsOf(Sandbox& app, AtspiProbe& probe, const QString& route, const QStringList& wanted, QString* summary, QString* chain, QString* spoken) {
    QStringList faults;
    // Into the chain first: a focus the page moved as it came up (back where the keyboard was)
    // is where the walk starts from, not one of its stops.
    probe.tab();
    const Chain forth = walk(app, probe, false);
    if (!forth.fault.isEmpty()) faults << forth.fault;
    const AtspiCount count = probe.count();
    *summary = QStringLiteral("%1 Tab stops; AT-SPI focusable nodes named %2, unnamed %3").arg(forth.stops.size()).arg(count.named).arg(count.unnamed);
    *chain = labels(forth.stops);
    *spoken = spokenChain(forth.stops);

    // A node a click can focus is read out when it gets there, Tab stop or not.
    for (const AtspiNode& n : count.focusable)
        if (n.name.trimmed().isEmpty())
            faults << QStringLiteral("unnamed focusable node: %1 at %2,%3 %4x%5 in %6")
                          .arg(n.role)
                          .arg(n.box.x())
                          .arg(n.box.y())
                          .arg(n.box.width())
                          .arg(n.box.height())
                          .arg(n.path.join(QLatin1Char('/')));
    for (const Stop& s : forth.stops) {
        if (s.node.name.trimmed().isEmpty()) faults << QStringLiteral("unnamed stop: ") + s.label();
        if (isRoleless(s.node.role)) faults << QStringLiteral("role-less stop: ") + s.label();
    }
    faults += sameNamedFocusable(count.focusable);
    faults += tabsWithoutSelection(forth.stops, route);
    QStringList unreached;
    for (const QString& w : wanted) {
        const QRegularExpression re(w);
        if (std::none_of(forth.stops.begin(), forth.stops.end(), [&](const Stop& s) { return re.match(s.matchText()).hasMatch(); })) unreached << w;
    }
    if (!unreached.isEmpty()) faults << QStringLiteral("never reached: %1 (the chain: %2)").arg(unreached.join(QStringLiteral(", ")), labels(forth.stops));
    // Shift+Tab goes the same way back: the same stops, so none is reachable one way only.
    if (forth.fault.isEmpty()) {
        const Chain back = walk(app, probe, true, forth.stops.isEmpty() ? nullptr : &forth.stops.first());
        if (!back.fault.isEmpty()) faults << back.fault;
        QSet<QString> there, again;
        for (const Stop& s : forth.stops) there.insert(s.key());
        for (const Stop& s : back.stops) again.insert(s.key());
        if (back.fault.isEmpty() && there != again) {
            for (const Stop& s : forth.stops)
                if (!again.contains(s.key())) faults << QStringLiteral("Shift+Tab never reaches ") + s.label();
            for (const Stop& s : back.stops)
                if (!there.contains(s.key())) faults << QStringLiteral("only Shift+Tab reaches ") + s.label();
        }
    }
    return faults;
}

}  // namespace

class TabChainOverAtspiTest : public QObject {
    Q_OBJECT
    // One app serves every screen of a function: started by its first row, kept for the rest.
    Q_CLASSINFO("shard", "whole")

    std::unique_ptr<AtspiWorld> m_world;
    QStringList m_args;

    void check(const QStringList& args, const QString& landing) {
        QString why;
        if (atspiToolsMissing(&why)) QSKIP(qPrintable(why));
        QFETCH(QString, route);
        QFETCH(QString, ready);
        QFETCH(QStringList, wanted);
        if (!m_world || m_args != args || m_world->app == nullptr || m_world->app->process().state() != QProcess::Running) {
            m_world.reset();
            m_world = std::make_unique<AtspiWorld>(args, landing);
            m_args = args;
        }
        const QString shown = m_world->show(route, ready, kStateMs);
        QVERIFY2(shown.isEmpty(), qPrintable(shown));
        QString summary, chain, spoken;
        const QStringList faults = faultsOf(*m_world->app, *m_world->probe, route, wanted, &summary, &chain, &spoken);
        // The chain as a reader meets it, for whoever measures a screen's chain by hand.
        qInfo().noquote() << route << summary << "\n  chain:" << chain << "\n  heard:\n    " + spoken;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1:\n  %2").arg(route, faults.join(QStringLiteral("\n  ")))));
    }

    static void columns() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("ready");   // a widget the screen shows once it is up
        QTest::addColumn<QStringList>("wanted");  // what the chain must reach: patterns over "objectName role:name"
    }

private Q_SLOTS:
    void cleanup() {
        // A failed row leaves the app where it failed; the next row starts it afresh.
        if (QTest::currentTestFailed()) m_world.reset();
    }
    void cleanupTestCase() { m_world.reset(); }

    void signedInScreens_data() {
        columns();
        // The app bar's controls and the three main tabs are on every screen of the main layout.
        const QStringList bar = {QStringLiteral("^app-bar-settings-gear "), QStringLiteral("^profile-menu-button "),
                                 QStringLiteral("^MainTabsTour.tabPerformanceProfile "), QStringLiteral("^MainTabsTour.tabGameAnalysis "),
                                 QStringLiteral("^MainTabsTour.tabGoalSetting ")};
        const QString shell = QStringLiteral("profile-menu-button");
        QTest::newRow("performance profile") << QStringLiteral("/performance-profile") << shell
                                             << bar + QStringList{QStringLiteral("^role-tab-carry "), QStringLiteral("^trend-range-field "),
                                                                  // the figures, each card read as one stop
                                                                  QStringLiteral(" panel:Rune Keeper, rank "), QStringLiteral(" panel:Vexarin score \\d+\\.\\d\\d out of 10, "),
                                                                  QStringLiteral(" panel:Win rate \\d+%"), QStringLiteral(" panel:Faction winrate over "),
                                                                  QStringLiteral(" panel:Role share, "), QStringLiteral(" panel:Top heroes by games played")};
        QTest::newRow("game analysis") << QStringLiteral("/game-analysis") << QStringLiteral("ga-row-result")
                                       << bar + QStringList{QStringLiteral(" table row:"), QStringLiteral(":Copy match id \\d+$"), QStringLiteral(":More below$")};
        QTest::newRow("debrief") << QStringLiteral("/postgame-game-analysis/8100000125") << QStringLiteral("PgaTour.debriefTab")
                                 << bar + QStringList{QStringLiteral(":Back$"), QStringLiteral(":Prev match$"), QStringLiteral(":Next match$")};
        QTest::newRow("goals") << QStringLiteral("/goals") << shell
                               << bar + QStringList{QStringLiteral(":Suggested goal setting$"), QStringLiteral(":Custom goal setting$"), QStringLiteral(":Launch Game$")};
        QTest::newRow("call-outs") << QStringLiteral("/settings/coach-callouts") << shell
                                   << bar + QStringList{QStringLiteral(":Built-in callouts$"), QStringLiteral(":Timed prompts"), QStringLiteral(":Conditional rules"),
                                                        QStringLiteral(":Back$")};
        QTest::newRow("settings") << QStringLiteral("/settings") << shell
                                  << bar + QStringList{QStringLiteral(":Back$"), QStringLiteral(":Voice coaching$"), QStringLiteral(":Hide Vexarin during matches$"),
                                                       QStringLiteral(":Upload match logs$"), QStringLiteral(":System diagnostics$"),
                                                       QStringLiteral(":Performance monitor$"), QStringLiteral(":Report an issue$"),
                                                       QStringLiteral(":Delete account$")};
        QTest::newRow("profile") << QStringLiteral("/profile") << shell
                                 << bar + QStringList{QStringLiteral(":Back$"), QStringLiteral(" panel:Rune Keeper, "), QStringLiteral(":Log out$")};
        QTest::newRow("performance monitor") << QStringLiteral("/performance-monitor") << QStringLiteral("PerformanceMonitorScreen")
                                             << QStringList{QStringLiteral(":Back$"), QStringLiteral(":Copy report$"), QStringLiteral(":Export JSON$"),
                                                            QStringLiteral(":Reset$"), QStringLiteral(":Pause live refresh$")};
        QTest::newRow("diagnostics") << QStringLiteral("/diagnostics") << QStringLiteral("DiagnosticsScreen")
                                     << QStringList{QStringLiteral(":Back$"), QStringLiteral(":Copy to clipboard$"), QStringLiteral(":Refresh$")};
        QTest::newRow("page not found") << QStringLiteral("/no-such-page") << QStringLiteral("router-error-page")
                                        << QStringList{QStringLiteral(":Back$"), QStringLiteral(":Go back$")};
    }
    void signedInScreens() { check({QStringLiteral("--signed-in")}, QStringLiteral("/performance-profile")); }

    void signInPages_data() {
        columns();
        QTest::newRow("sign-in") << QStringLiteral("/login") << QStringLiteral("sign-in-steam-button")
                                 << QStringList{QStringLiteral(":Sign in with Steam$"), QStringLiteral(":Create a Steam account$"),
                                                QStringLiteral(":Sign in with an API token instead$")};
        QTest::newRow("manual sign-in") << QStringLiteral("/manual-auth") << QStringLiteral("manual-auth-sign-in")
                                        << QStringList{QStringLiteral("text:Steam ID$"), QStringLiteral("text:API Token$"), QStringLiteral("push button:Sign in$"),
                                                       QStringLiteral(":Sign in with Steam instead$")};
    }
    void signInPages() { check({}, QStringLiteral("/login")); }
};

VEXARIN_TEST(TabChainOverAtspiTest)
#include "tst_e2e_tab_chain.moc"
