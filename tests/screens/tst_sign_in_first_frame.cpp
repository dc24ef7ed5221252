// The app's first sign-in frame: the page paints its frame and header before the actions exist,
// and the actions then come in exactly where that frame left room for them.
#include "test_registry.h"

#include "presentation/screens/auth/login_screen.h"
#include "presentation/widgets/common/custom_button.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

namespace {
// What each frame of the page showed: where the framed panel and the header were painted, and
// whether the Steam button was part of it.
class FrameRecorder : public QObject {
public:
    struct Frame {
        QRect panel;
        QRect header;
        bool actions = false;
    };

    FrameRecorder(QWidget* window, LoginScreen* page) : m_window(window), m_page(page) {
        m_panel = page->findChild<QWidget*>(QStringLiteral("sign-in-panel"));
        m_header = page->findChild<QWidget*>(QStringLiteral("header-band"));
        // The panel's own paint is part of every frame that shows it.
        if (m_panel) m_panel->installEventFilter(this);
    }
    bool ready() const { return m_panel && m_header; }
    // Where they are now, once every pending layout has run.
    Frame settled() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return {rectIn(m_panel), rectIn(m_header), true};
    }
    const QList<Frame>& frames() const { return m_frames; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_panel && event->type() == QEvent::Paint && m_page) {
            auto* steam = m_page->findChild<CustomButton*>(QStringLiteral("sign-in-steam-button"));
            m_frames.append({rectIn(m_panel), rectIn(m_header), steam && steam->isVisibleTo(m_window)});
        }
        return false;
    }

private:
    QRect rectIn(QWidget* w) const { return QRect(w->mapTo(m_window, QPoint(0, 0)), w->size()); }
    QWidget* m_window;
    QPointer<LoginScreen> m_page;
    QWidget* m_panel = nullptr;
    QWidget* m_header = nullptr;
    QList<Frame> m_frames;
};
} // namespace

class SignInFirstFrameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() {
        UiScaleController::instance().reset();
        LoginScreen::buildDeferredActions();
    }

    void actionsComeInWhereTheFirstFrameLeftRoom_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<double>("scale");
        QTest::newRow("design window") << QSize(1440, 900) << 1.0;
        QTest::newRow("smallest window") << QSize(1280, 800) << 1.0;
        QTest::newRow("large window") << QSize(1920, 1080) << 1.0;
        QTest::newRow("smallest window, larger UI") << QSize(1280, 800) << 1.25;
        QTest::newRow("odd size, smaller UI") << QSize(1367, 811) << 0.9;
    }

    // The first frame has the panel and header but no actions; the first frame with the actions
    // has the panel and the header in the very same place and size, so nothing jumps.
    void actionsComeInWhereTheFirstFrameLeftRoom() {
        QFETCH(QSize, window);
        QFETCH(double, scale);
        UiScaleController::instance().setScale(scale);
        QWidget root;
        auto* layout = new QVBoxLayout(&root);
        layout->setContentsMargins(0, 0, 0, 0);
        AppScaleShell::install(&root);
        root.resize(window);
        LoginScreen::deferActionsOfNextPage();
        auto* page = new LoginScreen(nullptr, {});
        layout->addWidget(page);
        QVERIFY(!page->hasActions());
        FrameRecorder recorder(&root, page);
        QVERIFY(recorder.ready());

        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Built by the page itself once its first frame is out, without any call from outside.
        QTRY_VERIFY(page->hasActions());
        QTRY_VERIFY(!recorder.frames().isEmpty() && recorder.frames().last().actions);

        const FrameRecorder::Frame first = recorder.frames().first();
        QVERIFY2(!first.actions, "the first frame was painted with the actions already built");
        QVERIFY(first.panel.height() > 0 && first.header.height() > 0);
        QList<FrameRecorder::Frame> compared = recorder.frames();
        compared.append(recorder.settled());
        for (const FrameRecorder::Frame& f : compared) {
            QCOMPARE(f.panel, first.panel);
            QCOMPARE(f.header, first.header);
        }
    }

    // Only the page asked for defers; one built after it is whole at once, and a first frame that
    // never came (a window not shown) does not keep the actions away once start-up moves on.
    void onlyTheNextPageWaitsAndStartUpCanEndTheWait() {
        LoginScreen::deferActionsOfNextPage();
        LoginScreen waiting(nullptr, {});
        LoginScreen whole(nullptr, {});
        QVERIFY(!waiting.hasActions());
        QVERIFY(whole.hasActions());
        LoginScreen::buildDeferredActions();
        QVERIFY(waiting.hasActions());
        QVERIFY(waiting.findChild<QWidget*>(QStringLiteral("sign-in-actions-outline")) == nullptr);
    }
};
VEXARIN_TEST(SignInFirstFrameTest)

#include "tst_sign_in_first_frame.moc"
