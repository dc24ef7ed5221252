/*
 * Shows the progress of a coach update as one app bar chip and lets the user install or defer once
 * it is ready. CoachUpdateSource gathers the updater's state and the hook values into a snapshot,
 * and passes every change on through a single signal. On that signal the indicator's rebuild()
 * takes a fresh snapshot, maps its state to a Kind, and sets the chip's content, visibility and
 * input behaviour from it. Only the ready kind reacts to clicks and keys, by opening a menu whose
 * two items call back into the source. The completed kind also runs a timer that hides the chip.
 */
#include "presentation/widgets/app_bar/coach_update_indicator.h"

#include "core/utils/clock.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/text_style.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// ---- CoachUpdateSource ----------------------------------------------------------------------------

CoachUpdateSource::CoachUpdateSource(CoachUpdaterService* service, QObject* parent)
    : QObject(parent), m_service(service ? service : &CoachUpdaterService::instance()) {
    // Signal to signal: listeners need only the source, whether the news comes from the service,
    // new hooks or a test snapshot.
    connect(m_service, &CoachUpdaterService::changed, this, &CoachUpdateSource::changed);
}

CoachUpdateSource& CoachUpdateSource::instance() {
    static CoachUpdateSource s;
    return s;
}

void CoachUpdateSource::setHooks(Hooks hooks) {
    m_hooks = std::move(hooks);
    // Indicators built before the hooks were connected read their values again on this.
    Q_EMIT changed();
}

// Values are pulled afresh on each call and nothing is cached. A test snapshot replaces the whole
// result; otherwise a field whose hook is unset keeps the struct's default, such as 0 bytes or an
// empty version.
CoachUpdateSnapshot CoachUpdateSource::snapshot() const {
    if (m_testSnapshot) return *m_testSnapshot;
    CoachUpdateSnapshot s;
    // The QPointer is null once the service is destroyed. The state then stays idle, which
    // kindFor() maps to no chip.
    if (m_service) {
        s.state = m_service->state();
        s.installedVersion = m_service->installedVersion();
    }
    if (m_hooks.progress) s.progress = m_hooks.progress();
    if (m_hooks.bytesReceived) s.bytesReceived = m_hooks.bytesReceived();
    if (m_hooks.bytesTotal) s.bytesTotal = m_hooks.bytesTotal();
    if (m_hooks.availableVersion) s.availableVersion = m_hooks.availableVersion();
    if (m_hooks.lastError) s.lastError = m_hooks.lastError();
    if (m_hooks.installDeferred) s.installDeferred = m_hooks.installDeferred();
    return s;
}

void CoachUpdateSource::installNow(bool force) {
    // With a test snapshot set the call is only recorded, and the real hook is not reached.
    if (m_testSnapshot) {
        ++m_installNowCalls;
        m_lastForce = force;
        return;
    }
    if (m_hooks.installNow) m_hooks.installNow(force);
}

void CoachUpdateSource::deferInstall() {
    if (m_testSnapshot) {
        ++m_deferCalls;
        // The flag is changed in the snapshot itself, so the next snapshot() call reports the
        // deferral to whoever listens to the signal.
        m_testSnapshot->installDeferred = true;
        Q_EMIT changed();
        return;
    }
    if (m_hooks.deferInstall) m_hooks.deferInstall();
}

void CoachUpdateSource::setSnapshotForTest(const CoachUpdateSnapshot& snapshot) {
    m_testSnapshot = snapshot;
    Q_EMIT changed();
}

// ---- the chip ------------------------------------------------------------------------------------

CoachUpdateIndicator::Kind CoachUpdateIndicator::kindFor(CoachUpdaterState state) {
    // There is no default case: the failure states break out to the errored result at the end, and
    // a value not listed would land there too.
    switch (state) {
    case CoachUpdaterState::idle:
    case CoachUpdaterState::checking:
    case CoachUpdaterState::upToDate:
    // A failed fetch counts as nothing to show, unlike a failed download or install, which gets
    // the error chip.
    case CoachUpdaterState::fetchError: return Kind::none;
    // An available update already counts as downloading; until progress rises above 0 its chip
    // says "Update preparing…".
    case CoachUpdaterState::updateAvailable:
    case CoachUpdaterState::downloading:
    case CoachUpdaterState::verifying:
    case CoachUpdaterState::extracting:
    case CoachUpdaterState::smokeChecking: return Kind::downloading;
    case CoachUpdaterState::readyToInstall: return Kind::readyToInstall;
    case CoachUpdaterState::snapshottingSettings:
    case CoachUpdaterState::stoppingOldCoach:
    case CoachUpdaterState::swappingBinaries:
    case CoachUpdaterState::startingNewCoach:
    case CoachUpdaterState::applyingSettings: return Kind::installing;
    case CoachUpdaterState::installCompleted: return Kind::completed;
    case CoachUpdaterState::downloadFailed:
    case CoachUpdaterState::installRolledBack:
    case CoachUpdaterState::installCorrupted: break;
    }
    return Kind::errored;
}

