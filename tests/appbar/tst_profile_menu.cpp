/*
 * Drives the app bar's profile face, its avatar and the profile menu with synthetic input, and
 * checks what is shown and what a choice leads to. Most cases build a PlayerWorld and then a
 * window over it, so the providers outlive the bar that points at them. The menu opens as an
 * overlay route on the window; a chosen path comes back through the callback given to the bar and
 * lands in a list, while logging out leads to a dialog. A loopback HTTP server, started once on
 * its own thread, answers the avatar cases.
 */
#include "test_registry.h"

#include "appbar_test_env.h"

#include "presentation/widgets/app_bar/app_bar.h"
#include "presentation/widgets/app_bar/profile_avatar.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/profile_image_loader.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <httplib.h>
#include <thread>

namespace {
// QBuffer writes straight into `out`, so the encoded bytes are all there when save() returns.
QByteArray png(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return out;
}

// Sends the event to the widget directly, so hover does not depend on where the real pointer is.
// sendEvent() is synchronous: the handler has run by the time this returns, and the event can live
// on the stack.
void enterProfileMenu(QWidget* w) {
    QEnterEvent e(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(w, &e);
}
void leaveProfileMenu(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// The bar over real player providers in a window of its own.
struct MenuWindow {
    QWidget window;
    QStringList went;
    // Owned by `window` as its Qt child, so it is not deleted here.
    CustomAppBar* bar = nullptr;
    // The config holds raw pointers into `world`, so declare the world before the MenuWindow. The
    // callback captures `this`, which ties it to this object's address.
    MenuWindow(PlayerWorld& world, int width = 1440) {
        window.resize(width, 700);
        new QVBoxLayout(&window);
        AppBarConfig c;
        c.go = [this](const QString& to) { went << to; };
        c.profile = &world.profile;
        c.performance = &world.performance;
        bar = new CustomAppBar(c, &window);
        window.layout()->addWidget(bar);
        window.show();
        // Focus moves only inside the active window.
        QApplication::setActiveWindow(&window);
        // A miss only warns: cases that need no focus still run, and a focus check fails at its
        // own line.
        if (!QTest::qWaitForWindowActive(&window)) qWarning("window not active");
    }
    ProfileMenuButton* button() const { return bar->rightSection()->profileButton(); }
    // Null when no overlay is open. The method is const, which makes `window` const here, hence
    // the cast to the plain pointer that of() is given.
    OverlayRoute* route() const { return OverlayHost::of(const_cast<QWidget*>(&window))->topRoute(); }
};
}  // namespace

class ProfileMenuTest : public QObject {
    Q_OBJECT
    httplib::Server m_server;
    // Has to be joined before the test object goes, since destroying a joinable std::thread ends
    // the process.
    std::thread m_thread;
    int m_port = 0;

    // Valid only after initTestCase() has bound the port. Qt Test calls that before the _data
    // functions, so rows built from this carry the real port.
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path)); }

