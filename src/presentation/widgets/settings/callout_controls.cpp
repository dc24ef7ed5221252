/*
 * Supplies the small controls used to edit callouts: icons, a segment bar, a voice preview button,
 * role chips, a switch, rule rows, an info hint, a stepper button and an m:ss field with its
 * picker dialog. The segment bar, role chips and switch report a tap through a callback and leave
 * their own state alone, so the owner must hand the new value back through the setter before the
 * change shows. The preview and the time picker run as coroutines, and both check that their
 * widget still exists before they touch it after the wait. Sizes are design pixels turned into
 * screen pixels through UiMetrics.
 */
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/focus_ring.h"

#include <QAccessible>
#include "presentation/widgets/common/bare_layouts.h"

#include "core/services/coach/vexarin_backend_service.h"
#include "core/utils/mmss.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/app_theme.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/custom/custom_hover_container.h"

#include <QBoxLayout>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>
#include <QWheelEvent>
#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {
using argb::c;

using bare_layouts::hbox;

using bare_layouts::vbox;

// Full opacity removes the effect instead of setting it to 1.0, because a widget with a graphics
// effect is drawn through an offscreen pixmap first. The widget owns the effect it is given and
// deletes the one it had, so repeated calls do not pile up effects.
void setOpacity(QWidget* w, double opacity) {
    if (opacity >= 1.0) {
        w->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(w);
    effect->setOpacity(opacity);
    w->setGraphicsEffect(effect);
}

// A plain-text tooltip on the overlay host around child.
QWidget* withTip(QWidget* child, const QString& text, double width = 220) {
    // The tip is passed as a factory that holds its own copy of the text, so it can still be built
    // after this function has returned.
    return new CustomHoverContainer(child, [text] { return new KitText(text, KitText::scaled(AppTheme::caption11, c(SettingsColors::bright))); }, width);
}

// The scale is read once, at the call. A size that must follow later scale changes belongs in a
// watchUiScale callback instead.
int gapPx(const QWidget* w, double design) { return qRound(UiMetrics::of(w).px(design)); }
}  // namespace

// ---- icons --------------------------------------------------------------------------------------

const QStringList& CalloutIcon::drawingNames() {
    // Each name must match an SVG file under :/icons/callout/, since resourceFor returns that path
    // without looking whether the file exists. The code-point table there refers to the first
    // eight entries.
    static const QStringList names{QStringLiteral("arrow_drop_down"), QStringLiteral("access_time"), QStringLiteral("add"),
                                   QStringLiteral("check"), QStringLiteral("close"), QStringLiteral("info_outline"),
                                   QStringLiteral("remove"), QStringLiteral("search"), QStringLiteral("record_voice_over_outlined"),
                                   QStringLiteral("volume_up_outlined"), QStringLiteral("alarm_add_outlined"), QStringLiteral("rule_outlined"),
                                   QStringLiteral("warning_amber_rounded")};
    return names;
}

// Resolves a name in three steps: a code point becomes a drawing name, a drawing name becomes a
// callout path, and anything else is looked up in the general icon set. The result is empty when
// none of these fits.
std::optional<QString> CalloutIcon::resourceFor(const QString& icon) {
    ensureKitResources();
    // The code points of the first eight drawings name them too.
    static const QHash<QString, QString> codePoints{{QStringLiteral("57496"), QStringLiteral("arrow_drop_down")},
                                                    {QStringLiteral("57402"), QStringLiteral("access_time")},
                                                    {QStringLiteral("57415"), QStringLiteral("add")},
                                                    {QStringLiteral("57686"), QStringLiteral("check")},
                                                    {QStringLiteral("57706"), QStringLiteral("close")},
                                                    {QStringLiteral("58173"), QStringLiteral("info_outline")},
                                                    {QStringLiteral("58646"), QStringLiteral("remove")},
                                                    {QStringLiteral("58727"), QStringLiteral("search")}};
    // A string without an entry stands for itself: "57415" becomes "add" and then
    // :/icons/callout/add.svg, while "search" passes through unchanged.
    const QString name = codePoints.value(icon, icon);
    if (drawingNames().contains(name)) return QStringLiteral(":/icons/callout/%1.svg").arg(name);
    // Only plain names reach the kit's own set, so a name can never point outside it.
    static const QRegularExpression plain(QStringLiteral("^[a-z0-9_-]+$"));
    if (!plain.match(name).hasMatch()) return std::nullopt;
    // The second try covers files named with hyphens: "arrow_up" is looked up as arrow_up.svg and
    // then as arrow-up.svg. A name without underscores gives the same path twice, which costs one
    // more lookup and changes nothing.
    for (const QString& candidate : {name, QString(name).replace(QLatin1Char('_'), QLatin1Char('-'))}) {
        const QString path = QStringLiteral(":/icons/%1.svg").arg(candidate);
        if (IconCache::instance().exists(path)) return path;
    }
    return std::nullopt;
}

// Static, so that buttons and chips can draw an icon inside their own paint event without a child
// widget. An icon that cannot be resolved draws nothing and leaves its box empty.
void CalloutIcon::paint(QPainter& p, const QString& icon, const QRectF& box, const QColor& color) {
    if (const auto path = resourceFor(icon)) IconCache::instance().paint(p, *path, box, color);
}

CalloutIcon::CalloutIcon(QString icon, double size, QColor color, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_size(size), m_color(color) {
    setObjectName(QStringLiteral("callout-icon"));
    // The icon is decoration: mouse events go to the widget beneath it, so it does not get in the
    // way of a clickable parent such as InfoHint.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Rounded up, so that a fractional scale does not shave the last pixel off the drawing;
    // sizeHint uses the same rounding.
    watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qCeil(m.px(m_size)), qCeil(m.px(m_size))); });
}

void CalloutIcon::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize CalloutIcon::sizeHint() const { return QSize(qCeil(UiMetrics::of(this).px(m_size)), qCeil(UiMetrics::of(this).px(m_size))); }

void CalloutIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    paint(p, m_icon, rect(), m_color);
}

// ---- segment bar --------------------------------------------------------------------------------