QString CoachUpdateIndicator::downloadTooltip(const CoachUpdateSnapshot& s) {
    QString t = QStringLiteral("Coach update downloading");
    // Without a known total the sizes are left out altogether. With 5242880 of 10485760 bytes the
    // text ends in "(5.0 / 10.0 MB)", a megabyte being 1024 × 1024 bytes here.
    if (s.bytesTotal >= 1) {
        const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / 1024.0 / 1024.0, 'f', 1); };
        t += QStringLiteral(" (%1 / %2 MB)").arg(mb(s.bytesReceived), mb(s.bytesTotal));
    }
    return t;
}

AppBarChipContent CoachUpdateIndicator::contentFor(Kind kind, const CoachUpdateSnapshot& s) {
    const QColor blue = QColor::fromRgba(ChipColors::lightBlueAccent);
    switch (kind) {
    case Kind::downloading: {
        // Zero, NaN and infinity all count as unknown: the label then has no number and the ring
        // gets no value. A progress of 0.426 gives "Update 43%", and 0.004 is known but rounds to
        // "Update 0%".
        const bool known = std::isfinite(s.progress) && s.progress > 0.0;
        const QString label = known ? QStringLiteral("Update %1%").arg(QString::number(s.progress * 100.0, 'f', 0)) : QStringLiteral("Update preparing…");
        return {QString(), label, blue, downloadTooltip(s), ProgressRingLook{known ? std::optional(s.progress) : std::nullopt, blue, true}};
    }
    case Kind::readyToInstall:
        // The label never carries the version, only the tooltip does, so the chip's width does not
        // depend on it.
        return {ChipIcons::systemUpdate, QStringLiteral("Install update"), QColor::fromRgba(ChipColors::amber),
                s.availableVersion.isEmpty() ? QStringLiteral("Coach update ready — click to install or defer")
                                             : QStringLiteral("Coach update v%1 ready — click to install or defer").arg(s.availableVersion),
                std::nullopt};
    case Kind::installing:
        return {QString(), QStringLiteral("Installing…"), blue, QStringLiteral("Installing Coach update (this can take a few minutes)…"),
                ProgressRingLook{std::nullopt, blue, false}};
    case Kind::completed:
        // It sits beside the app's own update chip: a bare "Updated" there read as Vexarin itself
        // having updated while that chip still offered a new version.
        return {ChipIcons::checkCircle, QStringLiteral("Coach updated"), QColor::fromRgba(ChipColors::greenAccent),
                QStringLiteral("Coach updated to v%1").arg(s.installedVersion), std::nullopt};
    case Kind::errored:
    // Kind::none shares the failure content below only to give the function a result; rebuild()
    // does not ask for content when nothing is shown.
    case Kind::none: break;
    }
    return {ChipIcons::errorOutline, QStringLiteral("Update failed"), QColor::fromRgba(ChipColors::redAccent),
            (s.lastError.isEmpty() ? QStringLiteral("Coach update failed") : QStringLiteral("Coach update failed: ") + s.lastError) +
                QStringLiteral("\n(Will retry on next app launch.)"),
            std::nullopt};
}

