#include "presentation/widgets/motion/reveal.h"

#include "core/lifecycle/app_lifecycle.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QGraphicsEffect>
#include <QtMath>
#include <QPainter>
#include <QSet>
#include <QVBoxLayout>

// Draws its widget faded and moved down; disabled at rest so settled content costs nothing.
// Rendering the widget is the expensive part of a frame (a whole panel with its children), while
// a step of the entrance changes only the opacity and offset; so the effect keeps the rendered
// picture and renders again only when the widget's own content has changed since.
//
// Entrances nest (rows revealed inside a revealed panel) and run together. A step of an inner one
// would otherwise count as a change of the outer panel's content and have it rendered again at
// every frame; instead the outer entrance keeps its picture and composes the inner ones' kept
// pictures into it at their current opacity and offset, exactly where they would have drawn
// themselves.
class RevealEffect : public QGraphicsEffect {
public:
    explicit RevealEffect(QWidget* source) : QGraphicsEffect(source), m_source(source) {}
    ~RevealEffect() override {
        attachTo(nullptr);
        for (RevealEffect* n : std::as_const(m_nested)) n->m_host = nullptr;
    }
    void set(double opacity, double dy) {
        m_opacity = opacity;
        m_dy = dy;
        setEnabled(!(opacity >= 1.0 && dy == 0.0));
        if (!isEnabled()) {
            // Settled content is painted directly; the kept picture would only hold memory.
            m_kept = QPixmap();
            for (RevealEffect* n : std::as_const(m_nested)) n->m_host = nullptr;
            m_nested.clear();
        }
        RevealEffect* host = isEnabled() ? runningAbove(m_source) : nullptr;
        attachTo(host);
        if (!host) {
            update();
            return;
        }
        // Only the outermost running entrance's own update leaves every kept picture in place.
        RevealEffect* root = host;
        while (RevealEffect* up = runningAbove(root->m_source)) root = up;
        root->update();
    }
protected:
    QRectF boundingRectFor(const QRectF& r) const override { return r.adjusted(0, 0, 0, std::max(0.0, m_dy)); }
    void draw(QPainter* p) override {
        // Drawn while the outer entrance renders its widget: keep the picture for it to compose.
        const bool composed = m_host && m_host->m_rendering;
        if (composed) m_reached = true;
        if (!composed && m_opacity <= 0.0) return;
        if (!keptIsCurrent(p)) {
            for (RevealEffect* n : std::as_const(m_nested)) n->m_reached = false;
            m_rendering = true;
            m_kept = sourcePixmap(Qt::LogicalCoordinates, &m_keptOffset, QGraphicsEffect::NoPad);
            m_rendering = false;
        }
        if (composed) return;
        const QPixmap frame = presented();
        p->save();
        p->setOpacity(p->opacity() * m_opacity);
        p->drawPixmap(QPointF(m_keptOffset) + QPointF(0, m_dy), frame);
        p->restore();
    }
private:
    static RevealEffect* runningAbove(const QWidget* w) {
        for (QWidget* a = w->parentWidget(); a; a = a->parentWidget())
            if (auto* e = dynamic_cast<RevealEffect*>(a->graphicsEffect()); e && e->isEnabled()) return e;
        return nullptr;
    }
    void attachTo(RevealEffect* host) {
        if (m_host == host) return;
        if (m_host) m_host->m_nested.removeOne(this);
        m_host = host;
        if (m_host) m_host->m_nested.append(this);
        m_reached = true;
    }

    // Qt files each rendered source picture in the pixmap cache and drops that entry whenever the
    // widget or one of its children asks for a repaint, a resize included, but not for the
    // effect's own update(). Widgets are not told of it (sourceChanged only reports attaching),
    // so the drop is read from the picture itself: once the cache lets go, this is its only
    // holder. A picture the cache could not take or has evicted reads the same way and is
    // rendered again, which costs a render, never a stale frame.
    bool keptIsCurrent(const QPainter* p) const {
        if (m_kept.isNull() || m_kept.isDetached()) return false;
        const QPaintDevice* device = p->device();
        if (device && device->devicePixelRatio() != m_kept.devicePixelRatio()) return false;
        if (m_kept.deviceIndependentSize().toSize() != sourceBoundingRect(Qt::LogicalCoordinates).toAlignedRect().size()) return false;
        // A nested entrance gets its picture only while this one renders; one the last render did
        // not reach (hidden, or cut off by a widget around it) has nothing to show.
        for (const RevealEffect* n : m_nested)
            if (n->m_reached && !n->keptIsCurrent(p)) return false;
        return true;
    }

