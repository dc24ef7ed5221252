/*
 * Builds and paints the card that stands in for match analysis, along with the pills, role chips
 * and wrapping rows it is made of. The card keeps three pieces of state: the config, the picked
 * role and the supported-modes toggle. A change to one of them goes through rebuild(), which
 * throws away the text column and makes a new one, so child widgets hold fixed values and are not
 * updated in place. Taps travel back through callbacks into selectRole(), toggleSupportedModes()
 * or the functions in the config. Heights depend on width throughout, because the action and role
 * rows wrap.
 */
#include "presentation/widgets/app_bar/locked_cta_card.h"

#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QVBoxLayout>
#include <cmath>

// Q_INIT_RESOURCE declares an external function, so it must expand outside any namespace; that is
// why this helper sits above the anonymous one.
static void initLockedCardResources() { Q_INIT_RESOURCE(kit); }

namespace {
using argb::c;
constexpr unsigned kAccent = 0xFF3B82F6;
constexpr unsigned kLightBlue = 0xFF60A5FA;

// Chips and pills both measure and paint with this style. Weight changes text width, so a
// sizeHint() must pass the same weight as its paintEvent().
TextStyle pillLabel(double textUnit, int weight, QColor color) {
    TextStyle s = rajdhani30Regular(textUnit);
    s.weight = weight;
    s.color = color;
    return s;
}

// A vertical spacer whose height is worked out again from px by the scale callback. The result is
// rounded to whole pixels and held at 0 or more, since QWidget does not accept negative sizes.
QWidget* gap(QWidget* parent, std::function<double(const UiMetrics&)> px) {
    auto* g = new QWidget(parent);
    g->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    watchUiScale(g, [g, px](const UiMetrics& m) { g->setFixedHeight(std::max(0, int(std::lround(px(m))))); });
    return g;
}

KitText* text(const QString& t, KitText::StyleFn style, QWidget* parent, const char* name) {
    auto* k = new KitText(t, std::move(style), {}, parent);
    k->setObjectName(QString::fromLatin1(name));
    return k;
}

// One role of the picker.
class RoleChip : public QWidget {
public:
    // The selected state is fixed for the chip's lifetime; picking another role replaces the chips
    // through the card's rebuild().
    RoleChip(QString role, bool selected, std::function<void(const QString&)> onSelect, QWidget* parent)
        : QWidget(parent), m_role(std::move(role)), m_selected(selected), m_onSelect(std::move(onSelect)) {
        setObjectName(QStringLiteral("locked-cta-role.") + m_role);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(m_role);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        // Leaves 12 units of padding left and right and 4 above and below. Rounding up keeps a
        // fractional text width from cutting the label, and style() makes the selected chip's
        // heavier text count.
        const UiMetrics m = UiMetrics::of(this);
        const TextStyle s = style(m);
        return QSize(int(std::ceil(styledTextWidth(s, m_role) + m.px(24))), int(std::ceil(s.lineHeightPx() + m.pxY(8))));
    }
    // The callback reaches LockedCtaCard::selectRole(), which rebuilds the column holding this
    // chip. The chip survives until its event handler returns because the old column goes through
    // deleteLater().
    void tap() {
        if (m_onSelect) m_onSelect(m_role);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double bw = m_selected ? 1.5 * m.zoom : 1.0 * m.zoom;
        // A stroke is centred on its path, so the outline is inset by half its width to stay
        // inside the widget: at zoom 1 a selected chip has a 1.5 pen and an inset of 0.75.
        const QRectF r = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
        p.setPen(QPen(m_selected ? c(kAccent) : c(0xFF334155), bw));
        p.setBrush(m_selected ? withAlpha(c(kAccent), 0.15) : c(0xFF0B1220));
        p.drawRoundedRect(r, 6 * m.zoom, 6 * m.zoom);
        drawKitText(p, QRectF(rect()), m_role, style(m), KitTextOptions{Qt::AlignCenter, 1, false});
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A release outside the chip does nothing, so a press can be cancelled by dragging away.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Return is the main key and Enter the keypad one. Other keys go to the base class, which
        // leaves them for the parent to handle.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) return tap();
        QWidget::keyPressEvent(e);
    }
private:
    TextStyle style(const UiMetrics& m) const {
        return pillLabel(m.textScale(), m_selected ? 600 : 500, m_selected ? QColor(Qt::white) : c(0xFF94A3B8));
    }
    QString m_role;
    bool m_selected;
    std::function<void(const QString&)> m_onSelect;
};

// The 44 by 44 lock tile.
class LockTile : public QWidget {
public:
    explicit LockTile(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(int(std::lround(m.logical(44))), int(std::lround(m.logical(44)))); });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).logical(1.0);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(c(kAccent), 0.12));
        p.drawRoundedRect(QRectF(rect()), 4 * z, 4 * z);
        // The icon takes half of the tile's 44 units, which leaves 11 on each side.
        const double s = 22 * z;
        IconCache::instance().paint(p, QStringLiteral(":/icons/lock-outline.svg"), QRectF((width() - s) / 2, (height() - s) / 2, s, s), c(kAccent));
    }
};
}  // namespace

