#pragma once
// A page's rebuild from its providers, held while another page of the window covers it.
//
// The tab pages stay alive under the shell's other pages (the session summary, settings, the
// post-game detail). A provider that reloads while the player is elsewhere (the refresh after a
// session) would otherwise rebuild every such page on the UI thread at once, in steps long enough
// to hold up the next webhook event or frame. A covered page instead only notes that it is behind,
// and catches up once, with whatever its providers hold by then, when it is shown again: from its
// show event, before its first frame, so the player never sees the old data.
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

class RebuildWhenShown : public QObject {
    Q_OBJECT
public:
    RebuildWhenShown(QWidget* page, std::function<void()> rebuild);

    // A provider changed: rebuilds now when the page can be seen (or stands on its own, as in a
    // render), else marks it behind.
    void request();
    // A change that needs only part of the rebuild: `part` runs now when the page can be seen;
    // a covered page is marked behind, and its catch-up is the whole rebuild.
    void requestPart(const std::function<void()>& part);
    // The page lies in a shown window but is not visible itself (another page covers it), or its
    // window is minimised.
    bool covered() const;
    bool behind() const { return m_behind; }
    // Requests held back while covered (a count for tests and benches).
    int held() const { return m_held; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_page;
    std::function<void()> m_rebuild;
    bool m_behind = false;
    int m_held = 0;
};
