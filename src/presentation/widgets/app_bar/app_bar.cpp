/*
 * Builds the bar across the top of the window: the logo on the left and, unless only the logo is
 * wanted, the coached-session controls, status chips, settings gear and profile menu on the right.
 * Clicks leave through the route callback carried in the config, apart from the logo, which goes
 * home through the navigation history, and logging out, which first asks in a dialog. Sizes come
 * from the UI scale, so the widgets watch it or read it again when they measure and paint.
 * Providers are held in guarded pointers where a callback may run after they are gone.
 */
#include "presentation/widgets/app_bar/app_bar.h"

#include "core/services/coach/coach_health_service.h"

#include "core/services/self_update/binary_update_service.h"
#include "core/services/self_update/update_service.h"
#include "presentation/widgets/app_update/update_indicators.h"

#include "core/lifecycle/app_lifecycle.h"
#include "core/services/telemetry/analytics_service.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/coached_session_cue.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/providers/sign_out.h"
#include "presentation/providers/tour_provider.h"
#include "presentation/widgets/app_bar/app_bar_chip.h"
#include "presentation/widgets/app_bar/coach_health_indicator.h"
#include "presentation/widgets/app_bar/coach_update_indicator.h"
#include "presentation/widgets/app_bar/profile_avatar.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/navigation/navigation_history.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <memory>

// Kept outside the namespaces because Q_INIT_RESOURCE declares an external function and does not
// work inside one.
static void initAppBarResources() {
    Q_INIT_RESOURCE(auth);
    Q_INIT_RESOURCE(kit);
}

namespace {
using argb::c;
const QString kLogo = QStringLiteral(":/icons/vexarin_appbar_logo_with_name.svg");
// Width over height of the logo's box: a 24 high logo is 112 wide.
constexpr double kLogoAspect = 112.0 / 24.0;
const QString kSettingsIcon = QStringLiteral(":/icons/Settings.svg");
const QString kChevronIcon = QStringLiteral(":/icons/Chevron.svg");

// The static's initialiser runs on the first call and later calls skip it, so a constructor whose
// widget paints these icons can call this without checking whether another one did.
void ensureResources() {
    static const bool done = [] {
        initAppBarResources();
        return true;
    }();
    (void)done;
}

// Lets a caller pass its own analytics; null means the process-wide instance.
AnalyticsService& analyticsOr(AnalyticsService* a) { return a ? *a : AnalyticsService::instance(); }

// A fixed gap whose width follows the UI scale (width-scaled design pixels).
QWidget* scaledSpacer(QWidget* parent, double design) {
    auto* gap = new QWidget(parent);
    gap->setObjectName(QStringLiteral("app-bar-gap"));
    gap->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The height stays at 1 so that a gap takes up width without ever setting the height of the
    // row.
    watchUiScale(gap, [gap, design](const UiMetrics& m) { gap->setFixedSize(int(std::lround(m.px(design))), 1); });
    return gap;
}
}  // namespace

// ---- left section -------------------------------------------------------------------------------

