/*
 * Puts together the button, the panel it drops down and the rows inside, and carries a choice back
 * to the owner. Opening builds a new panel and gives it to the window's overlay host. A row passes
 * its key to a callback that closes the route, and the route's finished signal brings that key
 * back to the button, which calls the owner. While it is open, the panel rereads both sources
 * whenever either provider reports a change. The button's accessible expanded state follows the
 * route, so it has to be set both on opening and on finishing.
 */
#include "presentation/widgets/app_bar/profile_menu.h"

#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/font_loader.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

namespace {
using argb::c;

// The line height is a multiple of the font size, not pixels: 20.0 / 13.0 at size 13 gives a 20 px
// line. The sizes are unscaled here, and the callers apply the UI scale with scaled().
TextStyle bodyStyle(double size, double lineHeight, QColor color) {
    TextStyle s;
    s.family = QString::fromLatin1(FontLoader::kBody);
    s.fontSize = size;
    s.lineHeight = lineHeight;
    s.color = color;
    return s;
}

bool isActivateKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space || key == Qt::Key_Select; }
}  // namespace

const QList<ProfileMenuEntry>& profileMenuEntries() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The order here is the order of the rows, and the keys are what the owner's callback
    // receives.
    static const QList<ProfileMenuEntry> entries{{QStringLiteral("profile"), QStringLiteral("My profile"), false},
                                                 {QStringLiteral("logout"), QStringLiteral("Log out"), true}};
    return entries;
}

// ---- row ----------------------------------------------------------------------------------------

ProfileMenuRow::ProfileMenuRow(ProfileMenuEntry entry, std::function<void(const QString&)> select, QWidget* parent)
    : QWidget(parent), m_entry(std::move(entry)), m_select(std::move(select)) {
    setObjectName(QStringLiteral("profileMenu.entry.") + m_entry.key);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(m_entry.label);
    kit_a11y::setRole(this, kit_a11y::Role::menuItem);
}

// The red needs both a destructive entry and the pointer over it; keyboard focus alone leaves the
// label in its normal colour.
QColor ProfileMenuRow::labelColor() const { return m_entry.destructive && m_hovered ? c(0xFFFF4D4D) : c(0xFFC5DCFF); }

QSize ProfileMenuRow::sizeHint() const {
    const double z = UiMetrics::of(this).logical(1.0);
    // 10 above, a 20 px text line and 10 below make 40, the same padding that paintEvent leaves
    // around the label. With a scale of 1.25 the row is 300 by 50. Change both places together or
    // the label no longer fits its row.
    return QSize(int(std::lround(ProfileMenuPanel::kWidth * z)), int(std::lround((10 + 20 + 10) * z)));
}

void ProfileMenuRow::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).logical(1.0);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered) p.fillRect(rect(), c(0xFF0F1725));
    const TextStyle s = bodyStyle(13, 20.0 / 13.0, labelColor()).scaled(z);
    KitTextOptions o;
    o.wrap = false;
    drawKitText(p, QRectF(rect()).adjusted(16 * z, 10 * z, -16 * z, -10 * z), m_entry.label, s, o);
    if (m_focusHighlighted) {
        // The pen is centred on the path, so the rectangle is drawn in by half the pen's width. At
        // scale 1 that is 1 px for a 2 px border; without it the outer half would be cut off at
        // the widget's edge.
        const double w = 2.0 * z;
        p.setPen(QPen(c(0xFF3D8BFF), w));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2));
    }
}

void ProfileMenuRow::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}

void ProfileMenuRow::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

bool ProfileMenuRow::event(QEvent* e) {
    // The accent border shows where the window's focus ring does: while the player moves with the
    // keyboard, never after a click.
    if (e->type() == focus_ring::changedEvent()) {
        // Asks for the current state instead of toggling, so a repeated event does no harm.
        m_focusHighlighted = focus_ring::isVisible(this);
        update();
        return true;
    }
    return QWidget::event(e);
}

void ProfileMenuRow::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the row chooses nothing, so a press can be called off by dragging away
    // before letting go.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_select) m_select(m_entry.key);
}