    // The kept picture with the nested entrances drawn over it as they would draw themselves:
    // faded, moved down and cut off at the edges of the widgets around them.
    QPixmap presented() const {
        QPixmap frame = m_kept;
        QPainter fp;
        for (const RevealEffect* n : m_nested) {
            if (!n->m_reached || n->m_opacity <= 0.0 || n->m_kept.isNull() || !n->m_source->isVisibleTo(m_source)) continue;
            const QPoint at = n->m_source->mapTo(m_source, QPoint()) - m_keptOffset;
            QRect clip(at, n->m_source->size() + QSize(0, qCeil(std::max(0.0, n->m_dy))));
            for (QWidget* a = n->m_source->parentWidget(); a && a != m_source; a = a->parentWidget())
                clip &= QRect(a->mapTo(m_source, QPoint()) - m_keptOffset, a->size());
            if (clip.isEmpty()) continue;
            if (!fp.isActive()) fp.begin(&frame);
            fp.save();
            fp.setClipRect(clip);
            fp.setOpacity(n->m_opacity);
            fp.drawPixmap(QPointF(at + n->m_keptOffset) + QPointF(0, n->m_dy), n->presented());
            fp.restore();
        }
        return frame;
    }

    QWidget* m_source;
    double m_opacity = 1.0;
    double m_dy = 0.0;
    QPixmap m_kept;
    QPoint m_keptOffset;
    bool m_rendering = false;
    bool m_reached = true;                 // drawn by the host's last render, or attached since
    RevealEffect* m_host = nullptr;        // the running entrance this one is composed into
    QList<RevealEffect*> m_nested;         // running entrances composed into this one
};

PageEntrance::PageEntrance(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (child) l->addWidget(child);
}

void PageEntrance::setGeneration(int g) {
    if (g == m_generation) return;
    m_generation = g;
    Q_EMIT generationChanged(g);
}

PageEntrance* PageEntrance::of(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* pe = qobject_cast<PageEntrance*>(p)) return pe;
    return nullptr;
}

std::optional<int> PageEntrance::generationOf(const QWidget* w) {
    if (const PageEntrance* pe = of(w)) return pe->generation();
    return std::nullopt;
}

bool MainTabEntranceCounts::onIndex(int index) {
    const bool changed = m_last && *m_last != index;
    if (changed) m_counts[index] = m_counts.value(index, 0) + 1;
    m_last = index;
    return changed;
}

int MainTabEntranceCounts::generationOf(int index) const { return m_counts.value(index, 0); }

namespace {
QSet<QString>& seenIds() {
    static QSet<QString> seen;
    return seen;
}
}  // namespace

bool Reveal::markSeen(const QString& id) {
    QSet<QString>& seen = seenIds();
    if (seen.contains(id)) return true;
    seen.insert(id);
    return false;
}

std::optional<int> Reveal::staggerDelay(int index, int maxStaggered, int staggerMs, int startDelayMs) {
    if (index >= maxStaggered) return std::nullopt;
    return startDelayMs + staggerMs * index;
}

RevealPlan Reveal::plan(int delayMs, int durationMs, bool reduce) {
    RevealPlan p;
    p.reduce = reduce;
    const int d = reduce ? MotionTimings::reducedFadeMs : durationMs;
    p.totalMs = std::max(0, delayMs) + std::max(0, d);
    p.begin = p.totalMs == 0 ? 0.0 : double(std::max(0, delayMs)) / p.totalMs;
    return p;
}

double Reveal::presented(const RevealPlan& plan, double v) {
    if (plan.reduce) {
        if (v <= plan.begin) return 0.0;
        if (v >= 1.0 || plan.begin >= 1.0) return 1.0;
        return (v - plan.begin) / (1.0 - plan.begin);
    }
    return MotionCurves::interval(plan.begin, 1.0, v, MotionCurves::entrance);
}

Reveal::Reveal(QWidget* child, Config config, QWidget* parent)
    : QWidget(parent), m_child(child), m_config(std::move(config)), m_effect(nullptr) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (m_child) {
        l->addWidget(m_child);
        m_effect = new RevealEffect(m_child);
        m_child->setGraphicsEffect(m_effect);
    }
    // A reveal at rest still uses up its key.
    const bool seen = m_config.id && markSeen(*m_config.id);
    m_atRest = seen || !m_config.animate;
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setEasingCurve(QEasingCurve::Linear);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toDouble();
        apply();
    });
    apply();
}

