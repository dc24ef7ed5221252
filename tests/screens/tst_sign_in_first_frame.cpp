// The app's first sign-in frame: the page comes whole, its box, header and actions where they stay,
// and the page tells once its title, held back by its entrance, has been painted.
#include "test_registry.h"

#include "stepped_animation_driver.h"

#include "presentation/screens/auth/login_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/reveal.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// What each frame of the page showed: whether the framed panel was part of it and, if so, where
// the panel and the header were painted and whether the Steam button was there.
class FrameRecorder : public QObject {
public:
    struct Frame {
        bool panelShown = false;
        bool panelPainted = false;  // the frame painted the panel's box (not only some other part)
        QRect panel;
        QRect header;
        bool actions = false;
    };

    FrameRecorder(QWidget* window, LoginScreen* page) : m_window(window), m_page(page) {
        m_view = page->findChild<QWidget*>(QStringLiteral("login-panel"));
        // The page's own paint is part of every frame.
        if (m_view) m_view->installEventFilter(this);
    }
    bool ready() const { return m_view != nullptr; }
    // Where they are now, once every pending layout has run.
    Frame settled() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return {true, true, rectIn(box()), rectIn(header()), true};
    }
    const QList<Frame>& frames() const { return m_frames; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !m_page) return false;
        if (watched == m_view) {
            QWidget* b = box();
            m_frames.append({b && b->isVisibleTo(m_window), false, {}, {}, false});
            if (b && b != m_box) {
                m_box = b;
                b->installEventFilter(this);
            }
        } else if (watched == m_box && !m_frames.isEmpty()) {
            auto* steam = m_page->findChild<CustomButton*>(QStringLiteral("sign-in-steam-button"));
            Frame& f = m_frames.last();
            f.panelPainted = true;
            f.panel = rectIn(m_box);
            f.header = header() ? rectIn(header()) : QRect();
            f.actions = steam && steam->isVisibleTo(m_window);
        }
        return false;
    }

private:
    QWidget* box() const { return m_page ? m_page->findChild<QWidget*>(QStringLiteral("sign-in-panel")) : nullptr; }
    QWidget* header() const { return m_page ? m_page->findChild<QWidget*>(QStringLiteral("header-band")) : nullptr; }
    QRect rectIn(QWidget* w) const { return w ? QRect(w->mapTo(m_window, QPoint(0, 0)), w->size()) : QRect(); }
    QWidget* m_window;
    QPointer<LoginScreen> m_page;
    QWidget* m_view = nullptr;
    QPointer<QWidget> m_box;
    QList<Frame> m_frames;
};
} // namespace

class SignInFirstFrameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { UiScaleController::instance().reset(); }

    void panelIsWholeInTheFirstFrame_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("scale");
        QTest::newRow("design window") << QSize(1440, 900) << 1.0;
        QTest::newRow("smallest window") << QSize(1280, 800) << 1.0;
        QTest::newRow("large window") << QSize(1920, 1080) << 1.0;
        QTest::newRow("smallest window, larger UI") << QSize(1280, 800) << 1.25;
        QTest::newRow("odd size, smaller UI") << QSize(1367, 811) << 0.9;
    }

    // The first frame has the panel with its actions, and every frame has the panel and the header
    // in the very same place and size, so nothing jumps.
    void panelIsWholeInTheFirstFrame() {
        QFETCH(QSize, window);
        QFETCH(double, scale);
        UiScaleController::instance().setScale(scale);
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        AppScaleShell::install(&root);
        root.resize(window);
        auto* page = new LoginScreen(nullptr, {});
        layout->addWidget(page);
        FrameRecorder recorder(&root, page);
        QVERIFY(recorder.ready());

        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QTRY_VERIFY(!recorder.frames().isEmpty());
        QVERIFY2(recorder.frames().first().panelPainted, "the first frame was painted without the panel");
        const FrameRecorder::Frame settled = recorder.settled();
        QVERIFY(settled.panel.height() > 0 && settled.header.height() > 0);
        for (const FrameRecorder::Frame& f : recorder.frames()) {
            if (!f.panelPainted) continue;
            QVERIFY2(f.actions, "a frame showed the panel without its actions");
            QCOMPARE(f.panel, settled.panel);
            QCOMPARE(f.header, settled.header);
        }
    }

    void toldOnceTheTitleIsPainted_data() {
        QTest::addColumn<bool>("entrance");
        QTest::newRow("first page of a run: the title rises in") << true;
        QTest::newRow("header seen before: the title is at rest") << false;
    }

    // Start-up waits for this: not while the entrance still hides the title, once from the turn
    // after the frame that first shows it, and never again.
    void toldOnceTheTitleIsPainted() {
        QFETCH(bool, entrance);
        Reveal::forgetSeenForTest();
        if (!entrance) Reveal::markSeen(QStringLiteral("sign-in.steam.header"));
        setMotionAnswerPending(false);
        SteppedAnimationDriver driver;
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        AppScaleShell::install(&root);
        root.resize(1440, 900);
        auto* page = new LoginScreen(nullptr, {});
        layout->addWidget(page);
        QSignalSpy painted(page, &LoginScreen::titlePainted);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QCoreApplication::processEvents();
        if (entrance) {
            QVERIFY(!page->hasPaintedTitle());
            QCOMPARE(painted.count(), 0);
            driver.advance(16);
        }
        QTRY_VERIFY(page->hasPaintedTitle());
        QTRY_COMPARE(painted.count(), 1);
        driver.advance(400);
        root.repaint();
        QCoreApplication::processEvents();
        QCOMPARE(painted.count(), 1);
    }
};
VEXARIN_TEST(SignInFirstFrameTest)

#include "tst_sign_in_first_frame.moc"