private Q_SLOTS:
    // Every route is registered before the listening thread starts, so the handler table does not
    // change while it is being served.
    void initTestCase() {
        runTask(RankIconHelper::initialize());
        // The picture is 4:3 while the avatar case expects a square, so a decode that kept the
        // source shape would fail there.
        const std::string good = png(120, 90).toStdString();
        m_server.set_tcp_nodelay(true);
        // One response per connection: no idle keep-alive connection occupies a server worker when
        // cleanup stops the server.
        m_server.set_keep_alive_max_count(1);
        // The bytes are captured by value because the handler runs on server threads long after
        // this function has returned.
        m_server.Get("/good.png", [good](const httplib::Request&, httplib::Response& r) { r.set_content(good, "image/png"); });
        // The body runs 1024 bytes past the loader's limit.
        m_server.Get("/huge.png", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(std::string(size_t(ProfileImageLoader::kMaxBytes + 1024), 'x'), "image/png");
        });
        // The header claims PNG but the body is markup, so the content type alone must not be
        // enough to yield a photo.
        m_server.Get("/garbage.png", [](const httplib::Request&, httplib::Response& r) { r.set_content("<svg onload=alert(1)>", "image/png"); });
        m_server.Get("/to-file", [](const httplib::Request&, httplib::Response& r) { r.set_redirect("file:///etc/hostname"); });
        // Binding on this thread makes the port known before any row needs it. A failed bind gives
        // a value below 1, and the check then returns before the thread is started.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        QVERIFY(m_port > 0);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    void cleanupTestCase() {
        // stop() makes listen_after_bind() return, so it has to come before join(), which would
        // otherwise wait forever. The thread is not joinable if the bind failed.
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }

    // ---- the face and the header ----------------------------------------------------------------

    void withoutStatisticsTheNameIsUnknown() {
        PlayerWorld world;
        MenuWindow w(world);
        ProfileFace* face = w.bar->rightSection()->face();
        QCOMPARE(face->nameText(), QStringLiteral("Unknown"));
        QVERIFY(face->avatar()->photo().isNull());
        // Without statistics no picture is even asked for, as opposed to one asked for and
        // refused.
        QVERIFY(face->avatar()->requestedUrl().isEmpty());
        // The panel is read right after open() with no event loop in between, so open() has to
        // build it synchronously.
        w.button()->open();
        ProfileMenuPanel* panel = w.button()->panel();
        QVERIFY(panel);
        QCOMPARE(panel->objectName(), QStringLiteral("profileMenu.panel"));
        QVERIFY(panel->findChild<QWidget*>(QStringLiteral("profileMenu.headerHairline")));
        QCOMPARE(panel->nameText(), QStringLiteral("Unknown"));
        QVERIFY(!panel->rankText());
    }

    // The bar is laid out while the name is still "Unknown"; the name that arrives afterwards gets
    // the room it needs, at both common widths.
    void nameArrivingLaterIsShownWhole_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1440") << 1440;
        QTest::newRow("1280") << 1280;
    }
    void nameArrivingLaterIsShownWhole() {
        QFETCH(int, width);
        PlayerWorld world;
        MenuWindow w(world, width);
        ProfileFace* face = w.bar->rightSection()->face();
        QCOMPARE(face->nameText(), QStringLiteral("Unknown"));
        // Lets the layout settle around the short "Unknown" first. Without this the longer name
        // could arrive before the first layout, and growing afterwards would not be exercised.
        QCoreApplication::processEvents();
        world.loadStats(QStringLiteral("Rune Keeper"), std::nullopt);
        QCOMPARE(face->nameText(), QStringLiteral("Rune Keeper"));
        auto* name = face->findChild<KitText*>(QStringLiteral("profile-face-name"));
        // Relayout after a text change goes through posted events, so this polls. Both parts
        // matter: the text is not cut, and the button has at least the width its hint asks for.
        QTRY_VERIFY2(!name->currentLayout().elided && w.button()->width() >= w.button()->sizeHint().width(),
                     qPrintable(QStringLiteral("name box %1 px, button %2 px of %3").arg(name->width()).arg(w.button()->width()).arg(w.button()->sizeHint().width())));
        QVERIFY(name->currentLayout().width <= name->width());
    }

    // Names and ranks are shown as the text they are, never as markup.
    void markupLikeNameShowsLiterally() {
        PlayerWorld world;
        // Holds a tag, an entity and an image element, so rich-text detection, escaping or
        // unescaping anywhere on the way would change the result. Here the name is loaded before
        // the bar exists, the reverse of the late-arrival case.
        const QString name = QStringLiteral("<b>Rune</b> &amp; <img src=x>");
        world.loadStats(name, std::nullopt);
        MenuWindow w(world);
        QCOMPARE(w.bar->rightSection()->face()->nameText(), name);
        w.button()->open();
        QCOMPARE(w.button()->panel()->nameText(), name);
        auto* shown = w.button()->panel()->findChild<KitText*>(QStringLiteral("profileMenu.name"));
        QCOMPARE(shown->text(), name);
        QCOMPARE(w.button()->panel()->rankText(), world.performance.rankInfo());
        // Two empty optionals compare equal, so the comparison above proves something only if a
        // rank is present.
        QVERIFY(w.button()->panel()->rankText().has_value());
    }

    // `asked` tells whether the avatar takes up a URL at all, `shown` whether a photo results.
    // Rows with asked but not shown are turned down in the course of loading; the default picture
    // and the empty URL never get that far.
    void avatarLoadsOnlyASafePicture_data() {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("asked");
        QTest::newRow("a picture") << url("/good.png") << true << true;
        QTest::newRow("Steam's default") << SteamAvatar::kDefaultAvatarUrl << false << false;
        QTest::newRow("empty") << QString() << false << false;
        // The first row loads over plain http from loopback, so this one is about another host.
        QTest::newRow("not https") << QStringLiteral("http://example.com/a.png") << false << true;
        QTest::newRow("a file") << QStringLiteral("file:///etc/hostname") << false << true;
        QTest::newRow("redirect to a file") << url("/to-file") << false << true;
        QTest::newRow("too large") << url("/huge.png") << false << true;
        QTest::newRow("not a picture") << url("/garbage.png") << false << true;
    }
    void avatarLoadsOnlyASafePicture() {
        QFETCH(QString, photo);
        QFETCH(bool, shown);
        QFETCH(bool, asked);
        PlayerWorld world;
        world.loadStats(QStringLiteral("Rune Keeper"), photo);
        AppBarAvatar avatar(&world.profile);
        QCOMPARE(!avatar.requestedUrl().isEmpty(), asked);
        // A URL refused at once has settled already, and waiting for the signal would then run
        // into the 10 s timeout. No event loop runs between this check and the spy.
        if (avatar.isLoading()) {
            QSignalSpy settled(&avatar, &AppBarAvatar::settled);
            QVERIFY(settled.wait(10000));
        }
        QCOMPARE(!avatar.photo().isNull(), shown);
        // The 120 x 90 source has to come out as a square of kDecodeSide.
        if (shown) QCOMPARE(avatar.photo().size(), QSize(AppBarAvatar::kDecodeSide, AppBarAvatar::kDecodeSide));
    }

    // ---- the menu -------------------------------------------------------------------------------

    void keyboardOpensMovesAndChooses() {
        PlayerWorld world;
        MenuWindow w(world);
        ProfileMenuButton* button = w.button();
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Space);
        OverlayRoute* route = w.route();
        QVERIFY(route && route->isOpen());
        ProfileMenuPanel* panel = button->panel();
        const QList<ProfileMenuRow*> rows = panel->rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]->objectName(), QStringLiteral("profileMenu.entry.profile"));
        QCOMPARE(rows[1]->objectName(), QStringLiteral("profileMenu.entry.logout"));
        // Opening highlights neither row, which is why the first Down below lands on row 0 and not
        // on row 1.
        QVERIFY(!rows[0]->isFocusHighlighted() && !rows[1]->isFocusHighlighted());

        // No row has focus yet, so the first key goes to the panel. Later keys go to whichever
        // widget holds focus, as focus moves along with the highlight.
        QTest::keyClick(panel, Qt::Key_Down);
        QVERIFY(rows[0]->isFocusHighlighted());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(rows[1]->isFocusHighlighted() && !rows[0]->isFocusHighlighted());
        // Held down: repeats walk on too.
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Up);
        // The last argument marks the event as auto-repeat. The press took the highlight from row
        // 1 to row 0, and the repeat wraps it from row 0 back to row 1; if repeats were ignored,
        // row 0 would still be lit.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(QApplication::focusWidget(), &repeat);
        QVERIFY(rows[1]->isFocusHighlighted());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QVERIFY(rows[0]->isFocusHighlighted());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!route->isOpen());
        // Exactly one entry: the choice is reported once.
        QCOMPARE(w.went, QStringList{QStringLiteral("/profile")});
    }

    void closingWithoutChoosingReportsNothing_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("tap outside") << false;
    }
    void closingWithoutChoosingReportsNothing() {
        QFETCH(bool, escape);
        PlayerWorld world;
        MenuWindow w(world);
        w.button()->open();
        // Fetched while the menu is open, because the checks after closing need it. isOpen() has
        // to turn false at once, without waiting for a closing transition.
        OverlayRoute* route = w.route();
        QVERIFY(route);
        // Escape goes to the panel, the tap to the route itself. The point (20, 600) is in the
        // lower left of the 1440 x 700 window, away from the menu.
        if (escape)
            QTest::keyClick(w.button()->panel(), Qt::Key_Escape);
        else
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(20, 600));
        QVERIFY(!route->isOpen());
        QVERIFY(w.went.isEmpty());
        // Logging out shows up as this dialog and not as a path in `went`, so both entries are
        // covered.
        QVERIFY(!w.window.findChild<CustomDialog*>(QStringLiteral("sign-out-dialog")));
    }

    void buttonGoneBeforeTheChoiceReportsNothing() {
        PlayerWorld world;
        QWidget window;
        window.resize(800, 600);
        QStringList chosen;
        // Built without the bar so that the button can be deleted alone while its menu is open.
        // The callback here gets the entry's key, not a path.
        auto* button = new ProfileMenuButton(new QWidget, {}, profileMenuEntries(), [&chosen](const QString& k) { chosen << k; },
                                             ProfileMenuSources{&world.profile, &world.performance}, &window);
        button->setGeometry(500, 10, 100, 30);
        window.show();
        button->open();
        // QPointer turns null if the object is deleted, so the checks after the delete can tell a
        // vanished route from a closed one.
        QPointer<OverlayRoute> route = OverlayHost::of(&window)->topRoute();
        QPointer<ProfileMenuPanel> panel = button->panel();
        QVERIFY(route && panel);
        delete button;
        // Uses the panel after its button is gone: the open menu must not be torn down with the
        // button, and choosing must still close it without calling back.
        QTest::keyClick(panel->rows().first(), Qt::Key_Return);
        QVERIFY(!route || !route->isOpen());
        QVERIFY(chosen.isEmpty());
    }

    void logOutTurnsRedOnlyUnderThePointer() {
        PlayerWorld world;
        MenuWindow w(world);
        w.button()->open();
        ProfileMenuRow* logout = w.button()->panel()->rows()[1];
        ProfileMenuRow* profile = w.button()->panel()->rows()[0];
        // Colours are 0xAARRGGBB. This is the opaque pale blue (197, 220, 255) both rows have at
        // rest; the hover colour below is the red (255, 77, 77).
        QCOMPARE(logout->labelColor(), QColor::fromRgba(0xFFC5DCFF));
        enterProfileMenu(profile);
        QCOMPARE(profile->labelColor(), QColor::fromRgba(0xFFC5DCFF));  // not destructive
        enterProfileMenu(logout);
        QCOMPARE(logout->labelColor(), QColor::fromRgba(0xFFFF4D4D));
        QVERIFY(!logout->isFocusHighlighted());  // the pointer shows no focus border
        leaveProfileMenu(logout);
        QCOMPARE(logout->labelColor(), QColor::fromRgba(0xFFC5DCFF));
    }

    // The panel's right edge is the button's, unless the window ends first.
    void panelAlignsToTheButtonAndStaysInTheWindow_data() {
        QTest::addColumn<int>("buttonRight");
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("panelRight");
        // The expected edge is the smaller of the first two columns: min(700, 800) = 700 here,
        // min(900, 800) = 800 in the next row.
        QTest::newRow("inside") << 700 << 800 << 700;
        QTest::newRow("window narrower than the button's right edge") << 900 << 800 << 800;
    }
    void panelAlignsToTheButtonAndStaysInTheWindow() {
        QFETCH(int, buttonRight);
        QFETCH(int, windowWidth);
        QFETCH(int, panelRight);
        PlayerWorld world;
        QWidget window;
        window.resize(windowWidth, 600);
        auto* button = new ProfileMenuButton(new QWidget, {}, profileMenuEntries(), {}, ProfileMenuSources{&world.profile, &world.performance},
                                             &window);
        // With a right edge of 700 the button spans x 600 to 700 and y 10 to 40.
        button->setGeometry(buttonRight - 100, 10, 100, 30);
        window.show();
        button->open();
        OverlayRoute* route = OverlayHost::of(&window)->topRoute();
        // Jumps to the end of the opening transition, so the geometry read below is the final one.
        route->finishTransition();
        const QRect panel = button->panel()->geometry();
        // Not QRect::right(), which is x + width - 1 and would give 699 for the first row.
        QCOMPARE(panel.x() + panel.width(), panelRight);
        // The button's bottom edge, 10 + 30, plus a gap of 8.
        QCOMPARE(panel.y(), 40 + 8);
    }

    void signOutGoBackChangesNothing() {
        PlayerWorld world;
        // Gives the player a name and statistics, so there is something a sign-out would lose.
        world.loadStats(QStringLiteral("Rune Keeper"), std::nullopt);
        MenuWindow w(world);
        w.button()->open();
        QTest::keyClick(w.button()->panel()->rows()[1], Qt::Key_Return);
        auto* dialog = w.window.findChild<CustomDialog*>(QStringLiteral("sign-out-dialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->body()->titleText()->text(), QStringLiteral("Log out of Vexarin?"));
        QCOMPARE(dialog->body()->messageText()->text(), QStringLiteral("You’ll be signed out on this device. Progress is saved; sign in again anytime."));
        auto* logOut = dialog->findChild<CustomButton*>(QStringLiteral("sign-out-log-out"));
        // The config's colours are optional, so the expected value is wrapped too; a button left
        // at its default colour would fail.
        QCOMPARE(logOut->config().backgroundColor, std::optional(QColor::fromRgba(0xFFEF4444)));
        QCOMPARE(logOut->config().textColor, std::optional(QColor::fromRgba(0xFFF1F5F9)));
        dialog->findChild<CustomButton*>(QStringLiteral("sign-out-go-back"))->click();
        // Neither the dialog nor the menu beneath it may remain, and this holds directly after the
        // click.
        QVERIFY(!OverlayHost::of(&w.window)->topRoute());
        QVERIFY(world.performance.stats());
        QCOMPARE(world.profile.playerName(), std::optional(QStringLiteral("Rune Keeper")));
    }
};

VEXARIN_TEST(ProfileMenuTest)
#include "tst_profile_menu.moc"
