#include "presentation/widgets/motion/gated_lottie.h"

#include "core/lifecycle/app_lifecycle.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/motion/lifecycle_ticker_mode.h"

#include <QFile>
#include <QPainter>
#include <rlottie.h>
#include <cmath>

GatedLottie::GatedLottie(QString asset, double size, double frameRate, LottieOptions options, QWidget* parent)
    : QWidget(parent), m_asset(std::move(asset)), m_size(size), m_frameRate(frameRate > 0 ? frameRate : 30.0), m_options(options) {
    m_timer = Clock::instance().createTimer(this);
    connect(m_timer.get(), &ClockTimer::timeout, this, &GatedLottie::tick);
    m_gate = new ForegroundAnimationGate([this] { stop(); }, [this] { if (mayRun()) play(); }, this);
    load();
}

GatedLottie::~GatedLottie() = default;

void GatedLottie::load() {
    ensureKitResources();
    QFile f(m_asset);
    if (!f.open(QIODevice::ReadOnly)) return;
    const QByteArray json = f.readAll();
    m_anim = rlottie::Animation::loadFromData(json.toStdString(), m_asset.toStdString());
    if (!m_anim) return;
    m_durationMs = std::max<qint64>(1, qint64(std::llround(m_anim->duration() * 1000.0)));
    m_wantPlay = true;
    // Loaded in the background: wait for the next return to the foreground.
    if (mayRun()) play();
}

bool GatedLottie::mayRun() const {
    return m_anim && ForegroundAnimationGate::isAppInForeground() && LifecycleTickerMode::tickersEnabledFor(this);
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
    if (!mayRun()) stop();
}

void GatedLottie::tick() {
    const qint64 now = Clock::instance().monotonicMs();
    m_elapsedMs += now - m_lastTickMs;
    m_lastTickMs = now;
    if (currentFrame() != m_frameDrawn) update();
}

double GatedLottie::progress() const { return double(m_elapsedMs % m_durationMs) / double(m_durationMs); }

int GatedLottie::currentFrame() const {
    if (!m_anim) return 0;
    const int total = int(m_anim->totalFrame());
    return std::clamp(int(progress() * total), 0, std::max(0, total - 1));
}

QSize GatedLottie::sizeHint() const {
    const double z = UiMetrics::of(this).zoom;
    const int s = m_size > 0 ? int(std::lround(m_size * z)) : 0;
    return QSize(s, s);
}

void GatedLottie::paintEvent(QPaintEvent*) {
    if (!m_anim) return;
    const double dpr = devicePixelRatioF();
    const QSize px(std::max(1, int(width() * dpr)), std::max(1, int(height() * dpr)));
    const int frame = currentFrame();
    if (m_frameImage.size() != px || frame != m_frameDrawn) {
        m_frameImage = QImage(px, QImage::Format_ARGB32_Premultiplied);
        m_frameImage.fill(Qt::transparent);
        rlottie::Surface surface(reinterpret_cast<uint32_t*>(m_frameImage.bits()), size_t(px.width()), size_t(px.height()), size_t(m_frameImage.bytesPerLine()));
        m_anim->renderSync(size_t(frame), surface, true);
        if (m_tint) {
            QPainter tp(&m_frameImage);
            tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tp.fillRect(m_frameImage.rect(), *m_tint);
        }
        m_frameImage.setDevicePixelRatio(dpr);
        m_frameDrawn = frame;
    }
    QPainter p(this);
    p.drawImage(QPointF(0, 0), m_frameImage);
}
