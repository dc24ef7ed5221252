/*
 * Fades widgets in while they rise into place, by putting a graphics effect on each wrapped child
 * and driving it from a linear 0 to 1 animation. The first show starts a run. Replays come from an
 * ancestor: the shell's tab index feeds a count per tab, a branch copies its own tab's count into
 * its generation, and reveals below it hear the change. A run must be configured before it starts,
 * and a run number marks callbacks left over from an older run as stale. Ids already played sit in
 * one process-wide set.
 */
#include "presentation/widgets/motion/reveal.h"

#include "core/lifecycle/app_lifecycle.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/motion/motion_curves.h"

#include <QBackingStore>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QVBoxLayout>

#include <cmath>

namespace {
// The part of w inside every widget above it up to its window: what the window can show of it.
QRect shownPart(const QWidget* w) {
    QRect part = w->rect();
    QPoint origin;  // w's top-left in the coordinates of the widget reached
    for (const QWidget* at = w; !at->isWindow() && at->parentWidget() && !part.isEmpty(); at = at->parentWidget()) {
        origin += at->pos();
        // The parent's rect is moved into w's coordinates before it is intersected. With w 1000
        // high at y = -100 in a parent 300 high, origin is (0, -100) and rows 100 to 399 of w
        // remain.
        part &= at->parentWidget()->rect().translated(-origin);
    }
    return part;
}

// Whether p paints w's window on screen (its backing store), not a grab or a render into an image.
bool paintsOnScreen(const QPainter* p, const QWidget* w) {
    QBackingStore* store = w->window()->backingStore();
    return store && p->device() == store->paintDevice();
}
}  // namespace

// Draws its widget faded and moved down; disabled at rest so settled content costs nothing.
class RevealEffect : public QGraphicsEffect {
public:
    explicit RevealEffect(QObject* parent) : QGraphicsEffect(parent) {}
    void set(double opacity, double dy) {
        m_opacity = opacity;
        m_dy = dy;
        // Opacity alone does not decide: content at full opacity but still below its place needs
        // the effect.
        setEnabled(!(opacity >= 1.0 && dy == 0.0));
        update();
    }
protected:
    // Reaches below the source by the current offset, so the rows drawn lower lie inside the area
    // Qt repaints.
    QRectF boundingRectFor(const QRectF& r) const override { return r.adjusted(0, 0, 0, std::max(0.0, m_dy)); }
    void draw(QPainter* p) override {
        if (m_opacity <= 0.0) return;
        p->save();
        // Multiplied, not replaced, so an opacity already set on the painter is kept.
        p->setOpacity(p->opacity() * m_opacity);
        // Only the part of the content the window shows is drawn off-screen: a section taller than
        // the window, taken whole, cost megabytes a frame for rows below the window's edge, and
        // several entrances play at once while a page first shows. The rows that rise into view are
        // the ones just above what shows, so the strip taken reaches up by the rise.
        auto* content = qobject_cast<QWidget*>(parent());
        // The parent is the child the effect sits on, as Reveal's constructor creates it. An empty
        // rect here selects the whole-content branch.
        const QRect shown = content && paintsOnScreen(p, content) ? shownPart(content) : QRect();
        if (!shown.isEmpty() && shown != content->rect()) {
            // With rows 100 to 399 showing and m_dy at 7.2, the strip starts at row 92, which is
            // drawn at 99.2, so no gap opens at the top. The intersection keeps it inside the
            // content.
            const QRect strip = shown.adjusted(0, -int(std::ceil(m_dy)), 0, 0) & content->rect();
            const qreal dpr = p->device()->devicePixelRatioF();
            // Sized in device pixels and then given the ratio, so drawing stays in logical
            // coordinates: at a ratio of 2, a 400 by 300 strip takes 800 by 600 pixels.
            QPixmap px(strip.size() * dpr);
            px.setDevicePixelRatio(dpr);
            px.fill(Qt::transparent);
            content->render(&px, QPoint(), QRegion(strip), QWidget::DrawChildren);
            p->drawPixmap(QPointF(strip.topLeft()) + QPointF(0, m_dy), px);
        } else {
            // Shown whole, or drawn into an image (a grab takes the whole content).
            QPoint offset;
            const QPixmap px = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
            p->drawPixmap(QPointF(offset) + QPointF(0, m_dy), px);
        }
        p->restore();
    }
private:
    double m_opacity = 1.0;
    double m_dy = 0.0;
};

PageEntrance::PageEntrance(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (child) l->addWidget(child);
}

