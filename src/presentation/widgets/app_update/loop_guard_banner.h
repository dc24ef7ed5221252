#pragma once
// The notice under the app bar after the restart-loop guard saw the app crash repeatedly right
// after start: shown while that loop was recorded under a minute ago and the player has not
// dismissed it. A tap opens the settings, where the updates can be reset.
#include <QWidget>

#include <functional>
#include <memory>

class ClockTimer;
class KitText;
class RestartLoopGuard;

class LoopGuardBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kText =
        "Recent updates look unstable: Vexarin stopped during start-up several times in a row. Tap to see details.";
    // go opens a location ("/settings").
    explicit LoopGuardBanner(std::function<void(const QString&)> go = {}, QWidget* parent = nullptr, RestartLoopGuard* guard = nullptr);
    ~LoopGuardBanner() override;
    // Looks at the guard again (the main layout calls it when it rebuilds).
    void refresh();
    void dismiss();
    void tap();
    bool dismissed() const { return m_dismissed; }
    bool shown() const { return !isHidden(); }
    QRectF closeRect() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    std::function<void(const QString&)> m_go;
    RestartLoopGuard* m_guard;
    bool m_dismissed = false;
    std::unique_ptr<ClockTimer> m_recheck;
};