AppBarLeftSection::AppBarLeftSection(QWidget* parent) : QWidget(parent) {
    // The icons must be registered before the first paint asks the cache for the logo.
    ensureResources();
    setObjectName(QStringLiteral("app-bar-left-section"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setAccessibleName(QStringLiteral("Home"));
    // The logo's width follows the window's metrics: a bar built before it joins its window keeps
    // a width measured against no window (the name cut to "VEXARI") unless it is asked again.
    watchUiScale(this, [this](const UiMetrics&) { updateGeometry(); });
}

QRectF AppBarLeftSection::logoRect() const {
    // Left-aligned and centred vertically. At scale 1 in a bar 64 high, h is 24, so the logo
    // starts at y = 20 and is 112 wide.
    const double h = UiMetrics::of(this).pxY(24);
    return QRectF(0, (height() - h) / 2.0, h * kLogoAspect, h);
}

QSize AppBarLeftSection::sizeHint() const {
    const double h = UiMetrics::of(this).pxY(24);
    // Uses the same height and aspect as logoRect(), and rounds up, so a fractional width does not
    // cut off the last letter.
    return QSize(int(std::ceil(h * kLogoAspect)), int(std::ceil(h)));
}

void AppBarLeftSection::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    IconCache::instance().paint(p, kLogo, logoRect(), std::nullopt);
}

void AppBarLeftSection::mouseReleaseEvent(QMouseEvent* e) {
    // The click counts on release and only inside the section, so dragging off the logo before
    // letting go cancels it.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) NavigationHistory::instance().goHome();
}

// ---- call-outs button ---------------------------------------------------------------------------

CoachCalloutsButton::CoachCalloutsButton(AppBarGo go, AnalyticsService* analytics, QWidget* parent)
    : QWidget(parent), m_go(std::move(go)), m_analytics(analytics) {
    setObjectName(QString::fromLatin1(kKey));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Both forms share one action. The explicit this-> is needed: inside the lambda a bare press
    // would name the variable being declared, not the method.
    auto press = [this] { this->press(); };
    // The wide form and the icon form below both exist from the start; updateForm() shows one of
    // them and hides the other, so a change of window size does not rebuild anything.
    m_text = CustomButton::outlined(press, QStringLiteral("Coach callouts"), false, ButtonSize::medium, std::nullopt, this);
    m_text->setObjectName(QStringLiteral("appbar_coach_callouts_text"));

    CustomButtonConfig icon;
    icon.onPressed = press;
    icon.isOutlined = true;
    icon.variant = ButtonVariant::outlined;
    icon.size = ButtonSize::small;
    icon.width = 36;
    icon.height = 36;
    icon.padding = QMarginsF(0, 0, 0, 0);
    icon.backgroundColor = QColor(Qt::transparent);
    icon.textColor = c(0xFFC5DCFF);
    icon.borderColor = c(0x29FFFFFF);
    m_icon = new CustomButton(icon, this);
    m_icon->setObjectName(QStringLiteral("appbar_coach_callouts_icon"));
    m_icon->setCustomContent(new CalloutIcon(QStringLiteral("record_voice_over_outlined"), 20, c(0xFFC5DCFF)));
    // One button for assistive technologies, named like its tooltip.
    m_icon->setAccessibleName(QStringLiteral("Coach callouts"));
    m_icon->setToolTip(QStringLiteral("Coach callouts"));
    watchUiScale(this, [this](const UiMetrics&) { updateForm(); });
    updateForm();
}

// Reached from either form, so both log the same event and open the same route.
void CoachCalloutsButton::press() {
    analyticsOr(m_analytics).logEvent(QStringLiteral("b_coachcallouts_appbar"));
    if (m_go) m_go(QStringLiteral("/settings/coach-callouts"));
}

void CoachCalloutsButton::updateForm() {
    // Must be set first: button() and sizeHint() are asked below for the form that is now current.
    m_iconForm = !ResponsiveUtil::instance().isDesktop(this);
    m_text->setVisible(!m_iconForm);
    m_icon->setVisible(m_iconForm);
    CustomButton* shown = button();
    // resizeEvent() runs only when this widget's own size changes, so the newly shown button is
    // sized here in case the layout leaves the widget as it was.
    shown->resize(shown->sizeHint());
    updateGeometry();
}

QSize CoachCalloutsButton::sizeHint() const { return button()->sizeHint(); }

void CoachCalloutsButton::resizeEvent(QResizeEvent*) {
    // The current button keeps its preferred size and is centred vertically; extra width stays
    // empty on its right.
    const QSize s = button()->sizeHint();
    button()->setGeometry(QRect(QPoint(0, (height() - s.height()) / 2), s));
}

// ---- settings gear ------------------------------------------------------------------------------

double SettingsGearButton::rotationFor(bool hovered, bool pressed, bool reduceMotion) {
    // The result is in full turns. Hover adds a quarter and a press an eighth, so a hovered and
    // pressed gear rests at 0.375, which paintEvent() draws as 135 degrees. With reduced motion
    // the gear stays upright in every state.
    if (reduceMotion) return 0.0;
    return (hovered ? 0.25 : 0.0) + (pressed ? 0.125 : 0.0);
}

SettingsGearButton::SettingsGearButton(std::function<void()> onPressed, QWidget* parent) : QWidget(parent), m_onPressed(std::move(onPressed)) {
    ensureResources();
    setObjectName(QStringLiteral("app-bar-settings-gear"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Settings"));
    // Hidden and not painted: it only carries the current angle as its "turns" property. The
    // drawing reads m_current, so both have to be updated together.
    m_rotation = new QWidget(this);
    m_rotation->setObjectName(QStringLiteral("appBar.settingsGear.rotation"));
    m_rotation->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_rotation->hide();
    // The animation runs over progress from 0 to 1, not over the angle; m_from and m_target turn
    // progress into an angle, so retarget() can change the goal without touching these values.
    m_anim.setStartValue(0.0);
    m_anim.setEndValue(1.0);
    m_anim.setDuration(kTurnMs);
    connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Overshoots and settles.
        static constexpr CubicCurve curve{0.34, 1.56, 0.64, 1.0};
        // The curve can return more than 1 on its way. Going from 0 to 0.25, a curve value of 1.1
        // gives 0.275 turns, a little past the goal, before it comes back.
        m_current = m_from + (m_target - m_from) * curve.valueAt(v.toDouble());
        m_rotation->setProperty("turns", m_current);
        update();
    });
}

QSize SettingsGearButton::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const double minSide = m.logical(24);
    // The widget does not shrink below m.logical(24) even when the scaled icon does. paintEvent()
    // still draws the icon at its scaled size, so the difference is extra room to hit.
    return QSize(int(std::lround(std::max(minSide, m.px(24)))), int(std::lround(std::max(minSide, m.pxY(24)))));
}

