#pragma once
// PLACEHOLDER page for a screen that is not built yet: it carries the screen's name as its object
// name and says plainly that the screen is still to come.
#include <QVariantMap>
#include <QWidget>

class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& screenName, const QVariantMap& arguments = {}, QWidget* parent = nullptr);
    QString screenName() const { return objectName(); }
    QVariantMap arguments() const { return m_arguments; }

private:
    QVariantMap m_arguments;
};