void ProfileMenuRow::keyPressEvent(QKeyEvent* e) {
    if (isActivateKey(e->key())) {
        if (m_select) m_select(m_entry.key);
        // Returning without the base call keeps the key accepted, so it does not travel on to the
        // panel as well.
        return;
    }
    QWidget::keyPressEvent(e);  // arrows and Escape go on to the panel and the route
}

// ---- panel --------------------------------------------------------------------------------------

ProfileMenuPanel::ProfileMenuPanel(QWidget* avatar, QList<ProfileMenuEntry> entries, ProfileMenuSources sources,
                                   std::function<void(const QString&)> select, QWidget* parent)
    : QWidget(parent), m_sources(std::move(sources)) {
    setObjectName(QStringLiteral("profileMenu.panel"));
    setAccessibleName(QStringLiteral("Profile menu"));
    kit_a11y::setRole(this, kit_a11y::Role::menu);
    // It holds focus for the arrow keys when it opens; Tab goes between its rows, not to it.
    setFocusPolicy(Qt::ClickFocus);
    auto* col = new QVBoxLayout(this);
    // Leaves free the 1 px edge where paintEvent draws the panel's border; otherwise the rows'
    // hover fill would cover it.
    col->setContentsMargins(1, 1, 1, 1);
    col->setSpacing(0);

    auto* header = new QWidget(this);
    auto* hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(16, 16, 16, 16);
    hrow->setSpacing(12);
    if (avatar) {
        // The header becomes the avatar's parent and so deletes it with the panel. Without an
        // avatar the texts take the whole header.
        avatar->setParent(header);
        hrow->addWidget(avatar, 0, Qt::AlignVCenter);
    }
    auto* textBox = new QWidget(header);
    auto* texts = new QVBoxLayout(textBox);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(0);
    KitTextOptions one;
    one.wrap = false;
    m_name = new KitText({}, [](const UiMetrics& m) {
        return AppTheme::displayStyle(600, m.logical(1.0), 16, 19, c(0xFFC5DCFF));
    }, one, textBox);
    m_name->setObjectName(QStringLiteral("profileMenu.name"));
    m_rank = new KitText({}, [](const UiMetrics& m) { return bodyStyle(11, 16.0 / 11.0, c(0xFF8FA6C4)).scaled(m.logical(1.0)); }, one, textBox);
    m_rank->setObjectName(QStringLiteral("profileMenu.rank"));
    texts->addWidget(m_name);
    texts->addWidget(m_rank);
    hrow->addWidget(textBox, 1, Qt::AlignVCenter);
    col->addWidget(header);

    auto* hairline = new QWidget(this);
    hairline->setObjectName(QStringLiteral("profileMenu.headerHairline"));
    hairline->setFixedHeight(1);
    // A plain child widget paints no background by itself, so the palette colour shows only with
    // this switched on. The colour is mostly transparent and lets the panel's own fill through.
    hairline->setAutoFillBackground(true);
    QPalette pal = hairline->palette();
    pal.setColor(QPalette::Window, c(0x14FFFFFF));
    hairline->setPalette(pal);
    col->addWidget(hairline);
    col->addSpacing(4);
    for (const ProfileMenuEntry& e : entries) {
        auto* row = new ProfileMenuRow(e, select, this);
        // Kept in display order, because moveFocus steps through this list by index.
        m_rows.push_back(row);
        col->addWidget(row);
    }
    col->addSpacing(4);

    // Either provider may be null, and its part of the header then uses the fallback. With the
    // panel as context object, the connections end when the panel is destroyed, so a provider that
    // outlives the menu never calls into a dead panel.
    if (m_sources.profile) connect(m_sources.profile, &ProfileProvider::changed, this, [this] { refreshHeader(); });
    if (m_sources.performance) connect(m_sources.performance, &PerformanceProvider::changed, this, [this] { refreshHeader(); });
    refreshHeader();
}

QString ProfileMenuPanel::nameText() const { return m_name->text(); }