void PageEntrance::setGeneration(int g) {
    // An unchanged generation stays silent, so follow() can call this after any tab's switch
    // without waking the listeners.
    if (g == m_generation) return;
    m_generation = g;
    Q_EMIT generationChanged(g);
}

PageEntrance* PageEntrance::of(const QWidget* w) {
    // Starts at the parent, so a PageEntrance passed in finds the one around it, not itself.
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* pe = qobject_cast<PageEntrance*>(p)) return pe;
    return nullptr;
}

std::optional<int> PageEntrance::generationOf(const QWidget* w) {
    if (const PageEntrance* pe = of(w)) return pe->generation();
    return std::nullopt;
}

bool MainTabEntranceCounts::onIndex(int index) {
    // The indices 0, 1, 1, 0 return false, true, false, true and leave a count of one for each
    // tab.
    const bool changed = m_last && *m_last != index;
    if (changed) m_counts[index] = m_counts.value(index, 0) + 1;
    m_last = index;
    return changed;
}

int MainTabEntranceCounts::generationOf(int index) const { return m_counts.value(index, 0); }

MainTabEntrances::MainTabEntrances(QWidget* navigationShell, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main-tab-entrances"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    if (navigationShell) l->addWidget(navigationShell);
}

void MainTabEntrances::setIndex(int index) {
    // A negative index leaves the last tab remembered, so 1, -1, 1 counts no switch.
    if (index < 0) return;
    if (m_counts.onIndex(index)) Q_EMIT countsChanged();
}

MainTabEntrances* MainTabEntrances::of(const QWidget* w) {
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* s = qobject_cast<MainTabEntrances*>(p)) return s;
    return nullptr;
}

PageEntranceBranch::PageEntranceBranch(int index, QWidget* child, QWidget* parent) : PageEntrance(child, parent), m_index(index) {
    setObjectName(QStringLiteral("page-entrance-branch-%1").arg(index));
    attach();
}

bool PageEntranceBranch::event(QEvent* e) {
    // The shell puts the tab in place after building it: the counts are the ones above it now.
    if (e->type() == QEvent::ParentChange) attach();
    return PageEntrance::event(e);
}

// Runs from the constructor, when no MainTabEntrances may be above yet, and again when the parent
// changes. The connection is renewed only for a different scope, so one switch reaches follow()
// once; follow() runs either way to take the present count.
void PageEntranceBranch::attach() {
    MainTabEntrances* scope = MainTabEntrances::of(this);
    if (scope != m_scope) {
        disconnect(m_conn);
        m_scope = scope;
        m_conn = scope ? connect(scope, &MainTabEntrances::countsChanged, this, &PageEntranceBranch::follow) : QMetaObject::Connection();
    }
    follow();
}

// Another tab's switch leaves this generation as it is, so its entrances hear nothing.
void PageEntranceBranch::follow() { setGeneration(m_scope ? m_scope->generationOf(m_index) : 0); }

namespace {
// Shared by single reveals and groups, so an id used by one counts as seen for the other.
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

void Reveal::forgetSeenForTest() { seenIds().clear(); }

std::optional<int> Reveal::staggerDelay(int index, int maxStaggered, int staggerMs, int startDelayMs) {
    // With the defaults, index 3 waits 120 ms and index 8 gets none, which RevealGroup turns into
    // an item at rest.
    if (index >= maxStaggered) return std::nullopt;
    return startDelayMs + staggerMs * index;
}

// The delay is part of the run, not a separate timer: 80 ms of delay and 320 ms of motion give
// totalMs 400 and begin 0.2. Negative times count as zero, and a zero total skips the division.
RevealPlan Reveal::plan(int delayMs, int durationMs, bool reduce) {
    RevealPlan p;
    p.reduce = reduce;
    const int d = reduce ? MotionTimings::reducedFadeMs : durationMs;
    p.totalMs = std::max(0, delayMs) + std::max(0, d);
    p.begin = p.totalMs == 0 ? 0.0 : double(std::max(0, delayMs)) / p.totalMs;
    return p;
}

double Reveal::presented(const RevealPlan& plan, double v) {
    // Under reduced motion the part after the delay is linear: with begin 0.2, v = 0.6 gives 0.5.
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
        // Parented to the child because draw() looks there for the widget to render.
        m_effect = new RevealEffect(m_child);
        m_child->setGraphicsEffect(m_effect);
    }
    // A reveal at rest still uses up its key.
    const bool seen = m_config.id && markSeen(*m_config.id);
    // Decided here but acted on at the first show, in firstInsertion().
    m_atRest = seen || !m_config.animate;
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setEasingCurve(QEasingCurve::Linear);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_value = v.toDouble();
        apply();
    });
    // Puts the child at value 0 before it is shown, so it does not appear in full ahead of its
    // entrance.
    apply();
}

