#pragma once
// Hover tips of the analysis kit: a plain-text box on the window's overlay host, shown after the
// theme's tooltip wait while the pointer rests on its host and removed when it leaves.
#include "presentation/widgets/common/kit_text.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class ClockTimer;

// A box of plain text on the tooltip surface. It never takes the pointer.
class PgaTipBox : public QWidget {
    Q_OBJECT
public:
    struct Look {
        KitText::StyleFn style;
        QSizeF padding{10, 6};  // design pixels, horizontal and vertical
        QColor border;
        double maxWidth = 280;  // design pixels
    };
    PgaTipBox(const QString& text, Look look, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    KitTextLayout layout() const;
    QString m_text;
    Look m_look;
};

// Shows a tip for `host` after the wait. `place` gets the tip's size and the host's rectangle in
// the overlay's coordinates and returns the tip's top-left there.
class PgaDelayedTip : public QObject {
    Q_OBJECT
public:
    using Make = std::function<QWidget*()>;
    using Place = std::function<QPoint(QSize tip, QRect host)>;
    PgaDelayedTip(QWidget* host, Make make, Place place);
    ~PgaDelayedTip() override;
    QWidget* tip() const { return m_tip; }
    bool isWaiting() const;
    // Shows the tip at once (still snapshots).
    void showNow();
    void hide();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* m_host;
    Make m_make;
    Place m_place;
    std::unique_ptr<ClockTimer> m_wait;
    QPointer<QWidget> m_tip;
};