CalloutSegmentBar::CalloutSegmentBar(QList<CalloutSegment> segments, int selectedIndex, SweepRelay* relay, std::function<void(int)> onSelect,
                                     QWidget* parent)
    : QWidget(parent), m_relay(relay), m_selected(selectedIndex) {
    setObjectName(QStringLiteral("callout-segment-bar"));
    auto* row = hbox(this);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(m.px(8))); });
    // The relay learns the selection before the chips are made, because the loop below asks it for
    // the sweep direction of each chip. Without a relay the chips get no direction or slot and
    // still work.
    if (m_relay) m_relay->select(selectedIndex, this);
    for (int i = 0; i < segments.size(); ++i) {
        const CalloutSegment& seg = segments[i];
        SettingsChipConfig cfg;
        cfg.label = seg.label;
        cfg.selected = i == selectedIndex;
        // A tap reports the index and nothing more. The highlight moves when the owner calls
        // setSelectedIndex.
        cfg.onTap = [onSelect, i] {
            if (onSelect) onSelect(i);
        };
        cfg.fitted = true;
        cfg.glow = true;
        if (m_relay) {
            cfg.sweepFrom = m_relay->directionFor(cfg.selected);
            cfg.slot = SweepSlot{m_relay, i};
        }
        if (seg.icon) {
            // The painter outlives this constructor, whereas seg refers into the local segment
            // list, so the icon name is copied into the lambda.
            const QString icon = *seg.icon;
            cfg.iconPainter = [icon](QPainter& p, const QRectF& box, const QColor& colour) { CalloutIcon::paint(p, icon, box, colour); };
        }
        auto* chip = new SettingsChip(cfg, this);
        chip->setObjectName(seg.key);
        m_chips.push_back(chip);
        row->addWidget(chip, 1);
    }
}

// Keeps the constructor's order: first the relay, then the chips that read their direction from
// it. onSelect is not called here, so the owner can use this from within that callback without a
// loop. An index outside the list leaves no chip selected.
void CalloutSegmentBar::setSelectedIndex(int index) {
    m_selected = index;
    if (m_relay) m_relay->select(index, this);
    for (int i = 0; i < m_chips.size(); ++i) {
        const bool sel = i == index;
        m_chips[i]->rebuild(sel, m_relay ? m_relay->directionFor(sel) : SweepDirection::left,
                            m_relay ? std::optional<SweepSlot>(SweepSlot{m_relay, i}) : std::nullopt);
    }
}

// ---- preview button -----------------------------------------------------------------------------

class CalloutIconButton : public QWidget {
public:
    CalloutIconButton(QString icon, double size, std::function<void()> onTap) : m_icon(std::move(icon)), m_size(size), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("callout-icon-button"));
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent needs that
        // because it draws the raised background from underMouse().
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        // Leaves 6 design pixels around the icon on each side: a size of 16 gives a 28 pixel
        // square at scale 1.
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qCeil(m.px(m_size + 12)), qCeil(m.px(m_size + 12))); });
    }
    // Inactive is a state of this class, not Qt's disabled state: the widget still receives events
    // and can hold the focus, and the mouse and key handlers test m_active themselves.
    void setActive(bool active) {
        m_active = active;
        setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    bool active() const { return m_active; }
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (m_active && underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c(SettingsColors::raised));
            p.drawRoundedRect(rect(), 2 * m.zoom, 2 * m.zoom);
        }
        const double s = m.px(m_size);
        CalloutIcon::paint(p, m_icon, QRectF((width() - s) / 2, (height() - s) / 2, s, s), c(m_active ? SettingsColors::soft : SettingsColors::dim));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acts on release, and only while the pointer is still inside, so a press can be called
        // off by dragging away.
        if (e->button() == Qt::LeftButton && m_active && rect().contains(e->position().toPoint()) && m_onTap) m_onTap();
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (m_active && m_onTap && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) return m_onTap();
        QWidget::keyPressEvent(e);
    }
private:
    QString m_icon;
    double m_size;
    std::function<void()> m_onTap;
    bool m_active = true;
};

namespace {
// The speaker and the label of the text form, in the colour of the button's state.
class PreviewLabel : public QWidget {
public:
    // The label keeps a pointer to the owner's playing flag and a callback for its enabled state,
    // and reads both when it paints. It therefore needs only a repaint after a change, but it must
    // not outlive the widget that holds the flag.
    PreviewLabel(double size, const bool* playing, const std::function<bool()>& enabled) : m_size(size), m_playing(playing), m_enabled(enabled) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString label() const { return *m_playing ? QStringLiteral("Playing…") : QStringLiteral("Preview voice"); }
    // Reserves room for the wider of the two labels, so the button keeps its width when it
    // switches between idle and playing. The measured strings are in capitals because paintEvent
    // upper-cases the label; they must be changed together with label().
    QSize sizeHint() const override {
        const UiMetrics m = UiMetrics::of(this);
        const TextStyle s = AppTheme::label12(m.textScale());
        return QSize(qCeil(m.px(m_size) + m.px(6) + std::max(kitTextWidth(QStringLiteral("PREVIEW VOICE"), s), kitTextWidth(QStringLiteral("PLAYING…"), s))),
                     qCeil(std::max(m.px(m_size), s.lineHeightPx())));
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QColor colour = c(m_enabled() ? SettingsColors::soft : SettingsColors::dim);
        const double s = m.px(m_size);
        CalloutIcon::paint(p, QStringLiteral("volume_up_outlined"), QRectF(0, (height() - s) / 2, s, s), colour);
        KitTextOptions o;
        o.wrap = false;
        o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        drawKitText(p, QRectF(s + m.px(6), 0, width() - s - m.px(6), height()), label().toUpper(), AppTheme::label12(m.textScale()).withColor(colour), o);
    }
private:
    double m_size;
    const bool* m_playing;
    std::function<bool()> m_enabled;
};

// A free function with parameters taken by value: the coroutine frame holds its own copies, so
// nothing in it depends on the button while the backend is working. Both guards are needed because
// alive turns false at the start of the button's destructor, while the QPointer is cleared later,
// in the base class destructors.
QCoro::Task<void> runPreview(QPointer<CalloutPreviewButton> button, std::shared_ptr<bool> alive, QString text,
                             std::function<void(bool)> finish) {
    const bool ok = co_await VexarinBackendService::instance().previewCallout(text);
    // A button that left the screen drops the answer.
    if (!*alive || !button) co_return;
    // Reached only with a live button, which is why the callback given by press() uses its pointer
    // without testing it.
    finish(ok);
}
}  // namespace