Reveal::~Reveal() { stopWatching(); }

double Reveal::opacity() const { return m_restMode ? m_value : presented(m_plan, m_value); }

double Reveal::offset() const {
    // In rest mode m_value is 1, which makes the offset 0. In a moving run, a rise of 12 at
    // presented progress 0.75 leaves 3.
    if (m_restMode || m_plan.reduce) return m_restMode ? riseOffset(m_config.rise, m_value) : 0.0;
    return riseOffset(m_config.rise, presented(m_plan, m_value));
}

void Reveal::apply() {
    if (!m_effect) return;
    // The offset is kept unscaled and zoomed at this last step: 3 at zoom 1.5 is drawn 4.5 lower.
    const double zoom = UiMetrics::of(this).zoom;
    m_effect->set(opacity(), offset() * zoom);
}

void Reveal::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Hiding and showing again does not replay. finishNow() sets the same flag, so a reveal
    // finished before its first show stays finished.
    if (!m_started) firstInsertion();
}

void Reveal::firstInsertion() {
    m_started = true;
    // Looked up at the first show because ancestors may be put in place after construction. It
    // comes before the at-rest return, so a reveal that starts at rest can still replay when its
    // page is entered again.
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
    if (motionAnswerStillPending()) {
        // The desktop has not said yet whether it wants motion: hold the content back rather than
        // start a rise the player may have asked never to see.
        m_waitingForMotion = true;
        // restartEntrance() and finishNow() both clear the waiting flag and raise m_run, so an
        // answer that arrives after either is ignored.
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
    // Leaving rest mode makes opacity() and offset() go through the plan again.
    m_restMode = false;
    m_plan = plan(m_config.delayMs, m_config.durationMs, reduce);
    m_anim.setDuration(m_plan.totalMs);
}

void Reveal::startEntrance() {
    // In the background, or with nothing to time, the content goes straight to its end state and
    // is not left hidden.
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
            // Leaving the foreground ends the run at its full value instead of pausing it.
            if (isRunning()) {
                m_anim.stop();
                m_value = 1.0;
                apply();
            }
            stopWatching();
        });
    }
    const int r = ++m_run;
    // Callers arrive with m_value at 0, so the linear value equals elapsed time over totalMs, as
    // the plan's begin fraction assumes.
    m_anim.setStartValue(m_value);
    // The earlier run's handler goes first; otherwise each replay would add another to the same
    // animation.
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
    // A replay under reduced motion shows the content at once, while a first entrance still gets
    // its linear fade.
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
    // Cleared so that startEntrance() connects anew on the next run.
    m_watch = {};
}

void Reveal::onGeneration(int g) {
    if (m_generation && *m_generation == g) return;
    m_generation = g;
    if (!m_config.replayOnEntrance) return;
    const bool reduce = reduceMotionOf(this);
    // Rest mode does not use the plan, so a reduced replay needs no new one.
    if (!reduce) configure(false);
    restartEntrance(reduce);
}

RevealGroup::RevealGroup(const QList<QWidget*>& children, Config config, LayoutBuilder layout, QWidget* parent) : QWidget(parent) {
    // The key is used up once for the whole group; the items' own configs carry no id.
    m_atRest = config.id && Reveal::markSeen(*config.id);
    for (int i = 0; i < children.size(); ++i) {
        const std::optional<int> s = Reveal::staggerDelay(i, config.maxStaggered, config.staggerMs, config.startDelayMs);
        Reveal::Config rc;
        rc.delayMs = s.value_or(0);
        rc.rise = config.rise;
        rc.durationMs = config.durationMs;
        // With four staggered items at 60 ms, six children get delays of 0, 60, 120 and 180, and
        // the last two neither animate nor replay. A group at rest still passes replay on, so its
        // staggered items can play when the page is entered again.
        rc.animate = !m_atRest && s.has_value();
        rc.replayOnEntrance = config.replayOnEntrance && s.has_value();
        auto* r = new Reveal(children[i], rc, this);
        if (!children[i]->objectName().isEmpty()) r->setObjectName(children[i]->objectName() + QStringLiteral("-reveal"));
        m_items.push_back(r);
    }
    // A builder must place the items itself. They come in the order of children and already have
    // the group as parent.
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
