#include "presentation/widgets/motion/gated_lottie.h"

#include "core/lifecycle/app_lifecycle.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/out_of_view_hold.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"
#include "core/utils/console_log.h"
#include "core/utils/detached.h"
#include "core/utils/lazy_library.h"
#include "core/utils/off_thread.h"

#include <QFile>
#include <QPainter>
#include <QPointer>
#include <rlottie_capi.h>
#include <cmath>

namespace {
// The player is opened with the first animation, not by the loader at start-up: the first page
// has no animation, and mapping the library is start-up time the player would see.
#define VEXARIN_LOTTIE_FUNCTIONS(X)                                                                       \
    X(lottie_animation_from_data) X(lottie_animation_destroy) X(lottie_animation_get_duration)             \
    X(lottie_animation_get_totalframe) X(lottie_animation_render)

struct LottieApi {
#define VEXARIN_LOTTIE_MEMBER(f) decltype(&::f) f = nullptr;
    VEXARIN_LOTTIE_FUNCTIONS(VEXARIN_LOTTIE_MEMBER)
#undef VEXARIN_LOTTIE_MEMBER
};

// Null when the library cannot be opened; animations then stay blank, said once in the log.
const LottieApi* lottieApi() {
    static const std::optional<LottieApi> api = []() -> std::optional<LottieApi> {
        static LazyLibrary library(VEXARIN_RLOTTIE_SONAME);
        LottieApi a;
        bool ok = true;
#define VEXARIN_LOTTIE_RESOLVE(f) ok = ok && library.resolve(a.f, #f);
        VEXARIN_LOTTIE_FUNCTIONS(VEXARIN_LOTTIE_RESOLVE)
#undef VEXARIN_LOTTIE_RESOLVE
        if (ok) return a;
        consoleLog(QStringLiteral("[Lottie] animations off: ") + library.errorString());
        return std::nullopt;
    }();
    return api ? &*api : nullptr;
}
} // namespace

struct LottieHandle {
    Lottie_Animation* animation = nullptr;
    size_t totalFrames = 0;
    ~LottieHandle() {
        if (animation) lottieApi()->lottie_animation_destroy(animation);
    }
};

namespace {
// The player hands a frame's paths to threads of its own and waits for them: on a loaded machine
// that wait is several milliseconds each frame, so frames on screen are made on the app's workers, one
// at a time for each player (whose jobs the quit waits for), and the UI thread only draws the last
// one made.
QImage renderFrame(const LottieHandle& anim, int frame, QSize px, std::optional<QColor> tint, double dpr) {
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    lottieApi()->lottie_animation_render(anim.animation, size_t(frame), reinterpret_cast<uint32_t*>(image.bits()), size_t(px.width()),
                                         size_t(px.height()), size_t(image.bytesPerLine()));
    if (tint) {
        QPainter tp(&image);
        tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tp.fillRect(image.rect(), *tint);
    }
    image.setDevicePixelRatio(dpr);
    return image;
}
} // namespace

GatedLottie::GatedLottie(QString asset, double size, double frameRate, LottieOptions options, QWidget* parent)
    : QWidget(parent), m_asset(std::move(asset)), m_size(size), m_frameRate(frameRate > 0 ? frameRate : 30.0), m_options(options) {
    m_timer = Clock::instance().createTimer(this);
    connect(m_timer.get(), &ClockTimer::timeout, this, &GatedLottie::tick);
    m_gate = new ForegroundAnimationGate([this] { stop(); }, [this] { if (mayRun()) play(); }, this);
    // Scrolled out of sight, the loop waits until part of it is back.
    m_outOfView = new OutOfViewHold(this, [this] { stop(); }, [this] { if (mayRun()) play(); });
    load();
}

GatedLottie::~GatedLottie() = default;

void GatedLottie::load() {
    ensureKitResources();
    QFile f(m_asset);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray json = f.readAll();
    const LottieApi* api = lottieApi();
    if (!api) return;
    // The asset path keys the player's own model cache, as with the same file loaded twice.
    Lottie_Animation* animation = api->lottie_animation_from_data(json.constData(), QFile::encodeName(m_asset).constData(), "");
    if (!animation) return;
    m_anim = std::make_shared<LottieHandle>();
    m_anim->animation = animation;
    m_anim->totalFrames = api->lottie_animation_get_totalframe(animation);
    m_durationMs = std::max<qint64>(1, qint64(std::llround(api->lottie_animation_get_duration(animation) * 1000.0)));
    m_wantPlay = true;
    // Loaded in the background: wait for the next return to the foreground.
    if (mayRun()) play();
}