// Only one of the two controls exists, depending on iconOnly. For the text form the current config
// is read, changed and set again, so that its press handler and style are kept.
void CalloutPreviewButton::setSpokenName(const QString& name) {
    if (m_iconButton) m_iconButton->setAccessibleName(name);
    if (m_button) {
        CustomButtonConfig cfg = m_button->config();
        cfg.accessibleName = name;
        m_button->setConfig(cfg);
    }
}

CalloutPreviewButton::CalloutPreviewButton(QString text, double size, bool iconOnly, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_size(size), m_iconOnly(iconOnly), m_alive(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("callout-preview-button"));
    auto* row = hbox(this);
    if (m_iconOnly) {
        m_iconButton = new CalloutIconButton(QStringLiteral("volume_up_outlined"), m_size, [this] { press(); });
        m_iconButton->setAccessibleName(QStringLiteral("Hear this callout"));
        m_control = withTip(m_iconButton, QStringLiteral("Hear this callout"), 140);
        row->addWidget(m_control);
    } else {
        CustomButtonConfig cfg;
        cfg.variant = ButtonVariant::text;
        cfg.size = ButtonSize::small;
        cfg.onPressed = [this] { press(); };
        m_button = new CustomButton(cfg);
        // The label gets the address of m_playing and reads isPressable() through a callback, so
        // refresh() has no state to pass on to it.
        m_button->setCustomContent(new PreviewLabel(m_size, &m_playing, [this] { return isPressable(); }));
        m_control = m_button;
        row->addWidget(m_button);
    }
    // Brings the new control into line with the text it was given, so a button that cannot be
    // pressed looks that way from the start.
    refresh();
}

// Tells a running preview to drop its answer. The flag is shared with the coroutine, so it can
// still be read after this object is gone.
CalloutPreviewButton::~CalloutPreviewButton() { *m_alive = false; }

void CalloutPreviewButton::setText(const QString& text) {
    m_text = text;
    refresh();
}

void CalloutPreviewButton::setPlayingForPreview(bool playing) {
    m_playing = playing;
    refresh();
}

// The one place where the control is matched to the text and the playing flag. Any code that
// changes either of them must call this afterwards, as setText, setPlayingForPreview and press do.
void CalloutPreviewButton::refresh() {
    const bool on = isPressable();
    if (m_iconButton) m_iconButton->setActive(on);
    if (m_button) {
        CustomButtonConfig cfg = m_button->config();
        // The text button is switched off by taking its handler away: an empty onPressed is how a
        // CustomButton is marked as disabled here, as in CalloutAddButton.
        cfg.onPressed = on ? std::function<void()>([this] { press(); }) : std::function<void()>();
        m_button->setConfig(cfg);
        m_button->setAccessibleName(m_playing ? QStringLiteral("Playing…") : QStringLiteral("Preview voice"));
        if (m_button->customContent()) {
            // The label is not told about the change and reads the flag when it paints, so it has
            // to be asked for a new layout and a repaint.
            m_button->customContent()->updateGeometry();
            m_button->customContent()->update();
        }
    }
}

// Blank text and a second press during playback are ignored, so one button has at most one request
// under way. The backend receives the trimmed text: "  Stack now " is sent as "Stack now".
void CalloutPreviewButton::press() {
    const QString trimmed = m_text.trimmed();
    if (trimmed.isEmpty() || m_playing) return;
    // Set before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension. If the answer were ready immediately, finish would run inside runPreview, and
    // setting the flag afterwards would leave the button stuck in the playing state.
    m_playing = true;
    refresh();
    QPointer<CalloutPreviewButton> self(this);
    runPreview(self, m_alive, trimmed, [self](bool ok) {
        self->m_playing = false;
        self->refresh();
        // The flag is reset before this test, so a button hidden during the request can be pressed
        // again when it comes back; only the failure message is held back.
        if (ok || !self->isVisible()) return;
        if (OverlayHost* host = OverlayHost::of(self)) {
            // A second failure replaces the first instead of waiting behind it.
            host->clearSnackBars();
            host->showSnackBar(failureText, 4000);
        }
    });
}

// ---- header, add button -------------------------------------------------------------------------

CalloutSectionHeader::CalloutSectionHeader(QString title, QString subtitle, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("callout-section-header"));
    auto* row = hbox(this);
    auto* texts = vbox();
    texts->addWidget(new KitText(title, KitText::scaled(AppTheme::title19), {}, this));
    texts->addWidget(new KitText(subtitle, KitText::scaled(AppTheme::caption11), {}, this));
    // The stretch gives spare width to the texts, while the trailing widget keeps its own width
    // and is centred against both lines. Without a trailing widget there is no gap either.
    row->addLayout(texts, 1);
    if (trailing) {
        row->addSpacing(gapPx(this, 16));
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

CalloutAddButton::CalloutAddButton(QString label, std::function<void()> onPressed, std::optional<QString> disabledReason, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("callout-add-button"));
    auto* row = hbox(this);
    // Read before the next line moves onPressed away; a moved-from std::function has no state to
    // rely on.
    const bool disabled = !onPressed;
    m_button = CustomButton::filled(std::move(onPressed), label, false, ButtonSize::medium);
    // The reason is shown only on a disabled button and only if it has text; in the other cases
    // the button goes into the row without a tooltip wrapper.
    if (disabled && disabledReason && !disabledReason->isEmpty()) {
        m_hasTooltip = true;
        row->addWidget(withTip(m_button, *disabledReason));
    } else {
        row->addWidget(m_button);
    }
}

// ---- role selector ------------------------------------------------------------------------------

