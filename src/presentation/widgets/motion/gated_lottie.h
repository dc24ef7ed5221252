#pragma once
// A looping Lottie animation (rlottie) that plays only while the application is in the foreground
// and the tickers above it are on. Frames advance on the injectable clock.
#include "core/lifecycle/running_animations.h"
#include "core/utils/clock.h"

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

struct LottieHandle;
class ForegroundAnimationGate;
class LifecycleTickerMode;
class OutOfViewHold;

struct LottieOptions {
    // rlottie always merges paths and applies layer opacity itself; the flags are carried for
    // callers that state them.
    bool enableMergePaths = true;
    bool applyOpacityToLayers = false;
};

class GatedLottie : public QWidget {
    Q_OBJECT
public:
    // asset: resource path such as ":/animation/Ellipsis.json"; size in logical pixels (<= 0: any).
    GatedLottie(QString asset, double size = 0.0, double frameRate = 30.0, LottieOptions options = {}, QWidget* parent = nullptr);
    ~GatedLottie() override;

    void setTint(std::optional<QColor> tint) { m_tint = tint; update(); }
    bool isLoaded() const { return bool(m_anim); }
    bool isPlaying() const;
    double progress() const;         // 0..1 through the loop
    int currentFrame() const;
    qint64 durationMs() const { return m_durationMs; }
    QString asset() const { return m_asset; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void load();
    void play();
    void stop();
    void tick();
    bool mayRun() const;
    QSize framePixels() const;
    bool frameIsCurrent() const;
    // Has the frame the clock is on made on the app's workers, unless it is already drawn or on its way.
    void requestFrame();
    QCoro::Task<void> renderOffThread();

    QString m_asset;
    double m_size;
    double m_frameRate;
    LottieOptions m_options;
    // Shared with a frame being made on the worker, which may end after the widget is gone.
    std::shared_ptr<LottieHandle> m_anim;
    std::unique_ptr<ClockTimer> m_timer;
    RunningAnimationToken m_counted;
    ForegroundAnimationGate* m_gate = nullptr;
    OutOfViewHold* m_outOfView = nullptr;
    QPointer<LifecycleTickerMode> m_tickers;
    qint64 m_durationMs = 1000;
    qint64 m_elapsedMs = 0;
    qint64 m_lastTickMs = 0;
    bool m_wantPlay = false;
    std::optional<QColor> m_tint;
    QImage m_frameImage;
    int m_frameDrawn = -1;
    std::optional<QColor> m_frameTint;
    bool m_rendering = false;
};