Reveal::~Reveal() { stopWatching(); }

double Reveal::opacity() const { return m_restMode ? m_value : presented(m_plan, m_value); }

double Reveal::offset() const {
    if (m_restMode || m_plan.reduce) return m_restMode ? riseOffset(m_config.rise, m_value) : 0.0;
    return riseOffset(m_config.rise, presented(m_plan, m_value));
}

void Reveal::apply() {
    if (!m_effect) return;
    const double zoom = UiMetrics::of(this).zoom;
    m_effect->set(opacity(), offset() * zoom);
}

void Reveal::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!m_started) firstInsertion();
}

void Reveal::firstInsertion() {
    m_started = true;
    if (PageEntrance* pe = PageEntrance::of(this)) {
        m_generation = pe->generation();
        m_genConn = connect(pe, &PageEntrance::generationChanged, this, &Reveal::onGeneration);
    }
    if (m_atRest) {
        m_restMode = true;
        m_value = 1.0;
        apply();
        return;
    }
    if (motionAnswerPending()) {
        // The desktop has not said yet whether it wants motion: hold the content back rather than
        // start a rise the player may have asked never to see.
        m_waitingForMotion = true;
        const int r = m_run;
        whenMotionAnswered(this, [this, r] {
            if (!m_waitingForMotion || m_run != r) return;
            m_waitingForMotion = false;
            configure(reduceMotionOf(this));
            startEntrance();
        });
        return;
    }
    configure(reduceMotionOf(this));
    startEntrance();
}

void Reveal::configure(bool reduce) {
    m_restMode = false;
    m_plan = plan(m_config.delayMs, m_config.durationMs, reduce);
    m_anim.setDuration(m_plan.totalMs);
}

void Reveal::startEntrance() {
    if (!AppLifecycle::instance().isAppInForeground() || m_plan.totalMs == 0) {
        m_anim.stop();
        m_value = 1.0;
        apply();
        stopWatching();
        return;
    }
    if (!m_watch) {
        m_watch = connect(&AppLifecycle::instance(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState s) {
            if (AppLifecycle::isForegroundState(s)) return;
            if (isRunning()) {
                m_anim.stop();
                m_value = 1.0;
                apply();
            }
            stopWatching();
        });
    }
    const int r = ++m_run;
    m_anim.setStartValue(m_value);
    disconnect(&m_anim, &QAbstractAnimation::finished, this, nullptr);
    connect(&m_anim, &QAbstractAnimation::finished, this, [this, r] {
        if (m_run == r) stopWatching();
    });
    m_anim.start();
}

void Reveal::restartEntrance(bool reduce) {
    ++m_run;
    m_waitingForMotion = false;
    m_anim.stop();
    if (reduce) {
        m_restMode = true;
        m_value = 1.0;
        apply();
        stopWatching();
        return;
    }
    m_value = 0.0;
    apply();
    startEntrance();
}

void Reveal::finishNow() {
    m_started = true;
    ++m_run;
    m_waitingForMotion = false;
    m_anim.stop();
    m_value = 1.0;
    apply();
    stopWatching();
}

void Reveal::stopWatching() {
    if (m_watch) disconnect(m_watch);
    m_watch = {};
}

void Reveal::onGeneration(int g) {
    if (m_generation && *m_generation == g) return;
    m_generation = g;
    if (!m_config.replayOnEntrance) return;
    const bool reduce = reduceMotionOf(this);
    if (!reduce) configure(false);
    restartEntrance(reduce);
}

RevealGroup::RevealGroup(const QList<QWidget*>& children, Config config, LayoutBuilder layout, QWidget* parent) : QWidget(parent) {
    m_atRest = config.id && Reveal::markSeen(*config.id);
    for (int i = 0; i < children.size(); ++i) {
        const std::optional<int> s = Reveal::staggerDelay(i, config.maxStaggered, config.staggerMs, config.startDelayMs);
        Reveal::Config rc;
        rc.delayMs = s.value_or(0);
        rc.rise = config.rise;
        rc.durationMs = config.durationMs;
        rc.animate = !m_atRest && s.has_value();
        rc.replayOnEntrance = config.replayOnEntrance && s.has_value();
        auto* r = new Reveal(children[i], rc, this);
        if (!children[i]->objectName().isEmpty()) r->setObjectName(children[i]->objectName() + QStringLiteral("-reveal"));
        m_items.push_back(r);
    }
    if (layout) {
        layout(this, m_items);
        return;
    }
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (Reveal* r : m_items) l->addWidget(r);
}