const QList<QPair<QString, QString>>& CalloutRoleSelector::roleChoices() {
    // The first value of each pair is the id used in role lists and chip object names, the second
    // is the label on the chip. isSelected and tapped treat the id "all" specially, so it must
    // keep that spelling.
    static const QList<QPair<QString, QString>> roles{
        {QStringLiteral("all"), QStringLiteral("All roles")},         {QStringLiteral("carry"), QStringLiteral("Carry")},
        {QStringLiteral("mid"), QStringLiteral("Mid")},               {QStringLiteral("offlane"), QStringLiteral("Offlane")},
        {QStringLiteral("soft_support"), QStringLiteral("Soft Support")}, {QStringLiteral("hard_support"), QStringLiteral("Hard Support")}};
    return roles;
}

QString CalloutRoleSelector::hintText() {
    return QStringLiteral("Which roles this reminder plays for. Pick specific positions so a support-only note never fires when you play carry. "
                          "\"All roles\" plays every match.");
}

// An empty list means the same as one that contains "all": for {} the "all" chip is selected and
// "mid" is not, and for {"mid"} it is the other way round.
bool CalloutRoleSelector::isSelected(const QStringList& roles, const QString& id) {
    const bool all = roles.isEmpty() || roles.contains(QStringLiteral("all"));
    return id == QLatin1String("all") ? all : roles.contains(id);
}

// Works out the list after a tap and changes nothing itself. Tapping "mid" on {"all"} gives
// {"mid"}, then "carry" gives {"mid", "carry"}, and "all" goes back to {"all"}. Tapping the last
// remaining role would leave an empty list, so that becomes {"all"}; the result is never empty.
QStringList CalloutRoleSelector::tapped(const QStringList& roles, const QString& id) {
    if (id == QLatin1String("all")) return {QStringLiteral("all")};
    QStringList next = isSelected(roles, QStringLiteral("all")) ? QStringList() : roles;
    if (next.contains(id)) next.removeAll(id);
    else next.push_back(id);
    if (next.isEmpty()) next = {QStringLiteral("all")};
    return next;
}

CalloutRoleSelector::CalloutRoleSelector(QStringList roles, std::function<void(const QStringList&)> onChanged, QWidget* parent)
    : QWidget(parent), m_roles(std::move(roles)), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("callout-role-selector"));
    auto* col = vbox(this);
    auto* head = hbox();
    head->setSpacing(gapPx(this, 6));
    head->addWidget(new KitText(QStringLiteral("FIRES FOR"), KitText::scaled(AppTheme::eyebrow11), {}, this));
    head->addWidget(new InfoHint(hintText(), this));
    head->addStretch(1);
    col->addLayout(head);
    col->addSpacing(gapPx(this, 8));
    QList<QWidget*> chipWidgets;
    for (const auto& [id, label] : roleChoices()) {
        SettingsChipConfig cfg;
        cfg.label = label;
        cfg.selected = isSelected(m_roles, id);
        cfg.glow = true;
        cfg.sweepFrom = SweepDirection::left;
        const QString roleId = id;
        // The list is taken from m_roles at the time of the tap, so it builds on the latest
        // setRoles call. The tap does not store the new list: until the owner passes it to
        // setRoles, the chips stay as they are and a second tap starts from the old roles.
        cfg.onTap = [this, roleId] {
            const QStringList next = tapped(m_roles, roleId);
            if (m_onChanged) m_onChanged(next);
        };
        auto* chip = new SettingsChip(cfg, this);
        chip->setObjectName(QStringLiteral("callout-role-") + id);
        m_chips.push_back({id, chip});
        chipWidgets.push_back(chip);
    }
    auto* chips = new FlowRow(chipWidgets, Qt::AlignLeft, 8, this);
    chips->setObjectName(QStringLiteral("callout-role-chips"));
    chips->setBalanced(true);
    col->addWidget(chips);
}

// Updates the existing chips in place and does not call m_onChanged, so it can answer a tap
// without setting off another one.
void CalloutRoleSelector::setRoles(const QStringList& roles) {
    m_roles = roles;
    for (const auto& [id, chip] : m_chips) chip->rebuild(isSelected(m_roles, id), SweepDirection::left, std::nullopt);
}

// Returns null for an id that is not among the role choices, so callers have to test the result.
SettingsChip* CalloutRoleSelector::chipFor(const QString& id) const {
    for (const auto& [rid, chip] : m_chips)
        if (rid == id) return chip;
    return nullptr;
}

// ---- switch, delivery toggle --------------------------------------------------------------------

KitSwitch::KitSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent) : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged)) {
    setObjectName(QStringLiteral("kit-switch"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    focus_ring::setShape(this, {}, 11);  // the pill: half its 22 px height
    watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.px(40)), qRound(m.px(22))); });
}

// Setting the current value again does nothing, so assistive technology hears of real changes
// only. m_onChanged is not called, which lets an owner set the value from its own handler.
void KitSwitch::setValue(bool v) {
    if (m_value == v) return;
    m_value = v;
    update();
    kit_a11y::notifyChecked(this);
}

QSize KitSwitch::sizeHint() const { return QSize(qRound(UiMetrics::of(this).px(40)), qRound(UiMetrics::of(this).px(22))); }

void KitSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A switch that cannot be used reads as such.
    if (!isEnabled()) p.setOpacity(0.4);
    // The half-pixel inset puts the 1 pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double rad = r.height() / 2;
    p.setPen(QPen(c(m_value ? SettingsColors::accent : SettingsColors::hairline), 1));
    p.setBrush(m_value ? c(SettingsColors::accent) : c(SettingsColors::raised));
    p.drawRoundedRect(r, rad, rad);
    // The knob keeps 3 pixels from the outline. At scale 1 the widget is 40 by 22, so r is 39 by
    // 21 and the knob is 15 wide; its left edge is at 3.5 when off and at 39.5 - 3 - 15 = 21.5
    // when on.
    const double d = r.height() - 6;
    const double x = m_value ? r.right() - 3 - d : r.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(m_value ? c(SettingsColors::onHighlight) : c(SettingsColors::soft));
    p.drawEllipse(QRectF(x, r.top() + 3, d, d));
}

// The cursor and the dimmed painting both depend on the enabled state, so both are renewed when it
// changes.
void KitSwitch::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QWidget::changeEvent(e);
}