std::optional<QString> ProfileMenuPanel::rankText() const {
    // isHidden reads the flag set by refreshHeader, while isVisible would also be false for a
    // known rank as long as the panel itself is not on screen.
    if (m_rank->isHidden()) return std::nullopt;
    return m_rank->text();
}

// Runs once from the constructor, to fill the empty labels, and again on each provider change.
// Both sources are read every time, whichever of them changed.
void ProfileMenuPanel::refreshHeader() {
    const std::optional<QString> name = m_sources.profile ? m_sources.profile->playerName() : std::nullopt;
    // A missing name and an empty one are treated alike, so the header always has a name line.
    const QString shownName = name && !name->isEmpty() ? *name : QStringLiteral("Unknown");
    if (m_name->text() != shownName) m_name->setText(shownName);
    const std::optional<QString> rank = m_sources.performance ? m_sources.performance->rankInfo() : std::nullopt;
    const bool hasRank = rank && !rank->isEmpty();
    if (hasRank && m_rank->text() != *rank) m_rank->setText(*rank);
    // When the rank is lost the label keeps its old text but is hidden, which is why rankText
    // checks the flag before the text.
    m_rank->setHidden(!hasRank);
    // Showing or hiding the rank line changes the panel's height, so whatever lays the panel out
    // has to ask for its size again.
    updateGeometry();
}

QSize ProfileMenuPanel::sizeHint() const {
    const double z = UiMetrics::of(this).logical(1.0);
    const int w = int(std::lround(kWidth * z));
    // A layout without height-for-width answers -1, and its plain size hint is used then. The
    // width stays at the scaled kWidth however long the name is.
    return QSize(w, layout() ? layout()->heightForWidth(w) > 0 ? layout()->heightForWidth(w) : layout()->sizeHint().height() : 0);
}

