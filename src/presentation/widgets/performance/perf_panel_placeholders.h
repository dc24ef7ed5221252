#pragma once
// Stand-in holding the slot of the performance panel that is not built yet: the role insights.
// It keeps what the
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