// Asks for the opposite value and leaves m_value alone, so an owner can refuse the change or apply
// it later through setValue. There is no test for the enabled state because Qt does not deliver
// mouse or key input to a disabled widget.
void KitSwitch::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onChanged) m_onChanged(!m_value);
}

void KitSwitch::keyPressEvent(QKeyEvent* e) {
    if (m_onChanged && focus_order::isPressKey(e)) return m_onChanged(!m_value);
    QWidget::keyPressEvent(e);
}

CalloutDeliveryToggle::CalloutDeliveryToggle(QString title, QString subtitle, bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("callout-delivery-toggle"));
    auto* row = hbox(this);
    auto* texts = vbox();
    texts->addWidget(new KitText(title, KitText::scaled(AppTheme::title16), {}, this));
    texts->addWidget(new KitText(subtitle, KitText::scaled(AppTheme::caption11), {}, this));
    row->addLayout(texts, 1);
    row->addSpacing(gapPx(this, 16));
    m_switch = new KitSwitch(value, std::move(onChanged), this);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
}

// ---- rule rows ----------------------------------------------------------------------------------

CalloutRuleRowFrame::CalloutRuleRowFrame(bool enabled, QWidget* child, QWidget* parent) : QWidget(parent), m_enabled(enabled) {
    setObjectName(QStringLiteral("callout-rule-row-frame"));
    auto* row = hbox(this);
    // This child only reserves the width of the edge stripe in the layout; the frame's paintEvent
    // draws the colour. Both use 2 design pixels with a minimum of 1, so the stripe does not
    // vanish at a small scale. Change the two widths together.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("callout-row-edge-bar"));
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    watchUiScale(bar, [bar](const UiMetrics& m) { bar->setFixedWidth(std::max(1, qRound(m.px(2)))); });
    row->addWidget(bar);
    row->addSpacing(gapPx(this, 12));
    if (child) row->addWidget(child, 1);
}

QColor CalloutRuleRowFrame::barColor() const { return c(m_enabled ? SettingsColors::accent : SettingsColors::dim); }

void CalloutRuleRowFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, 0, std::max(1, gapPx(this, 2)), height()), barColor());
}

