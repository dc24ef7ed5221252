#pragma once
// Stand-ins holding the slots of the performance panels that are not built yet: the role insights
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

class InertRoleInsightsSectionPlaceholder : public InertPanelPlaceholder {
    Q_OBJECT
public:
    explicit InertRoleInsightsSectionPlaceholder(QWidget* parent = nullptr);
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
