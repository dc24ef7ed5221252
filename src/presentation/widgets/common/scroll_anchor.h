#pragma once
// Keeps what the player looks at in a scroll area in its place while a refresh rebuilds the
// content around it. A refresh replaces widgets, and the content is laid out again over the next
// passes: it may be shorter for a moment (the view's position is then cut to fit and never comes
// back) and what stands above the view may grow or shrink. The anchor is the first of the given
// sections (widgets that outlive the refresh) reaching into the view; its distance from the view's
// top is kept through every pass that follows, until the player scrolls.
#include <QList>
#include <QObject>
#include <QPointer>

class QScrollArea;
class QWidget;

class ScrollAnchor : public QObject {
    Q_OBJECT
public:
    explicit ScrollAnchor(QScrollArea* area);
    // Takes the anchor now, before the refresh changes anything. At the top of the content there
    // is nothing to hold: the view stays at the top by itself.
    void hold(const QList<QWidget*>& sections);
    void release();
    bool holding() const { return m_anchor != nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int anchorTop() const;
    void apply();
    QScrollArea* m_area;
    QPointer<QWidget> m_anchor;
    QList<QPointer<QWidget>> m_watched;
    int m_offset = 0;
};
