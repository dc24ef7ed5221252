#pragma once
// Stand-ins holding the slots of the performance panels that are not built yet: the trend chart
// and the most-played heroes table. Each keeps what the
// screen hands it, so the slot's wiring is in place and tested, and draws only an empty panel.
#include <QVariantList>
#include <QWidget>

class InertPanelPlaceholder : public QWidget {
    Q_OBJECT
public:
    InertPanelPlaceholder(const QString& name, double height, QWidget* parent = nullptr);
    double designHeight() const { return m_height; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
protected:
    void paintEvent(QPaintEvent*) override;
private:
    double m_height;
};

// The trend chart's slot: given the chart points, oldest match first.
class InertTrendChartPanelPlaceholder : public InertPanelPlaceholder {
    Q_OBJECT
public:
    explicit InertTrendChartPanelPlaceholder(QVariantList points, QWidget* parent = nullptr);
    const QVariantList& points() const { return m_points; }
private:
    QVariantList m_points;
};

class InertMostPlayedHeroesPlaceholder : public InertPanelPlaceholder {
    Q_OBJECT
public:
    // Hero ids in display order.
    explicit InertMostPlayedHeroesPlaceholder(QList<qint64> heroIds, QWidget* parent = nullptr);
    const QList<qint64>& heroIds() const { return m_heroIds; }
private:
    QList<qint64> m_heroIds;
};