TextStyle LockedCtaStyles::rajdhani22Regular(double textUnit) {
    TextStyle s;
    s.family = QString::fromLatin1(FontLoader::kDisplay);
    s.weight = 400;
    s.fontSize = 11.0 * textUnit;
    s.lineHeight = 1.2;
    s.color = c(0xFF94A3B8);
    return s;
}

// The result says whether the opener process started, not whether Steam showed the page. The URL
// is passed as a separate argument without a shell.
bool SteamSettings::open() {
    // The address is fixed: nothing from outside reaches the opener's arguments.
    if (isTestHarness()) {
        consoleLog(QStringLiteral("[Steam] not opening %1 under the test harness").arg(QString::fromLatin1(kUrl)));
        return false;
    }
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromLatin1(kUrl)});
}

// ---- pill ---------------------------------------------------------------------------------------

LockedPill::LockedPill(QString label, std::function<void()> onTap, bool emphasised, QWidget* parent)
    : QWidget(parent), m_label(std::move(label)), m_onTap(std::move(onTap)), m_emphasised(emphasised) {
    setObjectName(QStringLiteral("locked-pill"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(m_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Mouse, keyboard and direct calls meet here. An unset callback makes the tap do nothing. The
// callback may rebuild the card and so schedule this pill for deletion, as the supported-modes
// pill does.
void LockedPill::tap() {
    if (m_onTap) m_onTap();
}

QSize LockedPill::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // Weight 600 matches paintEvent(); the white is arbitrary here because colour does not affect
    // the measured size.
    const TextStyle s = pillLabel(m.textScale(), 600, Qt::white);
    return QSize(int(std::ceil(styledTextWidth(s, m_label) + m.px(28))), int(std::ceil(s.lineHeightPx() + m.pxY(10))));
}

void LockedPill::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(m_emphasised ? c(kAccent) : withAlpha(c(kLightBlue), 0.6), 1.0));
    QColor fill = m_emphasised ? c(kAccent) : withAlpha(c(kLightBlue), 0.08);
    // Hover raises the plain pill's tint from 0.08 to 0.14 alpha. The emphasised fill is opaque,
    // so it is brightened by a factor of 1.12 instead.
    if (m_hovered) fill = m_emphasised ? fill.lighter(112) : withAlpha(c(kLightBlue), 0.14);
    p.setBrush(fill);
    p.drawRoundedRect(r, 6 * m.zoom, 6 * m.zoom);
    drawKitText(p, QRectF(rect()), m_label, pillLabel(m.textScale(), 600, m_emphasised ? QColor(Qt::white) : c(kLightBlue)),
                KitTextOptions{Qt::AlignCenter, 1, false});
}

void LockedPill::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

void LockedPill::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) return tap();
    QWidget::keyPressEvent(e);
}

void LockedPill::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}

void LockedPill::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

// ---- wrap row -----------------------------------------------------------------------------------

WrapRow::WrapRow(double hGap, double vGap, QWidget* parent) : QWidget(parent), m_hGap(hGap), m_vGap(vGap) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes the widget as a child and appends it, so insertion order is display order. The list holds
// plain pointers and has no removal, so an item must live as long as the row. The new item gets
// its place at the next resizeEvent().
void WrapRow::addItem(QWidget* w) {
    w->setParent(this);
    m_items.push_back(w);
    updateGeometry();
}

// Measures and places with the same loop, so the height reported to the parent layout matches the
// real arrangement. With width 200, gaps of 8 and items 90, 90 and 60 wide, the second ends at 188
// and fits; the third would end at 256 and wraps. If all are 24 high, it lands at y 32 and the
// result is 56.
int WrapRow::layoutItems(int width, bool apply) const {
    const UiMetrics m = UiMetrics::of(this);
    const int hg = int(std::lround(m.px(m_hGap))), vg = int(std::lround(m.pxY(m_vGap)));
    int x = 0, y = 0, runH = 0;
    for (QWidget* w : m_items) {
        const QSize s = w->sizeHint();
        // The x > 0 test keeps an item wider than the whole row at the start of its run instead of
        // leaving an empty run above it. The trailing gap is not counted, so an item that ends
        // exactly at the width still fits.
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += runH + vg;
            runH = 0;
        }
        if (apply) w->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + hg;
        runH = std::max(runH, s.height());
    }
    return m_items.isEmpty() ? 0 : y + runH;
}

int WrapRow::heightForWidth(int w) const { return layoutItems(w, false); }