void ProfileMenuPanel::moveFocus(bool forward) {
    if (m_rows.isEmpty()) return;
    // Stays -1 when no row has focus, as right after opening, when the panel itself holds it. Down
    // then goes to the first row and Up to the last.
    int at = -1;
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->hasFocus()) at = i;
    int next = 0;
    if (at < 0)
        next = forward ? 0 : int(m_rows.size()) - 1;
    else
        next = (at + (forward ? 1 : -1) + int(m_rows.size())) % int(m_rows.size());
    // Adding the row count before the remainder keeps the index from going negative. With two
    // rows, Up from row 0 gives (0 - 1 + 2) % 2 = 1, and Down from row 1 gives (1 + 1 + 2) % 2 =
    // 0.
    m_rows[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void ProfileMenuPanel::keyPressEvent(QKeyEvent* e) {
    // Also on key repeat: holding an arrow walks the rows.
    if (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up) {
        // Reached from a focused row too, since the row hands keys it does not use to the base
        // class, which passes them up to its parent.
        moveFocus(e->key() == Qt::Key_Down);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ProfileMenuPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double z = UiMetrics::of(this).logical(1.0);
    p.setPen(QPen(c(0x29FFFFFF), 1));
    p.setBrush(c(0xFF0A111B));
    // The half pixel inset puts the 1 px pen on the centre of the edge pixels, so the straight
    // sides stay sharp under antialiasing.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
}

// ---- button -------------------------------------------------------------------------------------

ProfileMenuButton::ProfileMenuButton(QWidget* face, std::function<QWidget*()> makeAvatar, QList<ProfileMenuEntry> entries,
                                     std::function<void(const QString&)> onSelected, ProfileMenuSources sources, QWidget* parent)
    : QWidget(parent), m_face(face), m_makeAvatar(std::move(makeAvatar)), m_entries(std::move(entries)), m_onSelected(std::move(onSelected)),
      m_sources(std::move(sources)) {
    setObjectName(QStringLiteral("profile-menu-button"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Profile menu"));
    kit_a11y::setRole(this, kit_a11y::Role::menuButton);
    kit_a11y::setExpanded(this, false);
    if (m_face) {
        // The button becomes the face's parent and deletes it. No layout is involved: resizeEvent
        // stretches the face over the button, and sizeHint passes on the size the face asks for.
        m_face->setParent(this);
        // The whole face is the tap area.
        m_face->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The face's size is measured in the window's metrics: once the button is in its window (or
    // the scale changes) the bar is told the size again, not the one measured before.
    watchUiScale(this, [this](const UiMetrics&) { updateGeometry(); });
}

// Both are guarded pointers and read null again once the route or the panel has been destroyed.
OverlayRoute* ProfileMenuButton::menuRoute() const { return m_route.data(); }
ProfileMenuPanel* ProfileMenuButton::panel() const { return m_panel.data(); }

QSize ProfileMenuButton::sizeHint() const { return m_face ? m_face->sizeHint() : QSize(); }

bool ProfileMenuButton::event(QEvent* e) {
    // The face is placed by hand, not by a layout: when its size changes (the player's name
    // arrives after the first layout) it asks here, and the bar must hear of the new size.
    if (e->type() == QEvent::LayoutRequest) updateGeometry();
    return QWidget::event(e);
}

void ProfileMenuButton::resizeEvent(QResizeEvent*) {
    if (m_face) m_face->setGeometry(rect());
}

void ProfileMenuButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) open();
}

void ProfileMenuButton::keyPressEvent(QKeyEvent* e) {
    if (isActivateKey(e->key())) {
        open();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ProfileMenuButton::open() {
    // Pressing again while the menu is open does nothing, so there is never a second panel. A
    // leftover route that is no longer open does not stop a new one.
    if (m_route && m_route->isOpen()) return;
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    QWidget* window = host->parentWidget();
    // The button's rectangle in the coordinates of the host's parent, the same ones the dialog
    // position below is given in.
    const QRect anchor(mapTo(window, QPoint(0, 0)), QSize(width(), height()));
    // A row closes the menu with its key as the result.
    auto routeRef = std::make_shared<QPointer<OverlayRoute>>();
    // The rows need this callback before the route exists, so it holds a shared slot that is
    // filled once showDialog returns. The slot is a guarded pointer: a choice made after the route
    // is gone does nothing.
    auto select = [routeRef](const QString& key) {
        if (*routeRef) (*routeRef)->close(key);
    };
    // The avatar is made anew for each opening, because it is destroyed together with the panel
    // that holds it.
    auto* panel = new ProfileMenuPanel(m_makeAvatar ? m_makeAvatar() : nullptr, m_entries, m_sources, select, nullptr);
    const double z = UiMetrics::of(this).logical(1.0);
    const int panelW = int(std::lround(ProfileMenuPanel::kWidth * z));
    const int windowW = window->width();
    // The panel ends where the button ends, kept inside the window.
    const int fromRight = std::clamp(windowW - (anchor.x() + anchor.width()), 0, windowW);
    DialogOptions o;
    o.barrierColor = Qt::transparent;
    // In a window 1280 wide with the button ending at 1264, fromRight is 16 and a 240 wide panel
    // starts at 1280 - 16 - 240 = 1024, so both end at 1264. The panel's top is 8 px below the
    // button.
    o.position = QPoint(windowW - fromRight - panelW, anchor.y() + anchor.height() + 8);
    o.enterMs = 220;
    o.exitMs = 120;
    o.rise = 8;
    m_route = host->showDialog(panel, o);
    *routeRef = m_route;
    m_panel = panel;
    // Focus goes to the panel and not to a row, so that no entry is preselected and the first
    // arrow key picks an end of the list.
    panel->setFocus(Qt::PopupFocusReason);
    kit_a11y::setExpanded(this, true);
    // Connected to this button: one that is gone by the time the menu closes reports nothing.
    connect(m_route, &OverlayRoute::finished, this, [this](const QVariant& result) {
        // Reset on every way of closing, before the owner is told. A close without a choice gives
        // an invalid result, and the owner's callback is then not called.
        kit_a11y::setExpanded(this, false);
        if (result.isValid() && m_onSelected) m_onSelected(result.toString());
    });
}
