#pragma once
// What the router shows for a location it has no page for (or that redirects in a loop): the
// app's empty-state panel saying which page is missing, and the frame's back button, so the
// player is never left without a way out.
#include <QPointer>
#include <QWidget>
#include <functional>

class CutBackButton;
class EmptyState;
class QVBoxLayout;

class RouteErrorPage : public QWidget {
    Q_OBJECT
public:
    // goBack leaves the page (the navigation history's back, which goes home without history).
    explicit RouteErrorPage(std::function<void()> goBack, QWidget* parent = nullptr);
    void setLocation(const QString& path);
    QString title() const;
    QString message() const;
    CutBackButton* backButton() const { return m_back; }
    QWidget* actionButton() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::function<void()> m_goBack;
    CutBackButton* m_back = nullptr;
    QPointer<EmptyState> m_state;
    QVBoxLayout* m_column = nullptr;
    QString m_title, m_message;
};
