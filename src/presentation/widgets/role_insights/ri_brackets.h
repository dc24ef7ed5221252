#pragma once
// The corner ornament over a role-insights web stage: two 16 px brackets in the accent colour, one
// at the top-left and one at the bottom-right, `inset` pixels inside the edges. It fills its parent,
// follows its size and lets every pointer event through to what lies below.
#include <QRectF>
#include <QSizeF>
#include <QWidget>

class QPainter;

class RiWebBrackets : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBracketSize = 16.0;
    static constexpr double kLineWidth = 2.0;
    // Every use passes 12.
    explicit RiWebBrackets(double inset = 12.0, QWidget* parent = nullptr);
    double inset() const { return m_inset; }

    // The two bracket squares for a box of `size`, top-left first.
    static QRectF topLeftBracket(QSizeF size, double inset);
    static QRectF bottomRightBracket(QSizeF size, double inset);
    static void paint(QPainter& p, QSizeF size, double inset);

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fillParent();
    double m_inset;
};