CalloutPhraseLine::CalloutPhraseLine(QString text, QString suffix, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_suffix(std::move(suffix)) {
    setObjectName(QStringLiteral("callout-row-phrase"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    watchUiScale(this, [this](const UiMetrics&) { updateGeometry(); });
}

// The suffix stands outside the quotation marks: "Stack now" with the suffix "every minute" reads
// “Stack now” every minute. Measuring and painting both start from this string.
QString CalloutPhraseLine::shownText() const {
    QString t = QStringLiteral("\u201C") + m_text + QStringLiteral("\u201D");
    if (!m_suffix.isEmpty()) t += QLatin1Char(' ') + m_suffix;
    return t;
}

// Hides QWidget::font(), so that the line breaking, the size hints and the painting in this class
// share one scaled italic font. If they differed, the reserved height would not match the drawn
// lines.
QFont CalloutPhraseLine::font() const {
    QFont f = AppTheme::body13(UiMetrics::of(this).textScale()).font();
    f.setItalic(true);
    return f;
}

// Breaks the phrase into at most two lines for the given width. heightForWidth and paintEvent both
// call it, so the height given to the layout fits what is drawn.
QStringList CalloutPhraseLine::linesFor(int w) const {
    QStringList out;
    const QString text = shownText();
    QTextLayout layout(text, font());
    QTextOption opt;
    // A word wider than the line is split rather than running past the edge.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    int consumed = 0;
    while (out.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // Keeps a zero or negative width, which a layout can pass before it has settled, away from
        // the text layout.
        line.setLineWidth(std::max(1, w));
        out << text.mid(line.textStart(), line.textLength());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // What does not fit on two lines ends the second with an ellipsis.
    if (consumed < text.size() && !out.isEmpty()) {
        const QFontMetricsF fm(font());
        // The whole rest is appended before eliding, because elidedText adds the ellipsis only
        // when the string is too wide. With 90 characters and lines of 40 each, consumed is 80, so
        // the second line is made from characters 40 to 89 and cut to the width.
        out.last() = fm.elidedText(out.last() + text.mid(consumed), Qt::ElideRight, std::max(1, w));
    }
    // Wrapping leaves the space at which a line was broken at its end; it is dropped here.
    for (QString& l : out) l = l.trimmed();
    return out;
}

// One or two line heights: the minimum of one keeps the row from collapsing if no line comes out.
int CalloutPhraseLine::heightForWidth(int w) const {
    const TextStyle s = AppTheme::body13(UiMetrics::of(this).textScale());
    return qCeil(std::max<qsizetype>(1, linesFor(w).size()) * s.lineHeightPx());
}

QSize CalloutPhraseLine::sizeHint() const {
    const QFontMetricsF fm(font());
    // Asks for the natural width of the phrase, with 2 pixels to spare, up to 520 design pixels.
    // The height is then taken for that width, so a longer phrase already asks for its second
    // line.
    const int w = std::min(qCeil(fm.horizontalAdvance(shownText())) + 2, qRound(UiMetrics::of(this).px(520)));
    return QSize(w, heightForWidth(w));
}

QSize CalloutPhraseLine::minimumSizeHint() const { return QSize(qRound(UiMetrics::of(this).px(80)), heightForWidth(qRound(UiMetrics::of(this).px(80)))); }

void CalloutPhraseLine::paintEvent(QPaintEvent*) {
    const TextStyle s = AppTheme::body13(UiMetrics::of(this).textScale());
    QPainter p(this);
    p.setFont(font());
    p.setPen(c(SettingsColors::soft));
    const QFontMetricsF fm(font());
    // y is the top of the current line, and the baseline follows from centring the font in the
    // line height. With a line height of 20, a font height of 16 and an ascent of 12, the
    // baselines lie at 2 + 12 = 14 and then at 34.
    double y = 0;
    for (const QString& line : linesFor(width())) {
        // Plain text: drawText with a string never interprets markup.
        p.drawText(QPointF(0, y + (s.lineHeightPx() - fm.height()) / 2 + fm.ascent()), line);
        y += s.lineHeightPx();
    }
}

namespace {
// Stacks the name with its tags, the optional extra widget and the phrase in a left column, and
// puts the actions to its right. The widgets in cfg are placed in these layouts and so become
// children of the row, which means a config can serve one row only.
QWidget* ruleRowBody(const RuleRowLayoutConfig& cfg, double* opacityOut) {
    auto* body = new QWidget;
    auto* row = hbox(body);
    auto* left = new QWidget(body);
    auto* col = vbox(left);
    col->setSpacing(gapPx(body, 4));
    KitTextOptions oneLine;
    oneLine.wrap = false;
    auto* name = new KitText(cfg.title, KitText::scaled(AppTheme::bodyStrong13, c(SettingsColors::bright)), oneLine);
    name->setObjectName(QStringLiteral("callout-row-name"));
    // The name and its tags wrap as a run of words when the row is narrow.
    QList<QWidget*> nameLine{name};
    nameLine += cfg.tags;
    col->addWidget(new FlowRow(nameLine, Qt::AlignLeft, 8, left));
    if (cfg.extra) col->addWidget(cfg.extra);
    col->addWidget(new CalloutPhraseLine(cfg.text, cfg.subtitle, left));
    *opacityOut = cfg.enabled ? 1.0 : 0.6;
    // The effect sits on the left column alone, so the actions of a disabled rule keep their full
    // strength.
    setOpacity(left, *opacityOut);
    row->addWidget(left, 1);
    for (QWidget* a : cfg.actions) {
        row->addSpacing(gapPx(body, 8));
        row->addWidget(a, 0, Qt::AlignVCenter);
    }
    return body;
}
}  // namespace

RuleRowLayout::RuleRowLayout(RuleRowLayoutConfig cfg, QWidget* parent) : CalloutRuleRowFrame(cfg.enabled, ruleRowBody(cfg, &m_opacity), parent) {
    setObjectName(QStringLiteral("callout-rule-row"));
}

// ---- info hint, stepper -------------------------------------------------------------------------

InfoHint::InfoHint(QString message, QWidget* parent) : QWidget(parent), m_message(std::move(message)) {
    setObjectName(QStringLiteral("info-hint"));
    setCursor(Qt::PointingHandCursor);
    auto* row = hbox(this);
    // Hovering shows the message as a tooltip; a click anywhere on the hint opens the same message
    // as a dialog.
    row->addWidget(withTip(new CalloutIcon(QStringLiteral("info_outline"), 14, c(SettingsColors::dim)), m_message, 260));
}

void InfoHint::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) open();
}

void InfoHint::open() {
    OverlayHost* host = OverlayHost::of(this);
    if (!host) return;
    // Created without a handler, because the handler must close a route that does not exist until
    // showDialog has returned. It is added through the button's config at the end.
    auto* gotIt = CustomButton::text(QStringLiteral("Got it"), {}, false, ButtonSize::medium);
    SettingsDialogConfig dc;
    dc.title = QString();
    dc.body = m_message;
    dc.actions = {gotIt};
    auto* dialog = new SettingsDialog(dc);
    dialog->setObjectName(QStringLiteral("info-hint-dialog"));
    OverlayRoute* route = host->showDialog(dialog);
    // The dialog can be closed in some other way than through this button, so the handler holds a
    // guarded pointer and not the bare route.
    QPointer<OverlayRoute> r(route);
    CustomButtonConfig cfg = gotIt->config();
    cfg.onPressed = [r] {
        if (r) r->close();
    };
    gotIt->setConfig(cfg);
}

StepperButton::StepperButton(QString icon, QString label, bool enabled, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_icon(std::move(icon)), m_enabled(enabled), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("callout-stepper-button"));
    setAccessibleName(label);
    // A disabled button is left out of the Tab order too, so keyboard users do not stop on a
    // control that does nothing.
    setFocusPolicy(m_enabled ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(m_enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::setEnabled(m_enabled);
    watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.px(28)), qRound(m.px(28))); });
}

QSize StepperButton::sizeHint() const { return QSize(qRound(UiMetrics::of(this).px(28)), qRound(UiMetrics::of(this).px(28))); }

void StepperButton::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath box = cutShapePath(r, QSizeF(4, 7) * m.zoom);
    p.fillPath(box, c(SettingsColors::raised));
    p.strokePath(box, QPen(c(SettingsColors::hairline), 1));
    // The icon is centred in the box: at scale 1 the box is 28 wide with its centre at 14, so the
    // 14 pixel icon runs from 7 to 21.
    const double s = m.px(14);
    CalloutIcon::paint(p, m_icon, QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s), c(m_enabled ? SettingsColors::soft : SettingsColors::dim));
}

void StepperButton::mouseReleaseEvent(QMouseEvent* e) {
    if (m_enabled && m_onTap && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) m_onTap();
}

// Holding the key down keeps stepping, since the keyboard's repeats arrive here as further key
// presses.
void StepperButton::keyPressEvent(QKeyEvent* e) {
    if (m_enabled && m_onTap && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) return m_onTap();
    QWidget::keyPressEvent(e);
}

// ---- m:ss wheels and picker ---------------------------------------------------------------------

MmssWheel::MmssWheel(QStringList items, int index, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_index(std::clamp(index, 0, std::max(0, int(m_items.size()) - 1))) {
    setObjectName(QStringLiteral("mmss-wheel"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::SizeVerCursor);
    // Five rows high, to match the five offsets from -2 to 2 that paintEvent draws: 5 * 32 = 160
    // at scale 1. A change in one needs the same change in the other.
    watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.px(72)), qRound(rowHeight() * 5)); Q_UNUSED(m); });
}

double MmssWheel::rowHeight() const { return UiMetrics::of(this).px(32); }

QSize MmssWheel::sizeHint() const { return QSize(qRound(UiMetrics::of(this).px(72)), qRound(rowHeight() * 5)); }

