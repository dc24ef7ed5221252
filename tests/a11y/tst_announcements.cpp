// What the desktop's screen reader speaks of a change the player must know about: it speaks a
// notification when the notification shows, reading the name it has then, and says nothing for an
// alert that is no dialog nor for a name change away from the focus. So every toast, field check,
// settings outcome and status the app says must reach a reader as a notification showing under
// that text: shown with that name, or shown to the reader again when it changes while it is up.
//
// The test hears what a reader would be sent: the kit's own events through its change witness,
// and the show the toolkit tells a reader of each widget that shows (without a platform reader,
// offscreen, the toolkit drops its events), each with the role and name of its object then. That
// a text field is told focused before its caret moves, which only the platform's bridge shows, is
// checked over AT-SPI in the e2e area.
#include "test_registry.h"

#include "app/root/root_window.h"
#include "presentation/screens/auth/auth_screen_support.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/settings_kit.h"

#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {
struct Heard {
    QAccessible::Event type;
    QAccessible::Role role;
    QString name;
};
QList<Heard>* g_heard = nullptr;

void note(QAccessible::Event type, QAccessibleInterface* iface) {
    if (g_heard && iface) g_heard->append({type, iface->role(), iface->text(QAccessible::Name)});
}

void listen(QAccessibleEvent* e) {
    note(e->type(), e->accessibleInterface());
}

// The toolkit tells a reader of every widget that shows, as it shows.
class ShowWitness : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType()) note(QAccessible::ObjectShow, QAccessible::queryAccessibleInterface(o));
        return false;
    }
};

// What a reader speaks of what it was sent: each notification that showed, under the name it had then.
QStringList spoken(const QList<Heard>& heard) {
    QStringList out;
    for (const Heard& h : heard)
        if (h.type == QAccessible::ObjectShow && h.role == QAccessible::Notification && !h.name.isEmpty()) out << h.name;
    return out;
}

std::optional<QString> steamIdCheck(const QString& text) {
    for (const QChar c : text)
        if (!c.isDigit()) return QStringLiteral("Steam ID should contain digits only");
    if (text.size() != 17) return QStringLiteral("Steam ID should be exactly 17 digits");
    return std::nullopt;
}

struct Window {
    QWidget window;
    QVBoxLayout* col = new QVBoxLayout(&window);
    Window() { window.resize(600, 400); }
    void show() {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};
}  // namespace

class AnnouncementsTest : public QObject {
    Q_OBJECT
    QList<Heard> m_heard;
    ShowWitness m_shows;

private Q_SLOTS:
    void init() {
        m_heard.clear();
        g_heard = &m_heard;
        kit_a11y::setChangeWitnessForTest(&listen);
        qApp->installEventFilter(&m_shows);
    }
    void cleanup() {
        qApp->removeEventFilter(&m_shows);
        kit_a11y::setChangeWitnessForTest(nullptr);
        g_heard = nullptr;
    }

    void changesAreSpoken_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("steps");   // what is shown or typed, in turn ("!validate": the field is checked as a press does)
        QTest::addColumn<QStringList>("spoken");  // what the reader speaks for the steps, in order
        QTest::newRow("a field's check") << "field" << QStringList{"123"} << QStringList{"Steam ID should be exactly 17 digits"};
        QTest::newRow("a field's check turning while shown")
            << "field" << QStringList{"12", "a"} << QStringList{"Steam ID should be exactly 17 digits", "Steam ID should contain digits only"};
        QTest::newRow("a field's check asked for again by a press")
            << "field" << QStringList{"123", "!validate"} << QStringList{"Steam ID should be exactly 17 digits", "Steam ID should be exactly 17 digits"};
        QTest::newRow("a toast") << "toast" << QStringList{"Your settings could not be saved"} << QStringList{"Your settings could not be saved"};
        QTest::newRow("a settings outcome") << "result" << QStringList{"Saved. Restart Vexarin to apply."} << QStringList{"Saved. Restart Vexarin to apply."};
        QTest::newRow("a settings outcome replaced while shown")
            << "result" << QStringList{"Saved. Restart Vexarin to apply.", "The setting was not saved. Try again."}
            << QStringList{"Saved. Restart Vexarin to apply.", "The setting was not saved. Try again."};
        QTest::newRow("a status with no line of its own")
            << "say" << QStringList{"Signing in…", "Sign in. Enter your Steam ID and API token."}
            << QStringList{"Signing in…", "Sign in. Enter your Steam ID and API token."};
    }
    void changesAreSpoken() {
        QFETCH(QString, source);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, spoken);
        Window w;
        AuthTextField* field = nullptr;
        ResultLineController controller;
        if (source == QLatin1String("field")) {
            field = new AuthTextField(QStringLiteral("Steam ID"), &steamIdCheck);
            w.col->addWidget(field);
        } else if (source == QLatin1String("result")) {
            w.col->addWidget(new ResultLine(&controller));
        }
        w.col->addStretch(1);
        w.show();
        m_heard.clear();
        for (const QString& step : steps) {
            if (field && step == QLatin1String("!validate")) field->validate();
            else if (field) QTest::keyClicks(field->edit(), step);
            else if (source == QLatin1String("toast")) OverlayHost::of(&w.window)->showSnackBar(step);
            else if (source == QLatin1String("result")) controller.show(step, step.contains(QLatin1String("not")));
            else kit_a11y::say(&w.window, step);
            QCoreApplication::processEvents();
        }
        QCOMPARE(::spoken(m_heard), spoken);
    }

    // A reader walks a window's children by their places in its list, and is told of no move
    // among them. Each thing said (the title of every page a route shows, a while after it) must
    // leave every child a reader already found in its place: moved one on mid-walk, the page a
    // reader was reading came round again and every control of it was listed twice.
    void sayingKeepsTheWindowsChildrenInPlace() {
        // The app's own window, its page in it and an overlay layer over that (the host keeps its
        // layers above anything added to the window).
        RootWindow root;
        root.resize(600, 400);
        auto* page = new QWidget;
        page->setObjectName(QStringLiteral("page"));
        auto* col = new QVBoxLayout(page);
        col->addWidget(new QLineEdit);
        root.setContent(page);
        OverlayHost::of(&root)->addLayer(new QWidget);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&root);
        QVERIFY(window);
        auto children = [window] {
            QList<QObject*> out;
            for (int i = 0; i < window->childCount(); ++i) out << (window->child(i) ? window->child(i)->object() : nullptr);
            return out;
        };
        QList<QObject*> found = children();
        QVERIFY(found.contains(page));
        // More than the announcers the window keeps, so a reused one is said too.
        for (const QString& text : {QStringLiteral("Game Analysis"), QStringLiteral("Performance Profile"), QStringLiteral("Goal Setting"),
                                    QStringLiteral("Settings")}) {
            kit_a11y::say(page, text);
            QCoreApplication::processEvents();
            const QList<QObject*> now = children();
            QVERIFY2(now.mid(0, found.size()) == found,
                     qPrintable(QStringLiteral("saying \"%1\" moved the window's children: %2 of them before, %3 after, the page from place %4 to %5")
                                    .arg(text)
                                    .arg(found.size())
                                    .arg(now.size())
                                    .arg(found.indexOf(page))
                                    .arg(now.indexOf(page))));
            found = now;
        }
    }
};

VEXARIN_TEST(AnnouncementsTest)
#include "tst_announcements.moc"
