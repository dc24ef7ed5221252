// A text measured in a part of a page before the part was in the window takes the window's sizes
// once the part is moved in, though only the part's root hears of the move.
#include "test_registry.h"

#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QTest>
#include <QVBoxLayout>

#include <cmath>

class KitTextMovesTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UiScaleController::instance().restore(std::nullopt); }

    void textTakesTheSizesOfTheWindowItIsMovedInto_data() {
        QTest::addColumn<bool>("wrap");
        QTest::newRow("one line") << false;
        QTest::newRow("wrapped") << true;
    }
    void textTakesTheSizesOfTheWindowItIsMovedInto() {
        QFETCH(bool, wrap);
        QWidget window;
        window.resize(1440, 900);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // Built and laid out apart: the part is a window of its own, far smaller than the design.
        auto* part = new QWidget;
        part->resize(640, 480);
        auto* partLayout = new QVBoxLayout(part);
        // As wide in both windows, so a wrapped text is asked its height at the same width again.
        auto* holder = new QWidget;
        holder->setFixedWidth(320);
        auto* holderLayout = new QVBoxLayout(holder);
        KitTextOptions options = wrap ? KitTextOptions{} : KitTextOptions::oneLine();
        auto* text = new KitText(QStringLiteral("Average game duration across the last twenty matches"), KitText::scaled(AppTheme::title16), options);
        holderLayout->addWidget(text);
        partLayout->addWidget(holder);
        partLayout->addStretch();
        partLayout->activate();
        holderLayout->activate();
        const int apart = text->height();

        column->addWidget(part);
        const auto fresh = [&] { return text->hasHeightForWidth() ? text->heightForWidth(text->width()) : text->sizeHint().height(); };
        QTRY_VERIFY(part->isVisible());
        QVERIFY2(fresh() != apart, "the window's metrics should give the text another height");
        QTRY_COMPARE(text->height(), fresh());
        QCOMPARE(text->height(), int(std::ceil(text->currentLayout().height)));
    }
};

VEXARIN_TEST(KitTextMovesTest)
#include "tst_kit_text_moves.moc"