// Wheel, drag and arrow keys all end here. They may pass an index beyond either end, which is
// clamped, and a step against the end sends no signal. The index is stored before the signal goes
// out, so a slot reads the new value.
void MmssWheel::setIndex(int i) {
    i = std::clamp(i, 0, std::max(0, count() - 1));
    if (i == m_index) return;
    m_index = i;
    update();
    Q_EMIT indexChanged(i);
}

void MmssWheel::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double rh = rowHeight();
    const double mid = height() / 2.0;
    // The middle row marks the choice, and the other rows are this rectangle moved by whole row
    // heights. With a height of 160 the band covers 64 to 96, and offset -2 covers 0 to 32.
    const QRectF band(0, mid - rh / 2, width(), rh);
    p.fillRect(band, c(SettingsColors::raised));
    p.fillRect(QRectF(0, band.top(), width(), 1), c(SettingsColors::hairline));
    p.fillRect(QRectF(0, band.bottom() - 1, width(), 1), c(SettingsColors::hairline));
    KitTextOptions o;
    o.wrap = false;
    o.alignment = Qt::AlignCenter;
    const TextStyle base = tabularTextStyle(500, m.textScale(), 17, 22);
    for (int d = -2; d <= 2; ++d) {
        const int i = m_index + d;
        // The wheel does not wrap around: at index 0 the two rows above the band stay blank.
        if (i < 0 || i >= count()) continue;
        const QColor colour = d == 0 ? c(SettingsColors::bright) : withAlpha(c(SettingsColors::soft), d == -1 || d == 1 ? 0.7 : 0.35);
        drawKitText(p, band.translated(0, d * rh), m_items[i], base.withColor(colour), o);
    }
}

void MmssWheel::wheelEvent(QWheelEvent* e) {
    // Touchpads and fine wheels send small deltas, so they are added up until they make a full
    // notch of 120. Three events of 50 give 150: one step, with 30 carried over. The conversion to
    // int cuts towards zero, so scrolling the other way behaves the same.
    m_wheelRest += e->angleDelta().y();
    const int steps = int(m_wheelRest / 120);
    if (steps != 0) {
        m_wheelRest -= steps * 120;
        // Turning the wheel up gives a positive delta and moves to a smaller index, as the Up key
        // does.
        setIndex(m_index - steps);
    }
    // Accepted even without a step or at the end of the list, so the page around the wheel does
    // not scroll along.
    e->accept();
}

void MmssWheel::mousePressEvent(QMouseEvent* e) {
    m_dragY = e->position().y();
    setFocus();
}

// The rows follow the pointer. With 32 pixel rows, dragging down by 70 gives 2 steps and lowers
// the index by 2; the origin moves by 64, and the remaining 6 pixels count towards the next step.
// The origin moves on even when the index is held at an end, so turning back takes effect after
// one row.
void MmssWheel::mouseMoveEvent(QMouseEvent* e) {
    const double dy = e->position().y() - m_dragY;
    const int steps = int(dy / rowHeight());
    if (steps != 0) {
        m_dragY += steps * rowHeight();
        setIndex(m_index - steps);
    }
}

void MmssWheel::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Up) return setIndex(m_index - 1);
    if (e->key() == Qt::Key_Down) return setIndex(m_index + 1);
    QWidget::keyPressEvent(e);
}

MmssPickerDialog::MmssPickerDialog(QString title, int maxMinutes, int minute, int second, std::function<void(std::optional<int>)> done, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mmss-picker-dialog"));
    // A negative limit counts as 0, which leaves at least the entry "0" on the minutes wheel and
    // gives the clamp below a valid range.
    maxMinutes = std::max(0, maxMinutes);
    QStringList minutes, seconds;
    // In both lists the position of an entry equals its value, and chosenSeconds relies on that
    // when it reads the indexes as minutes and seconds. Seconds are padded to two digits, so 7
    // shows as "07".
    for (int i = 0; i <= maxMinutes; ++i) minutes << QString::number(i);
    for (int i = 0; i < 60; ++i) seconds << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    m_minutes = new MmssWheel(minutes, std::clamp(minute, 0, maxMinutes));
    m_minutes->setObjectName(QStringLiteral("mmss-wheel-minutes"));
    m_seconds = new MmssWheel(seconds, std::clamp(second, 0, 59));
    m_seconds->setObjectName(QStringLiteral("mmss-wheel-seconds"));

    // Reports to the callback first and then closes the route with the same result. Cancel closes
    // it with an invalid QVariant, so it stays distinct from a chosen 0:00, which is a valid 0. If
    // the parent is not an OverlayRoute, the callback alone receives the result.
    auto finish = [this, done](std::optional<int> v) {
        if (done) done(v);
        if (auto* route = qobject_cast<OverlayRoute*>(parentWidget())) route->close(v ? QVariant(*v) : QVariant());
    };
    m_cancel = CustomButton::text(QStringLiteral("Cancel"), [finish] { finish(std::nullopt); });
    m_set = CustomButton::filled([this, finish] { finish(chosenSeconds()); }, QStringLiteral("Set"), false, ButtonSize::small);

    auto* content = new QWidget;
    auto* wheels = hbox(content);
    wheels->setSpacing(gapPx(this, 12));
    wheels->addStretch(1);
    // Returns a layout that has no parent yet; it must be added to the row at once, which then
    // takes it over.
    auto wheelWithCaption = [this](MmssWheel* w, const QString& caption) {
        auto* col = vbox();
        col->setSpacing(gapPx(this, 4));
        col->addWidget(w, 0, Qt::AlignHCenter);
        KitTextOptions o;
        o.wrap = false;
        o.alignment = Qt::AlignHCenter;
        col->addWidget(new KitText(caption, KitText::scaled(AppTheme::caption11), o), 0, Qt::AlignHCenter);
        return col;
    };
    wheels->addLayout(wheelWithCaption(m_minutes, QStringLiteral("min")));
    KitTextOptions colonOpt;
    colonOpt.wrap = false;
    wheels->addWidget(new KitText(QStringLiteral(":"), [](const UiMetrics& m) { return tabularTextStyle(500, m.textScale(), 17, 22).withColor(c(SettingsColors::bright)); }, colonOpt),
                      0, Qt::AlignVCenter);
    wheels->addLayout(wheelWithCaption(m_seconds, QStringLiteral("sec")));
    wheels->addStretch(1);

    SettingsDialogConfig dc;
    dc.title = title;
    dc.content = content;
    dc.actions = {m_cancel, m_set};
    dc.width = 360;
    m_dialog = new SettingsDialog(dc, this);
    auto* col = vbox(this);
    col->addWidget(m_dialog);
}