CoachUpdateIndicator::CoachUpdateIndicator(CoachUpdateSource* source, QWidget* parent)
    : QWidget(parent), m_source(source ? source : &CoachUpdateSource::instance()) {
    setObjectName(QStringLiteral("coach-update-indicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_chip = new AppBarChip({}, this);
    // The chip's mouse and key events pass through eventFilter() first, which is how this widget
    // makes the chip act as a button.
    m_chip->installEventFilter(this);
    row->addWidget(m_chip);
    connect(m_source, &CoachUpdateSource::changed, this, [this] { rebuild(); });
    // One width for every label of an update's run: "Install update", "Installing…" and the done
    // chip follow each other within a second, and the buttons beside the chip must not move.
    watchUiScale(this, [this](const UiMetrics& m) {
        const double z = m.logical(1.0);
        // A default snapshot is enough for measuring, because version and error text appear only
        // in tooltips, not in labels.
        CoachUpdateSnapshot s;
        int widest = 0;
        for (const Kind kind : {Kind::downloading, Kind::readyToInstall, Kind::installing, Kind::completed, Kind::errored})
            for (const double progress : {0.0, 1.0}) {
                // Progress changes only the downloading label: 0.0 gives "Update preparing…" and
                // 1.0 gives "Update 100%", so both of its forms are measured.
                s.progress = progress;
                widest = std::max(widest, AppBarChip::widthFor(contentFor(kind, s).label, z));
            }
        m_chip->setSteadyWidth(widest);
    });
    rebuild();
}

// The completed kind has three cases. Any other kind drops the timer, arriving at completed starts
// it, and staying at completed touches neither timer nor flag, so repeated change signals do not
// extend the time the chip is shown.
void CoachUpdateIndicator::rebuild() {
    const CoachUpdateSnapshot s = m_source ? m_source->snapshot() : CoachUpdateSnapshot{};
    const Kind kind = kindFor(s.state);
    if (kind != Kind::completed) {
        // A later completed chip starts its own 8 s.
        m_completedHidden = false;
        m_hideTimer.reset();
    } else if (m_kind != Kind::completed) {
        m_completedHidden = false;
        // The timer comes from Clock rather than from a QTimer, so it follows whatever clock the
        // program has in place.
        m_hideTimer = Clock::instance().createTimer();
        m_hideTimer->setSingleShot(true);
        connect(m_hideTimer.get(), &ClockTimer::timeout, this, [this] {
            if (m_kind != Kind::completed) return;
            m_completedHidden = true;
            // This nested call finds m_kind already at completed, so it starts no new timer and
            // only lets m_completedHidden take the chip away.
            rebuild();
        });
        m_hideTimer->start(kCompletedVisibleMs);
    }
    // Stored only after the timer logic above, which has to compare the new kind with the previous
    // one.
    m_kind = kind;
    m_showing = kind != Kind::none && !(kind == Kind::completed && m_completedHidden);
    // A chip about to be hidden keeps its old content, which nobody sees.
    if (m_showing) m_chip->setContent(contentFor(kind, s));
    // The ready chip is the face of a menu button, which has a tooltip of its own (over the
    // face's) and is named by it for a screen reader.
    const QString menuTip = kind == Kind::readyToInstall ? QStringLiteral("Coach update ready to install") : QString();
    setToolTip(menuTip);
    m_chip->setAccessibleName(menuTip);
    m_chip->setCursor(kind == Kind::readyToInstall ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Only the ready chip can be reached by keyboard, since it is the only kind for which
    // eventFilter() handles keys.
    m_chip->setFocusPolicy(kind == Kind::readyToInstall ? Qt::StrongFocus : Qt::NoFocus);
    // The done chip goes on a timer, wherever the pointer is; it leaves no room behind: the bar
    // keeps the buttons beside the chips in place whatever they show.
    m_chip->setVisible(m_showing);
    setVisible(m_showing);
    // The chip's content may have changed the size hint, so the surrounding layout is asked to
    // measure again.
    updateGeometry();
}

// Returning true ends an event here, before the chip sees it. For every other kind, and for events
// not handled below, the base class decides.
bool CoachUpdateIndicator::eventFilter(QObject* o, QEvent* e) {
    if (o == m_chip && m_kind == Kind::readyToInstall) {
        // The press is taken here so the release comes back to the chip.
        if (e->type() == QEvent::MouseButtonPress) return true;
        // Presses of all buttons are taken above, but only the release of the left one opens the
        // menu.
        const bool click = e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton;
        const bool key = e->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return ||
                                                           static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter ||
                                                           static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space);
        if (click || key) {
            openInstallMenu();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

namespace {
// One item of the ready chip's menu: a 16 px icon, 8 px, the label; 48 px high.
class InstallMenuItem : public QWidget {
public:
    InstallMenuItem(QString icon, QColor iconColor, QString label, std::function<void()> onChosen, QWidget* parent)
        : QWidget(parent), m_icon(std::move(icon)), m_iconColor(iconColor), m_label(std::move(label)), m_onChosen(std::move(onChosen)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the item when the pointer enters or leaves; paintEvent() relies on that
        // for its underMouse() highlight.
        setAttribute(Qt::WA_Hover);
        setAccessibleName(m_label);
    }
    QString label() const { return m_label; }
    QSize sizeHint() const override {
        const double z = UiMetrics::of(this).logical(1.0);
        // The width adds left inset 16, icon 16, gap 8 and right inset 16 to the label. A label
        // 100 px wide at scale 1 gives 156 by 48. The width is rounded up so that a fractional
        // label width is not cut.
        return QSize(int(std::ceil((16 + 16 + 8 + 16) * z + styledTextWidth(style(z), m_label))), int(std::lround(48 * z)));
    }
    void choose() {
        if (m_onChosen) m_onChosen();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).logical(1.0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Keyboard focus and pointer share one highlight, so with the pointer on one item and
        // focus on the other both are lit.
        if (underMouse() || hasFocus()) p.fillRect(rect(), QColor::fromRgba(0xFF0F1725));
        IconCache::instance().paint(p, m_icon, QRectF(16 * z, (height() - 16 * z) / 2.0, 16 * z, 16 * z), m_iconColor);
        const TextStyle s = style(z);
        QFontMetricsF fm(s.font());
        // The text starts at 40, that is 16 inset + 16 icon + 8 gap, which must agree with the sum
        // in sizeHint(). The y value is a baseline: half the spare height plus the font's ascent
        // centres the line.
        drawStyledText(p, s, QPointF(40 * z, (height() - fm.height()) / 2.0 + fm.ascent()), m_label);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Letting go outside the item chooses nothing, so a press can be cancelled by dragging
        // away.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) choose();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) return choose();
        if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
            // The arrow keys walk the focus chain as Tab and Shift+Tab do, so the order is that in
            // which the items were created.
            focusNextPrevChild(e->key() == Qt::Key_Down);
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    static TextStyle style(double z) {
        TextStyle s;
        s.family = QString::fromLatin1(FontLoader::kBody);
        s.fontSize = 13;
        // A ratio to the font size: 13 × 20/13 is a line of 20 px, and it stays right when the
        // style is scaled.
        s.lineHeight = 20.0 / 13.0;
        s.color = QColor::fromRgba(0xFFC5DCFF);
        return s.scaled(z);
    }
    QString m_icon;
    QColor m_iconColor;
    QString m_label;
    std::function<void()> m_onChosen;
};

// Only the panel behind the items: it paints the background and border, while openInstallMenu()
// fills its column layout.
class InstallMenu : public QWidget {
public:
    explicit InstallMenu(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("coach-update-install-menu"));
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 4, 0, 4);
        col->setSpacing(0);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor::fromRgba(0x29FFFFFF), 1));
        p.setBrush(QColor::fromRgba(0xFF0A111B));
        // The half pixel inset puts the middle of the 1 px pen on pixel centres, so the
        // antialiased border stays sharp and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    }
};
}  // namespace

// Returns null, with nothing opened, when there is no overlay host for this widget or the source
// is gone.
QWidget* CoachUpdateIndicator::openInstallMenu() {
    OverlayHost* host = OverlayHost::of(this);
    if (!host || !m_source) return nullptr;
    // Read once: the version in the item's label does not change while the menu is open.
    const CoachUpdateSnapshot s = m_source->snapshot();
    const QString version = s.availableVersion.isEmpty() ? QStringLiteral("?") : s.availableVersion;
    auto* menu = new InstallMenu;
    // The item callbacks hold guarded pointers and not the indicator itself, so they do not depend
    // on it still being there when an item is chosen.
    QPointer<CoachUpdateSource> source = m_source;
    QPointer<QWidget> menuRef = menu;
    auto closeMenu = [menuRef] {
        if (!menuRef) return;
        // Closing goes through the OverlayRoute expected as the menu's parent once it is shown;
        // with any other parent this does nothing.
        if (auto* route = qobject_cast<OverlayRoute*>(menuRef->parentWidget())) route->close();
    };
    auto* now = new InstallMenuItem(ChipIcons::downloadDone, QColor::fromRgba(ChipColors::amber),
                                    QStringLiteral("Install Coach update v%1 now").arg(version), [source, closeMenu] {
                                        // The menu is told to close before the source acts,
                                        // because acting can emit changed and rebuild the chip the
                                        // menu hangs from.
                                        closeMenu();
                                        if (source) source->installNow(true);
                                    }, menu);
    now->setObjectName(QStringLiteral("coach-update-install-now"));
    auto* later = new InstallMenuItem(ChipIcons::schedule, QColor::fromRgbF(1, 1, 1, 0.7), QStringLiteral("Install on next app launch"),
                                      [source, closeMenu] {
                                          closeMenu();
                                          if (source) source->deferInstall();
                                      }, menu);
    later->setObjectName(QStringLiteral("coach-update-install-later"));
    menu->layout()->addWidget(now);
    menu->layout()->addWidget(later);
    DialogOptions o;
    o.barrierColor = Qt::transparent;
    // The point 4 px below the chip's lower left corner, in the coordinates of the host's parent.
    o.position = m_chip->mapTo(host->parentWidget(), QPoint(0, m_chip->height() + 4));
    o.enterMs = 220;
    o.exitMs = 120;
    host->showDialog(menu, o);
    // Done once the menu is with the host, so Enter, Space and the arrow keys work on the first
    // item straight away.
    now->setFocus(Qt::PopupFocusReason);
    return menu;
}