// Asks for the width of one unbroken run: items 90, 90 and 60 wide with gaps of 8 give 256, which
// layoutItems() accepts without wrapping.
QSize WrapRow::sizeHint() const {
    int w = 0;
    const int hg = int(std::lround(UiMetrics::of(this).px(m_hGap)));
    for (QWidget* i : m_items) w += i->sizeHint().width() + (w > 0 ? hg : 0);
    return QSize(w, heightForWidth(w));
}

// The widest item sets the minimum width, since the others can wrap below it; the height is the
// one needed at that width.
QSize WrapRow::minimumSizeHint() const {
    int w = 0;
    for (QWidget* i : m_items) w = std::max(w, i->sizeHint().width());
    return QSize(w, heightForWidth(w));
}

// Children are moved here and not in heightForWidth(), which layouts may call with trial widths.
void WrapRow::resizeEvent(QResizeEvent*) { layoutItems(width(), true); }

// ---- card ---------------------------------------------------------------------------------------

const QStringList& LockedCtaCard::roles() {
    // These labels serve as display text, as the accepted values of selectRole() and as the
    // argument of the launch callback, so changing one also changes what the launcher receives.
    static const QStringList r{QStringLiteral("Carry"), QStringLiteral("Mid"), QStringLiteral("Offlane"), QStringLiteral("Soft Support"),
                               QStringLiteral("Hard Support")};
    return r;
}