QSize MmssPickerDialog::sizeHint() const { return m_dialog->sizeHint(); }

// 2 on the minutes wheel and 05 on the seconds wheel give 2 * 60 + 5 = 125.
int MmssPickerDialog::chosenSeconds() const { return m_minutes->index() * 60 + m_seconds->index(); }

void MmssPickerDialog::paintEvent(QPaintEvent*) {}

// Resolves to the chosen seconds, or to nothing when the dialog is dismissed or there is no
// overlay host to show it on. Callers cannot tell these two cases apart.
QCoro::Task<std::optional<int>> showMmssPicker(QWidget* context, int seconds, QString title, int maxMinutes) {
    OverlayHost* host = OverlayHost::of(context);
    if (!host) co_return std::nullopt;
    // The minutes are held within the wheel's range while the seconds are kept as they are: 125
    // opens at 2:05, and 4000 with a limit of 60 minutes opens at 60:40.
    const int minute = std::clamp(seconds / 60, 0, std::max(0, maxMinutes));
    // In C++ the remainder of a negative number is negative, so 60 is added before the second
    // remainder to stay within 0 to 59: -5 becomes 55.
    const int second = ((seconds % 60) + 60) % 60;
    QPointer<OverlayRoute> route = host->showDialog(new MmssPickerDialog(title, maxMinutes, minute, second));
    // The coroutine sleeps here until the route signals that it has finished, and the signal
    // carries the value that was passed to close().
    const QVariant result = co_await qCoro(route.data(), &OverlayRoute::finished);
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toInt();
}

// ---- m:ss field ---------------------------------------------------------------------------------

namespace {
class ClockButton : public QWidget {
public:
    explicit ClockButton(std::function<void()> onTap, bool active) : m_onTap(std::move(onTap)), m_active(active) {
        setObjectName(QStringLiteral("mmss-pick-time"));
        setAccessibleName(QStringLiteral("Pick time"));
        setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.px(28)), qRound(m.px(28))); });
    }
    // The active flag is tested here and not in the mouse handler, so any way of triggering the
    // button respects it.
    void click() {
        if (m_active && m_onTap) m_onTap();
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double s = UiMetrics::of(this).px(16);
        CalloutIcon::paint(p, QStringLiteral("access_time"), QRectF((width() - s) / 2, (height() - s) / 2, s, s),
                           c(m_active ? SettingsColors::soft : SettingsColors::dim));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click();
    }
private:
    std::function<void()> m_onTap;
    bool m_active;
};
}  // namespace

MmssPickerField::MmssPickerField(MmssPickerFieldConfig cfg, QWidget* parent) : QWidget(parent), m_config(std::move(cfg)) {
    setObjectName(QStringLiteral("mmss-picker-field"));
    auto* col = vbox(this);
    col->setSpacing(gapPx(this, 6));
    auto* head = hbox();
    head->setSpacing(gapPx(this, 6));
    head->addWidget(new KitText(m_config.label.toUpper(), KitText::scaled(AppTheme::eyebrow11), {}, this));
    if (m_config.hint) head->addWidget(new InfoHint(*m_config.hint, this));
    head->addStretch(1);
    col->addLayout(head);
    auto* fieldRow = hbox();
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("mmss-field-input"));
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(QStringLiteral("m:ss"));
    m_edit->setEnabled(m_config.enabled);
    // The font and the padding both depend on the scale, so they are set together here. The
    // watcher is tied to the editor, which is a child of this field, so the captured this is valid
    // for as long as the editor exists.
    watchUiScale(m_edit, [this](const UiMetrics& m) {
        const TextStyle s = tabularCaptionStyle(m.textScale());
        m_edit->setFont(s.font());
        const QString css = QStringLiteral("background:#0A111B; color:#C5DCFF; border:1px solid rgba(255,255,255,41); border-radius:2px; padding:%1px %2px;")
                                .arg(qRound(m.px(6)))
                                .arg(qRound(m.px(10)));
        // A new sheet re-polishes the editor and runs this watcher again: set it only on a change.
        if (m_edit->styleSheet() != css) m_edit->setStyleSheet(css);
    });
    fieldRow->addWidget(m_edit, 1);
    // The clock gets the same enabled flag as the editor, so a disabled field can be changed
    // neither by typing nor through the picker.
    auto* clock = new ClockButton([this] { pickTime(); }, m_config.enabled);
    m_clock = withTip(clock, QStringLiteral("Pick time"), 100);
    fieldRow->addSpacing(gapPx(this, 4));
    fieldRow->addWidget(m_clock, 0, Qt::AlignVCenter);
    col->addLayout(fieldRow);
    if (m_config.footnote) col->addWidget(new KitText(*m_config.footnote, KitText::scaled(AppTheme::caption11), {}, this));
    // The effect covers the whole field, including the label, the hint and the footnote.
    setOpacity(this, paintOpacity());
}

QString MmssPickerField::text() const { return m_edit->text(); }
void MmssPickerField::setText(const QString& t) { m_edit->setText(t); }

// Empty or unreadable text opens the picker at 0:00 instead of blocking it.
int MmssPickerField::pickerStartSeconds() const { return parseMmss(m_edit->text()).value_or(0); }

// The field may be removed while the dialog is open, so after the wait it is reached through self
// only. Cancelling leaves the typed text as it was. A picked time is written with setText, for
// which QLineEdit emits textChanged but not textEdited, so code that must notice picked times has
// to listen to the former.
QCoro::Task<void> MmssPickerField::pickTime() {
    if (!m_config.enabled) co_return;
    QPointer<MmssPickerField> self(this);
    const std::optional<int> picked = co_await showMmssPicker(this, pickerStartSeconds(), m_config.label, m_config.maxMinutes);
    if (self && picked) self->m_edit->setText(formatMmss(*picked));
}