// Called after each change of m_hovered or m_pressed; works out the angle for the new state and
// either turns towards it or jumps there.
void SettingsGearButton::retarget() {
    const bool reduce = reduceMotionOf(this);
    const double target = rotationFor(m_hovered, m_pressed, reduce);
    // An unchanged goal is skipped only when the gear is at rest. During a turn the code goes on,
    // so a turn under way can still be cut short by the check for reduced motion or a background
    // app.
    if (target == m_target && !isTurning()) return;
    m_target = target;
    // start() does nothing on an animation that is already running, so it has to be stopped before
    // it can begin again from zero progress.
    m_anim.stop();
    if (reduce || !AppLifecycle::instance().isAppInForeground()) {
        m_current = m_target;
        m_rotation->setProperty("turns", m_current);
        update();
        return;
    }
    // Starts from the angle on screen, not from the old goal. If the pointer leaves at 0.1 turns,
    // the gear goes back from 0.1 to 0 without a jump.
    m_from = m_current;
    m_anim.start();
}

void SettingsGearButton::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF icon(m.px(24), m.pxY(24));
    // The origin moves to the middle before the rotation, and the icon is drawn around that
    // origin, so the gear turns on its own centre.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_current * 360.0);
    IconCache::instance().paint(p, kSettingsIcon, QRectF(QPointF(-icon.width() / 2, -icon.height() / 2), icon), std::nullopt);
}

void SettingsGearButton::enterEvent(QEnterEvent*) {
    m_hovered = true;
    retarget();
}

void SettingsGearButton::leaveEvent(QEvent*) {
    m_hovered = false;
    retarget();
}

void SettingsGearButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_pressed = true;
    retarget();
}

void SettingsGearButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Read before it is cleared: the action needs a press that began on the gear as well as a
    // release inside it. A release outside turns the gear back and does nothing else.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    retarget();
    if (wasPressed && rect().contains(e->position().toPoint()) && m_onPressed) m_onPressed();
}

bool SettingsGearButton::event(QEvent* e) {
    // A cancelled pointer (the grab taken away) ends the press as a release would.
    if ((e->type() == QEvent::UngrabMouse || e->type() == QEvent::TouchCancel) && m_pressed) {
        // With the flag cleared, a release that still arrives after the cancel does not open the
        // settings.
        m_pressed = false;
        retarget();
    }
    return QWidget::event(e);
}

