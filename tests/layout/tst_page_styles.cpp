// The main layout's pages, with the sandbox's sample player, keep the application's style: no style
// sheet on a container reaches the widgets of a page. A sheet applies to every descendant of the
// widget that carries it, and each of them is then polished and drawn through Qt's style-sheet
// style; only leaf controls (a scroll bar, an editor, a button) may carry one.
#include "routed_pages.h"
#include "test_registry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

namespace {
bool isLeafControl(const QWidget* w) {
    return qobject_cast<const QScrollBar*>(w) || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w);
}

QString nameOf(const QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
}

// Every widget under root drawn through another style than the application's, unless a leaf
// control's own sheet put it there; each named with the widget whose sheet reaches it.
QStringList cascaded(const QWidget* root) {
    QStringList found;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (w->style() == QApplication::style()) continue;
        const QWidget* carrier = w;
        while (carrier && carrier->styleSheet().isEmpty()) carrier = carrier->parentWidget();
        if (carrier && isLeafControl(carrier)) continue;
        found << nameOf(w) + QStringLiteral(" under ") + (carrier ? nameOf(carrier) : QStringLiteral("no sheet"));
        if (found.size() == 8) break;  // enough to name the carrier
    }
    return found;
}
}  // namespace

class PageStylesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { setConsoleEcho(false); }

    void pagesKeepTheApplicationStyle_data() {
        QTest::addColumn<QString>("page");
        for (const QString& page : routedPages()) QTest::newRow(page.toUtf8().constData()) << page;
    }
    void pagesKeepTheApplicationStyle() {
        QFETCH(QString, page);
        LayoutWorld w;
        const SandboxSampleData sample;
        const auto [route, loaded] = routeOf(page);
        QVERIFY(openRouted(w, sample, QSize(1440, 900), route, loaded));
        w.frames();
        const QStringList found = cascaded(w.layout);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("\n  "))));
    }
};

VEXARIN_TEST(PageStylesTest)
#include "tst_page_styles.moc"