// The row layout and the lock tile are made once and stay; rebuild() replaces just the column
// beside the tile. The layout must exist before rebuild() runs, because that method casts and
// fills it.
LockedCtaCard::LockedCtaCard(LockedCtaCardConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    initLockedCardResources();
    setObjectName(QStringLiteral("locked-cta-card"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    auto* tile = new LockTile(this);
    row->addWidget(tile, 0, Qt::AlignTop);
    watchUiScale(this, [row](const UiMetrics& m) {
        const int pad = int(std::lround(m.px(16)));
        // The left margin also makes room for the accent stripe that paintEvent() draws 3 units
        // wide: padding of 16 and a stripe of 3 pixels give 19.
        row->setContentsMargins(pad + int(std::lround(m.logical(3))), pad, pad, pad);
        row->setSpacing(int(std::lround(m.px(12))));
    });
    rebuild();
}

void LockedCtaCard::setConfig(LockedCtaCardConfig config) {
    m_config = std::move(config);
    rebuild();
}

// Unknown labels are ignored, so m_selectedRole stays one of roles(). Picking the current role
// again returns early and avoids a needless rebuild.
void LockedCtaCard::selectRole(const QString& role) {
    if (!roles().contains(role) || role == m_selectedRole) return;
    m_selectedRole = role;
    rebuild();
}

void LockedCtaCard::toggleSupportedModes() {
    m_showSupportedModes = !m_showSupportedModes;
    rebuild();
}

// Searches the current column, so pills of a replaced column that still awaits deletion are not
// returned.
QList<LockedPill*> LockedCtaCard::pills() const { return m_column ? m_column->findChildren<LockedPill*>() : QList<LockedPill*>{}; }

// Creates the column for the current state. Status 15 gives the settings text and refresh first;
// other statuses give the play text, with the role picker and launch pill when a launch callback
// is set.
void LockedCtaCard::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The call may come from a chip or pill inside this column, so deleting it at once would
    // destroy a widget whose handler is still running. It is taken out of the row and hidden now,
    // and deleted later from the event loop.
    if (m_column) {
        row->removeWidget(m_column);
        m_column->hide();
        m_column->deleteLater();
    }
    // Both pointed into the old column. Clearing them keeps the accessors from returning doomed
    // widgets, and rolePicker() stays null when no picker is built.
    m_rolePicker = nullptr;
    m_refresh = nullptr;
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("locked-cta-column"));
    auto* col = new QVBoxLayout(m_column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    const bool notPublic = isNotPublicVariant();
    const bool launch = isLaunchAvailable();
    // Two makers of gap heights: screen uses the px() scale, fixed uses logical().
    const auto screen = [](double d) { return [d](const UiMetrics& m) { return m.px(d); }; };
    const auto fixed = [](double d) { return [d](const UiMetrics& m) { return m.logical(d); }; };

    col->addWidget(text(notPublic ? QStringLiteral("Unlock your post-game analysis") : QStringLiteral("Play to unlock match analysis"),
                        [](const UiMetrics& m) { return DisplayStyles::rajdhani38Bold(m.textScale()); }, m_column, "locked-cta-title"));
    col->addWidget(gap(m_column, fixed(6)));
    col->addWidget(text(notPublic ? QStringLiteral("Enable \"Expose Public Match Data\" in Dota 2 → Settings → Social, then refresh your profile.")
                                  : QStringLiteral("We coach you live during the match. Pick your role and launch — we'll do the rest."),
                        [](const UiMetrics& m) { return rajdhani30Regular(m.textScale()); }, m_column, "locked-cta-body"));
    if (!notPublic && m_showSupportedModes) {
        col->addWidget(gap(m_column, fixed(10)));
        col->addWidget(text(QStringLiteral("Supported: All Pick · Ranked All Pick · Turbo"),
                            [](const UiMetrics& m) { return LockedCtaStyles::rajdhani22Regular(m.textScale()).withColor(c(kLightBlue)); }, m_column,
                            "locked-cta-supported"));
        col->addWidget(gap(m_column, fixed(2)));
        col->addWidget(text(QStringLiteral("Not supported: Captain's Mode, Random Draft, Ability Draft, event modes."),
                            [](const UiMetrics& m) { return LockedCtaStyles::rajdhani22Regular(m.textScale()); }, m_column, "locked-cta-unsupported"));
    }
    if (launch) {
        col->addWidget(gap(m_column, screen(12)));
        col->addWidget(text(QStringLiteral("What role will you play?"), [](const UiMetrics& m) { return rajdhani30Regular(m.textScale()); }, m_column,
                            "locked-cta-role-question"));
        col->addWidget(gap(m_column, fixed(8)));
        auto* picker = new WrapRow(8, 8, m_column);
        picker->setObjectName(QStringLiteral("locked-cta-role-picker"));
        // The chips capture the card itself, which is sound because they are its descendants and
        // cannot outlive it.
        for (const QString& role : roles())
            picker->addItem(new RoleChip(role, role == m_selectedRole, [this](const QString& r) { selectRole(r); }, picker));
        m_rolePicker = picker;
        col->addWidget(picker);
    }
    col->addWidget(gap(m_column, screen(12)));
    // Copies the config's refresh values as they stand now; later values arrive through
    // setConfig(), which rebuilds. The primary flag marks refresh as the main action: true for
    // status 15, false beside a launch pill, and true again when no launch is possible.
    auto refreshConfig = [this](QString hint, bool primary) {
        return RefreshProfileActionConfig{m_config.onRefresh, std::move(hint), m_config.refreshAvailableAt, m_config.isRefreshBusy,
                                          m_config.refreshGaveNoVerdict, primary};
    };
    auto* actions = new WrapRow(12, 8, m_column);
    actions->setObjectName(QStringLiteral("locked-cta-actions"));
    if (notPublic) {
        m_refresh = new RefreshProfileAction(refreshConfig(QStringLiteral("Made your Dota profile public? Refresh to check again."), true), actions);
        actions->addItem(m_refresh);
        std::function<void()> steam = m_config.onOpenSteamSettings ? m_config.onOpenSteamSettings : [] { SteamSettings::open(); };
        actions->addItem(new LockedPill(QStringLiteral("Open Steam Settings"), steam, false, actions));
    } else {
        if (launch) {
            // The role and callback are read from the card at tap time, not captured when the pill
            // is made.
            actions->addItem(new LockedPill(QStringLiteral("Launch Coached Session →"), [this] {
                if (m_config.onLaunchCoachedSession) m_config.onLaunchCoachedSession(m_selectedRole);
            }, true, actions));
        }
        actions->addItem(new LockedPill(m_showSupportedModes ? QStringLiteral("Hide supported modes") : QStringLiteral("View supported modes"),
                                        [this] { toggleSupportedModes(); }, false, actions));
    }
    col->addWidget(actions);
    if (!notPublic) {
        col->addWidget(gap(m_column, screen(12)));
        m_refresh = new RefreshProfileAction(refreshConfig(QStringLiteral("Played an eligible match? Refresh to check again."), !launch), m_column);
        col->addWidget(m_refresh, 0, Qt::AlignLeft);
    }
    row->addWidget(m_column, 1);
    // A child added to a parent that is already visible starts hidden, so later rebuilds need this
    // call. The new content may also need another height, which updateGeometry() passes on to the
    // parent layout.
    m_column->show();
    updateGeometry();
}

// Passes the question to the row layout, which includes margins, tile and wrapped rows; -1 is Qt's
// answer for no preference.
int LockedCtaCard::heightForWidth(int w) const { return layout() ? layout()->heightForWidth(w) : -1; }

QSize LockedCtaCard::sizeHint() const {
    const int w = int(std::lround(UiMetrics::of(this).px(640)));
    return QSize(w, heightForWidth(w));
}

void LockedCtaCard::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(c(0x29FFFFFF), 1));
    p.setBrush(c(0xFF070D16));
    p.drawRect(r);
    // Painted after the border so that the stripe covers its left edge.
    p.fillRect(QRectF(0, 0, m.logical(3), height()), c(kAccent));
}