void SettingsGearButton::keyPressEvent(QKeyEvent* e) {
    // The keyboard calls the action directly, without the pressed state or its turn. Other keys go
    // to the base class, so they can reach the parent.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        if (m_onPressed) m_onPressed();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- start-coached-session button ---------------------------------------------------------------

namespace {
// The whole look of the button for a given callback and window form. follow() applies it again in
// full, so a lasting change to the look belongs here and not in a later setter call.
CustomButtonConfig startConfig(std::function<void()> onPressed, bool desktop) {
    CustomButtonConfig cfg;
    cfg.text = QStringLiteral("Start Coached Session");
    cfg.onPressed = std::move(onPressed);
    cfg.variant = ButtonVariant::filled;
    cfg.size = desktop ? ButtonSize::medium : ButtonSize::small;
    cfg.textColor = c(0xFF0F172A);
    return cfg;
}
}  // namespace

// The base class is built before the members exist, so it gets a config without a callback.
// follow() supplies the real one in the body, once m_health and m_go are set.
StartCoachedSessionButton::StartCoachedSessionButton(AppBarGo go, QPointer<TourProvider> tour, AnalyticsService* analytics, QWidget* parent,
                                                     CoachHealthService* health)
    : CustomButton(startConfig({}, true), parent), m_health(health ? health : &CoachHealthService::instance()), m_go(std::move(go)),
      m_tour(std::move(tour)), m_analytics(analytics) {
    setObjectName(QStringLiteral("app-bar-start-coached-session"));
    follow();
    watchUiScale(this, [this](const UiMetrics&) {
        const bool desktop = ResponsiveUtil::instance().isDesktop(this);
        // The scale can change without crossing the desktop limit; the config is rebuilt only when
        // the form really changes.
        if (desktop == m_desktop) return;
        m_desktop = desktop;
        follow();
    });
    connect(&m_health->lifecycle(), &CoachLifecycleNotifier::changed, this, [this] { follow(); });
    // Paired with the detach in the destructor, so the tour is not left with an anchor to a
    // destroyed button.
    PpTour::startCoachedSession().attach(this);
}

// A coach whose restarts were given up cannot coach a session: the button says so instead of
// leading to a launch that cannot work.
void StartCoachedSessionButton::follow() {
    const bool unavailable = m_health && m_health->isDegraded();
    // Availability and size go in together because setConfig() takes a complete config. While the
    // coach is unavailable the callback is empty, so press() is not reached through it; the next
    // lifecycle change calls follow() again and restores it.
    setConfig(startConfig(unavailable ? std::function<void()>() : std::function<void()>([this] { press(); }), m_desktop));
    setToolTip(unavailable ? CoachHealthIndicator::unavailableText(m_health->recoveryRetryOffered()) : QString());
}

StartCoachedSessionButton::~StartCoachedSessionButton() { PpTour::startCoachedSession().detach(this); }

void StartCoachedSessionButton::press() {
    analyticsOr(m_analytics).logEvent(QStringLiteral("b_startcoachedsession_pp"));
    // Requested before the route changes, so the request is already made when the goals page
    // opens.
    CoachedSessionCue::request();
    if (m_go) m_go(QStringLiteral("/goals"));
    // The delayed step captures this guarded copy, so it reads no member of the button and does
    // nothing if the tour provider is gone by then.
    QPointer<TourProvider> tour = m_tour;
    // The tour moves on only when it shows this button's stop; the goals page is built by then.
    afterNextFrame(this, [tour] {
        if (tour) tour->onAnchorAction(kTourStop);
    });
}

// ---- profile face -------------------------------------------------------------------------------

ProfileFace::ProfileFace(ProfileProvider* profile, QWidget* parent) : QWidget(parent), m_profile(profile) {
    ensureResources();
    setObjectName(QStringLiteral("profile-face"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_avatar = new AppBarAvatar(profile, this);
    KitTextOptions one;
    one.wrap = false;
    one.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    m_name = new KitText({}, [](const UiMetrics& m) {
        return AppTheme::displayStyle(600, m.textScale(), 13, 13, c(AppPalette::text));
    }, one, this);
    m_name->setObjectName(QStringLiteral("profile-face-name"));
    // Without a profile there is nothing to follow, and the refresh() below leaves the name at
    // "Unknown".
    if (m_profile) connect(m_profile, &ProfileProvider::changed, this, [this] { refresh(); });
    refresh();
}

QString ProfileFace::nameText() const { return m_name->text(); }

void ProfileFace::refresh() {
    const std::optional<QString> name = m_profile ? m_profile->playerName() : std::nullopt;
    // A missing profile, a missing name and an empty name all end in the same fallback.
    const QString shown = name && !name->isEmpty() ? *name : QStringLiteral("Unknown");
    if (shown != m_name->text()) m_name->setText(shown);
    updateGeometry();
    // The button holding the face sizes itself from the face; a hidden button hears nothing of
    // the face's request, so it is told directly (its layout keeps its last size until then).
    if (QWidget* holder = parentWidget()) holder->updateGeometry();
}

QSize ProfileFace::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const QSize a = m_avatar->sizeHint();
    const QSize n = m_name->sizeHint();
    // Avatar, gap, name, gap, chevron. At scale 1 with an avatar 32 wide and a name 60 wide this
    // is 32 + 8 + 60 + 8 + 18 = 126. resizeEvent() and paintEvent() divide the width by the same
    // numbers, so change all three together.
    const double w = a.width() + m.px(8) + n.width() + m.px(8) + m.px(18);
    const double h = std::max({double(a.height()), double(n.height()), m.pxY(18)});
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void ProfileFace::resizeEvent(QResizeEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const QSize a = m_avatar->sizeHint();
    m_avatar->setGeometry(0, (height() - a.height()) / 2, a.width(), a.height());
    const int nameX = a.width() + int(std::lround(m.px(8)));
    // The name gets what the avatar and the chevron leave: of 126, with the name starting at 40,
    // that is 126 - 40 - 26 = 60. In a face too narrow for both it becomes 0 instead of negative.
    const int nameW = std::max(0, width() - nameX - int(std::lround(m.px(8) + m.px(18))));
    m_name->setGeometry(nameX, 0, nameW, height());
}

void ProfileFace::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF s(m.px(18), m.pxY(18));
    // Drawn against the right edge, in the 18 that resizeEvent() keeps free of the name.
    IconCache::instance().paint(p, kChevronIcon, QRectF(QPointF(width() - s.width(), (height() - s.height()) / 2.0), s), std::nullopt);
}

// ---- status chips -------------------------------------------------------------------------------

AppBarStatusChips::AppBarStatusChips(const AppBarConfig& config, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("app-bar-status-chips"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_health = new CoachHealthIndicator(true, config.coachHealth, this);
    // A null service in the config means the process-wide one, here and for the full update below.
    m_patch = new UpdateStatusIndicator(config.patchUpdates ? config.patchUpdates : &UpdateService::instance(), this);
    m_binary = new BinaryUpdateIndicator(config.binaryUpdates ? config.binaryUpdates : &BinaryUpdateService::instance(), true, this);
    m_update = new CoachUpdateIndicator(config.coachUpdates, this);
    // An indicator shown or hidden is placed at once; a new size of one arrives as a layout request.
    for (QWidget* w : {static_cast<QWidget*>(m_health), static_cast<QWidget*>(m_patch), static_cast<QWidget*>(m_binary),
                       static_cast<QWidget*>(m_update)})
        w->installEventFilter(this);
    watchUiScale(this, [this](const UiMetrics&) {
        updateGeometry();
        place();
    });
}

// Room for four indicators and the three gaps between them, with the health text at its widest and
// both update chips compact. With a health width of 120, a patch icon of 24, compact chips of 30
// and gaps of 12 this is 120 + 36 + 24 + 60 = 240.
int AppBarStatusChips::roomIn(const QWidget* w, const CoachHealthIndicator* health) {
    const UiMetrics m = UiMetrics::of(w);
    const int gap = int(std::lround(m.px(12)));
    return health->widestWidth() + 3 * gap + UpdateStatusIndicator::iconWidthIn(w) + 2 * AppBarChip::compactWidthFor(m.logical(1.0));
}

QSize AppBarStatusChips::sizeHint() const {
    // Neither dimension depends on which indicators are showing, so the rest of the bar does not
    // move when one comes or goes.
    const int h = std::max(m_health->chip()->sizeHint().height(), m_health->retryButton()->sizeHint().height());
    return QSize(roomIn(this, m_health), h);
}

// Asks each indicator about its own state, not whether its widget is visible: the patch indicator
// stays visible as a widget even without an icon. The order is the one from left to right.
QList<QWidget*> AppBarStatusChips::shownChips() const {
    QList<QWidget*> out;
    if (m_health->isShowingChip()) out << m_health;
    if (m_patch->isShowingIcon()) out << m_patch;
    if (m_binary->showing()) out << m_binary;
    if (m_update->isShowingChip()) out << m_update;
    return out;
}

bool AppBarStatusChips::event(QEvent* e) {
    // No layout manages the indicators, so a child's updateGeometry() arrives here as a layout
    // request, and this widget has to place them itself.
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize) place();
    return QWidget::event(e);
}

bool AppBarStatusChips::eventFilter(QObject* o, QEvent* e) {
    // Only observes: the event still goes on to the indicator. The parent check limits this to
    // direct children.
    if (o->parent() == this && (e->type() == QEvent::Show || e->type() == QEvent::Hide)) place();
    return QWidget::eventFilter(o, e);
}

void AppBarStatusChips::place() {
    // Changing a chip's form or geometry can set off events that lead back here; the flag keeps
    // such a call from starting a second pass inside the first.
    if (m_placing) return;
    m_placing = true;
    const int gap = int(std::lround(UiMetrics::of(this).px(12)));
    const QList<QWidget*> shown = shownChips();
    // Evaluated again on each call, because setCompact() changes the size hints. Widths of 100, 24
    // and 80 with gaps of 12 make 228. The max keeps an empty list at 0 instead of minus one gap.
    const auto total = [&] {
        int w = 0;
        for (QWidget* c : shown) w += c->sizeHint().width();
        return w + gap * std::max<qsizetype>(0, shown.size() - 1);
    };
    // Words go first where they matter least: the full update, then the coach update, then health.
    const QList<AppBarChip*> order{m_binary->chip(), m_update->chip(), m_health->chip()};
    // Every chip gets its words back first, so a wider bar or a vanished neighbour undoes earlier
    // shortening. Then one chip at a time is shortened until the row fits: with 240 available and
    // 300 needed, a full update chip going from 110 to 30 brings it to 220, and the other two keep
    // their words.
    for (AppBarChip* chip : order) chip->setCompact(false);
    for (AppBarChip* chip : order) {
        if (total() <= width()) break;
        chip->setCompact(true);
    }
    // The row ends at the right edge, next to the gear, and spare room stays on the left: 220 used
    // of 240 starts at x = 20.
    int x = width() - total();
    for (QWidget* c : {static_cast<QWidget*>(m_health), static_cast<QWidget*>(m_patch), static_cast<QWidget*>(m_binary),
                       static_cast<QWidget*>(m_update)}) {
        if (!shown.contains(c)) {
            // The patch icon stays a child that is shown, so it hears its service; with no size
            // it is neither seen nor reached.
            c->setGeometry(width(), 0, 0, 0);
            continue;
        }
        const QSize s = c->sizeHint();
        c->setGeometry(x, (height() - s.height()) / 2, s.width(), s.height());
        x += s.width() + gap;
    }
    m_placing = false;
}

// ---- right section ------------------------------------------------------------------------------

AppBarRightSection::AppBarRightSection(const AppBarConfig& config, QWidget* parent) : QWidget(parent), m_config(config) {
    setObjectName(QStringLiteral("app-bar-right-section"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_chips = new AppBarStatusChips(config, this);
    m_health = m_chips->health();
    m_update = m_chips->coachUpdate();
    row->addWidget(m_chips);
    row->addWidget(scaledSpacer(this, 16));
    // The gear's lambda holds its own copy of the callback, which may be empty, and does not
    // depend on this section.
    AppBarGo go = config.go;
    m_gear = new SettingsGearButton([go] {
        if (go) go(QStringLiteral("/settings"));
    }, this);
    row->addWidget(m_gear, 0, Qt::AlignVCenter);
    row->addWidget(scaledSpacer(this, 16));
    // Created without a parent and handed to the menu button below. Its constructor already calls
    // refresh(), which therefore has to cope with having no holder to tell.
    m_face = new ProfileFace(config.profile, nullptr);
    QPointer<ProfileProvider> profile = config.profile;
    // The menu asks for an avatar through a factory that makes a new widget on each call; the
    // guarded pointer hands it null if the profile provider has been destroyed.
    m_profileButton = new ProfileMenuButton(
        m_face, [profile] { return static_cast<QWidget*>(new AppBarAvatar(profile)); }, profileMenuEntries(),
        [this](const QString& key) { onMenuSelected(key); }, ProfileMenuSources{config.profile, config.performance}, this);
    row->addWidget(m_profileButton, 0, Qt::AlignVCenter);
}

// Profile leaves through the route callback, while logging out asks for confirmation first. Any
// other key is ignored.
void AppBarRightSection::onMenuSelected(const QString& key) {
    if (key == QLatin1String("profile")) {
        if (m_config.go) m_config.go(QStringLiteral("/profile"));
    } else if (key == QLatin1String("logout")) {
        openSignOutConfirmation();
    }
}

OverlayRoute* AppBarRightSection::openSignOutConfirmation() {
    // The buttons have to exist before the dialog, and the dialog before its route, yet both
    // buttons must close that route. They share this holder, which is empty until the dialog is
    // shown and turns null again if the route is destroyed.
    auto routeRef = std::make_shared<QPointer<OverlayRoute>>();
    auto* goBack = CustomButton::outlined([routeRef] {
        if (*routeRef) (*routeRef)->close();
    }, QStringLiteral("Go back"));
    goBack->setObjectName(QStringLiteral("sign-out-go-back"));
    CustomButtonConfig out;
    out.text = QStringLiteral("Log out");
    out.variant = ButtonVariant::filled;
    out.size = ButtonSize::medium;
    out.backgroundColor = c(0xFFEF4444);
    out.textColor = c(0xFFF1F5F9);
    out.isFullWidth = false;
    // The dialog's callback captures guarded copies instead of this section, so it stays valid if
    // the section or a provider goes away while the question is open.
    QPointer<PerformanceProvider> performance = m_config.performance;
    QPointer<ProfileProvider> profile = m_config.profile;
    QPointer<AuthProvider> auth = m_config.auth;
    out.onPressed = [routeRef, performance, profile, auth] {
        // The dialog is closed before the sign-out starts, so the question is not left standing
        // over whatever the sign-out brings up.
        if (*routeRef) (*routeRef)->close();
        SignOut::run(performance, profile, auth);
    };
    auto* logOut = new CustomButton(out);
    logOut->setObjectName(QStringLiteral("sign-out-log-out"));
    CustomDialogConfig cfg;
    cfg.title = QStringLiteral("Log out of Vexarin?");
    cfg.message = QStringLiteral("You’ll be signed out on this device. Progress is saved; sign in again anytime.");
    cfg.actions = {goBack, logOut};
    auto* dialog = new CustomDialog(cfg);
    dialog->setObjectName(QStringLiteral("sign-out-dialog"));
    *routeRef = CustomDialog::show(this, dialog);
    return *routeRef;
}

// ---- the bar ------------------------------------------------------------------------------------

CustomAppBar::CustomAppBar(AppBarConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(m_config.logoOnly ? QStringLiteral("custom-app-bar-minimal") : QStringLiteral("custom-app-bar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    m_left = new AppBarLeftSection(this);
    row->addWidget(m_left);
    // The stretch takes the free width, which keeps the logo at the left margin and everything
    // added after it at the right one.
    row->addStretch(1);
    // A logo-only bar does not assign m_callouts, m_start or m_right, so code that uses them has
    // to allow for this form.
    if (!m_config.logoOnly) {
        m_callouts = new CoachCalloutsButton(m_config.go, m_config.analytics, this);
        row->addWidget(m_callouts, 0, Qt::AlignVCenter);
        row->addWidget(scaledSpacer(this, 12));
        m_start = new StartCoachedSessionButton(m_config.go, m_config.tour, m_config.analytics, this);
        row->addWidget(m_start, 0, Qt::AlignVCenter);
        row->addWidget(scaledSpacer(this, 16));
        m_right = new AppBarRightSection(m_config, this);
        row->addWidget(m_right);
    }
    // The height and both side margins follow the scale together: 64 high with 120 on each side at
    // scale 1. The sections between them scale their own contents.
    watchUiScale(this, [this, row](const UiMetrics& m) {
        setFixedHeight(int(std::lround(m.px(64))));
        const int side = int(std::lround(m.px(120)));
        row->setContentsMargins(side, 0, side, 0);
    });
}

void CustomAppBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), c(AppPalette::scaffold));
}