bool GatedLottie::mayRun() const {
    // A player nobody can see (its page hidden, or never shown) is a timer waking the app for nothing.
    return m_anim && isVisible() && ForegroundAnimationGate::isAppInForeground() && LifecycleTickerMode::tickersEnabledFor(this);
}

bool GatedLottie::isPlaying() const { return m_timer->isActive(); }

void GatedLottie::play() {
    if (!m_anim || m_timer->isActive()) return;
    m_lastTickMs = Clock::instance().monotonicMs();
    m_timer->setSingleShot(false);
    m_timer->start(std::max<qint64>(1, qint64(std::lround(1000.0 / m_frameRate))));
    m_counted.setActive(true);
}

void GatedLottie::stop() {
    m_timer->stop();
    m_counted.setActive(false);
}

void GatedLottie::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    LifecycleTickerMode* t = LifecycleTickerMode::nearest(this);
    if (t != m_tickers) {
        if (m_tickers) disconnect(m_tickers, nullptr, this, nullptr);
        m_tickers = t;
        if (t) connect(t, &LifecycleTickerMode::tickersChanged, this, [this](bool) { mayRun() ? play() : stop(); });
    }
    if (mayRun()) play();
    else stop();
}

void GatedLottie::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    stop();
}

void GatedLottie::tick() {
    const qint64 now = Clock::instance().monotonicMs();
    m_elapsedMs += now - m_lastTickMs;
    m_lastTickMs = now;
    if (!m_outOfView->inSight()) return;
    if (currentFrame() != m_frameDrawn) requestFrame();
}

double GatedLottie::progress() const { return double(m_elapsedMs % m_durationMs) / double(m_durationMs); }

int GatedLottie::currentFrame() const {
    if (!m_anim) return 0;
    const int total = int(m_anim->totalFrames);
    return std::clamp(int(progress() * total), 0, std::max(0, total - 1));
}

QSize GatedLottie::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const int s = m_size > 0 ? int(std::lround(m_size * z)) : 0;
    return QSize(s, s);
}

QSize GatedLottie::framePixels() const {
    const double dpr = devicePixelRatioF();
    return QSize(std::max(1, int(width() * dpr)), std::max(1, int(height() * dpr)));
}

bool GatedLottie::frameIsCurrent() const {
    return !m_frameImage.isNull() && m_frameImage.size() == framePixels() && m_frameDrawn == currentFrame() &&
           m_frameTint == m_tint;
}

void GatedLottie::requestFrame() {
    if (!m_anim || m_rendering || frameIsCurrent()) return;
    detached(renderOffThread());
}

QCoro::Task<void> GatedLottie::renderOffThread() {
    m_rendering = true;
    const QPointer<GatedLottie> self(this);
    const int frame = currentFrame();
    const std::optional<QColor> tint = m_tint;
    QImage image;
    try {
        // Named, not a temporary of the awaited call: it lives in this frame across the wait.
        QCoro::Task<QImage> rendering = off_thread::run(
            [anim = m_anim, frame, px = framePixels(), tint, dpr = devicePixelRatioF()] { return renderFrame(*anim, frame, px, tint, dpr); });
        image = co_await std::move(rendering);
    } catch (...) {
        // Out of memory for one frame: the next tick asks again.
    }
    if (!self) co_return;
    m_rendering = false;
    if (image.isNull()) co_return;
    m_frameImage = std::move(image);
    m_frameDrawn = frame;
    m_frameTint = tint;
    update();
    // The clock may have moved on, or the size changed, while it was made.
    if (isVisible()) requestFrame();
}

void GatedLottie::paintEvent(QPaintEvent*) {
    if (!m_anim) return;
    if (!frameIsCurrent()) {
        if (!isVisible() && !m_rendering) {
            // A picture of the widget off screen (grab, render) has no later frame to wait for.
            // (Not while the worker has the animation: it is one player, for one thread at a time.)
            m_frameImage = renderFrame(*m_anim, currentFrame(), framePixels(), m_tint, devicePixelRatioF());
            m_frameDrawn = currentFrame();
            m_frameTint = m_tint;
        } else if (isVisible()) {
            // On screen the frame before stays until the worker has this one; a first frame, or
            // one of another size, shows a frame later.
            requestFrame();
            if (m_frameImage.size() != framePixels()) return;
        }
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), m_frameImage);
}
