/*
 * Turns a catalog rule and its optional override into the texts and widgets of one settings row,
 * and draws the bars and cards around the rows. Each row constructor picks its tags and its own
 * controls, asks the text functions for the wording, and passes everything through actions() and
 * finish() of the base, which lay the row out. Where an override sets a value it wins over the
 * catalog, while subtitles go on naming the catalog default. Edits leave only through the
 * callbacks in the input; nothing here changes a rule or an override. While a save runs the
 * editing controls stay visible but get empty callbacks.
 */
#include "presentation/widgets/callouts/builtin/builtin_callout_rows.h"
#include "presentation/widgets/common/bare_layouts.h"

#include "core/utils/mmss.h"
#include "data/models/callouts/callout_text.h"
#include "data/models/callouts/callout_vocabulary.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace {
using argb::c;

using bare_layouts::hbox;

using bare_layouts::vbox;

// The phrase line puts one space before its suffix; the specified suffixes start with " · ".
QString suffixText(const QString& subtitle) { return subtitle.startsWith(QLatin1Char(' ')) ? subtitle.mid(1) : subtitle; }

// An override object can exist without changing anything, so its presence alone does not make a
// rule customised.
bool presentAndNotEmpty(const std::optional<BuiltinOverride>& o) { return o && !o->isEmpty(); }
} // namespace

// ---- texts --------------------------------------------------------------------------------------

namespace BuiltinRowText {
// Ids are matched whole, so "hero_recommendation_with_role" needs its own entry beside
// "hero_recommendation". The set is built on the first call and then reused.
bool isHiddenEvent(const QString& ruleId) {
    static const QSet<QString> hidden{QStringLiteral("detected_role"),      QStringLiteral("preferred_role"),
                                      QStringLiteral("joined_late"),        QStringLiteral("match_ended"),
                                      QStringLiteral("welcome"),            QStringLiteral("hero_recommendation"),
                                      QStringLiteral("hero_recommendation_with_role")};
    return hidden.contains(ruleId);
}

// The texts are clauses without a capital or a full stop, because EventRuleRow puts "Plays "
// before them and "." after them. A new entry has to read correctly in that frame.
QString eventDescription(const QString& ruleId) {
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        // Registers one text under several ids, so the variants of a callout for different
        // positions share their wording.
        auto put = [&t](std::initializer_list<const char*> ids, const char* text) {
            for (const char* id : ids) t.insert(QString::fromLatin1(id), QString::fromUtf8(text));
        };
        put({"block_pull_pos5", "block_pull_pos4", "block_pull_carry"}, "when you arrive in your lane");
        put({"harass_pos5", "harass_pos4", "harass_carry"}, "shortly after the lane-block reminder");
        put({"spell_harass_pos5", "spell_harass_pos4", "spell_harass_offlane"}, "when the enemy starts harassing you in lane");
        put({"lane_push_pos5", "lane_push_pos4", "lane_push_carry", "lane_push_offlane"}, "when your lane starts pushing forward");
        put({"mid_ask_support"}, "if you fall behind on last hits in lane");
        put({"lasthit_good"}, "at the lane checkpoints, when your last hits are on pace");
        put({"lasthit_behind"}, "at the lane checkpoints, when your last hits fall behind");
        put({"roshan_spawn_imminent"}, "about eight minutes after Roshan dies");
        put({"aegis_pickup_notice"}, "just after someone else picks up the Aegis");
        put({"aegis_midpoint_reminder"}, "three minutes after the Aegis is picked up");
        put({"tormentor_killed"}, "just after Tormentor is killed");
        put({"shrine_midgame"}, "with the mid-game Shrine of Wisdom spawns");
        put({"power_rune_reminder"}, "before each power rune from twelve minutes on, when you are near the river");
        put({"mid_rune_control"}, "after your team misses three power runes in a row");
        return t;
    }();
    // An id without an entry still gives a complete sentence in the hint.
    return table.value(ruleId, QStringLiteral("when the moment happens in game"));
}

// Sums up a rule that fires at a fixed list of times. With times 600, 900, 1200 and 1500, a
// catalog time of 600 and an override of 630, the shift is 30 and the tag reads "4 times · 10:30,
// 15:30, 20:30…". No list, or an empty one, gives an empty string, which the caller takes as no
// tag.
QString fireTimesTag(const CalloutTrigger& trigger, const std::optional<BuiltinOverride>& override) {
    if (!trigger.fireTimes || trigger.fireTimes->isEmpty()) return QString();
    const QList<int>& times = *trigger.fireTimes;
    // The override moves the whole series by the distance between its time and the catalog time.
    // If either is absent there is no distance to measure and the times stay as they are.
    const int shift = override && override->atTimeSeconds && trigger.atTimeSeconds ? *override->atTimeSeconds - *trigger.atTimeSeconds : 0;
    QStringList shown;
    // Three times at most keep the tag short. A shift to an earlier time could take the first ones
    // below zero, so they are held at 0.
    for (int i = 0; i < times.size() && i < 3; ++i) shown << formatMmss(std::max(0, times[i] + shift));
    // The count is that of the full list, not of the times shown; the ellipsis appears from the
    // fourth time on.
    return QString::number(times.size()) + QStringLiteral(" times \u00B7 ") + shown.join(QStringLiteral(", ")) +
           (times.size() >= 4 ? QStringLiteral("\u2026") : QString());
}

// Each part brings its own leading " · ", so parts can be joined in any combination. finish()
// takes off the very first space.
QString timedSubtitle(const CalloutTrigger& trigger, const std::optional<BuiltinOverride>& override) {
    QString out;
    if (trigger.countdown) out += QStringLiteral(" \u00B7 spoken during the pre-horn countdown");
    // The default is named only when the user has set a time, since otherwise the row already
    // shows it.
    if (override && override->atTimeSeconds && trigger.atTimeSeconds)
        out += QStringLiteral(" \u00B7 default ") + formatMmss(*trigger.atTimeSeconds);
    return out;
}

// Makes a readable name from the last dotted part of the fact: "player.last_hits" would become
// "last hits", and a name without a dot is used whole. A trigger without a fact is called "value".
QString conditionFactName(const CalloutTrigger& trigger) {
    const QString fact = trigger.fact.value_or(QStringLiteral("value"));
    // The general rule would give just "gold", so this fact has its own wording.
    if (fact == QStringLiteral("player.gold")) return QStringLiteral("unspent gold");
    return fact.section(QLatin1Char('.'), -1).replace(QLatin1Char('_'), QLatin1Char(' '));
}

// The strict and the inclusive comparison share one wording. An absent or different operator falls
// through to "is".
QString conditionVerb(const std::optional<QString>& op) {
    const QString o = op.value_or(QString());
    if (o == QStringLiteral("gte") || o == QStringLiteral("gt")) return QStringLiteral("goes over");
    if (o == QStringLiteral("lte") || o == QStringLiteral("lt")) return QStringLiteral("drops below");
    return QStringLiteral("is");
}

QString conditionSubtitle(const CalloutTrigger& trigger, const std::optional<BuiltinOverride>& override) {
    QString out;
    // A start of 0 restricts nothing, so it is left out.
    if (trigger.notBeforeSeconds && *trigger.notBeforeSeconds >= 1) out += QStringLiteral(" \u00B7 from ") + formatMmss(*trigger.notBeforeSeconds);
    if (trigger.rearmSeconds) out += QStringLiteral(" \u00B7 at most every ") + formatMmss(*trigger.rearmSeconds);
    // Changing either the threshold or the hold time names both defaults, because they are read
    // together as one condition.
    if (override && (override->value || override->durationSeconds))
        out += QStringLiteral(" \u00B7 default ") + thresholdText(trigger, trigger.value.value_or(0)) + QStringLiteral(" for ") +
               formatMmss(trigger.durationSeconds.value_or(0));
    return out;
}

QString thresholdText(const CalloutTrigger& trigger, int value) {
    // The number alone would leave "30" to be read as gold, seconds or a percent.
    const QString unit = kFactUnits.value(trigger.fact.value_or(QString()));
    // Written as the rule sentences and the analysis write their percents: "30%".
    return QString::number(value) + unit;
}
}  // namespace BuiltinRowText

// ---- value box, stepper -------------------------------------------------------------------------

CutValueBox::CutValueBox(QString text, std::function<void()> onTap, std::optional<double> width, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_onTap(std::move(onTap)), m_width(width) {
    // Without a callback the box is display only: no hand cursor, no keyboard focus and, in
    // paintEvent, a softer text colour. Callers use this to lock the box while a save runs.
    setObjectName(QStringLiteral("callout-value-box"));
    setAccessibleName(m_text);
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The size hint depends on the interface scale, so the layout has to be told to ask for it
    // again.
    watchUiScale(this, [this](const UiMetrics&) { updateGeometry(); });
}

QSize CutValueBox::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // A given width is scaled like other sizes. Otherwise the box is as wide as its text plus 20
    // px, which the centred drawing splits into 10 on each side. Rounding up below keeps a
    // fraction of a pixel from cutting the text.
    const double w = m_width ? m.px(*m_width) : kitTextWidth(m_text, tabularSmallStyle(m.textScale())) + m.px(20);
    return QSize(int(std::ceil(w)), qRound(m.px(28)));
}

// Mouse and keyboard both end here, so the test for an empty callback covers both.
void CutValueBox::tap() {
    if (m_onTap) m_onTap();
}

void CutValueBox::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is 1 px wide and centred on its path. The inset of half a pixel keeps the whole
    // stroke inside the widget, where it would otherwise be half clipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath box = cutShapePath(r, QSizeF(4, 7) * m.zoom);
    p.fillPath(box, c(SettingsColors::raised));
    p.strokePath(box, QPen(c(SettingsColors::hairline), 1));
    TextStyle s = tabularSmallStyle(m.textScale());
    s.color = c(m_onTap ? SettingsColors::bright : SettingsColors::soft);
    KitTextOptions o = KitTextOptions::oneLine();
    o.alignment = Qt::AlignCenter;
    drawKitText(p, QRectF(rect()), m_text, s, o);
}

void CutValueBox::mouseReleaseEvent(QMouseEvent* e) {
    // Letting go outside the box does nothing, so a press can be abandoned by dragging away.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

void CutValueBox::keyPressEvent(QKeyEvent* e) {
    // With no callback the keys go on to the base class, as they would for any plain widget.
    if (m_onTap && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) return tap();
    QWidget::keyPressEvent(e);
}

// The stepper only reports presses and does not change its own text. The owner works out the new
// time and decides which directions are allowed.
TimeStepper::TimeStepper(QString text, bool canDecrease, bool canIncrease, std::function<void()> onDecrease,
                         std::function<void()> onIncrease, std::function<void()> onTapValue, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("callout-time-stepper"));
    auto* row = hbox(this);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(m.px(4))); });
    m_minus = new StepperButton(QStringLiteral("remove"), QStringLiteral("Fifteen seconds earlier"), canDecrease, std::move(onDecrease), this);
    m_minus->setObjectName(QStringLiteral("callout-stepper-minus"));
    // The width is fixed at 64 rather than taken from the text, so the plus button keeps its place
    // whatever time is shown.
    m_value = new CutValueBox(std::move(text), std::move(onTapValue), 64, this);
    m_value->setObjectName(QStringLiteral("callout-stepper-value"));
    m_plus = new StepperButton(QStringLiteral("add"), QStringLiteral("Fifteen seconds later"), canIncrease, std::move(onIncrease), this);
    m_plus->setObjectName(QStringLiteral("callout-stepper-plus"));
    row->addWidget(m_minus);
    row->addWidget(m_value);
    row->addWidget(m_plus);
}

// ---- rows ---------------------------------------------------------------------------------------

BuiltinRowBase::BuiltinRowBase(BuiltinRowInput input, QWidget* parent) : QWidget(parent), m_input(std::move(input)) {
    // The rule id in the object name lets one row be found among its siblings.
    setObjectName(QStringLiteral("builtin-row-") + m_input.rule.id);
}

QString BuiltinRowBase::spokenText() const {
    return m_input.override && m_input.override->text ? *m_input.override->text : m_input.rule.text;
}

// Only an override with enabled set to false turns a rule off; a rule without an override counts
// as on.
bool BuiltinRowBase::ruleEnabled() const { return !(m_input.override && m_input.override->enabled == false); }

bool BuiltinRowBase::hasOverride() const { return presentAndNotEmpty(m_input.override); }

// Notes the label in m_tags as well as building the widget, so that list follows the order of the
// calls. The widget has no parent until the row layout takes it.
QWidget* BuiltinRowBase::tag(const QString& label, bool amber) {
    m_tags << label;
    auto* t = new SettingsTag(label, c(amber ? SettingsColors::amber : SettingsColors::hairline));
    t->setAccessibleName(label);
    return t;
}

// The order is fixed: edit, preview, the row's own controls, reset, switch. Controls that do not
// apply are left out, and their members are set only when they are built.
QList<QWidget*> BuiltinRowBase::actions(QList<QWidget*> middle) {
    const bool saving = m_input.saving;
    // Every row has the same controls: a screen reader names each by the callout it acts on.
    const QString rule = builtinRuleName(m_input.rule.id);
    auto named = [&rule](CustomButton* b, const QString& verb) {
        // The configuration is read, changed in one field and set back, so that the callback and
        // look given at creation are kept.
        CustomButtonConfig cfg = b->config();
        cfg.accessibleName = verb + QLatin1Char(' ') + rule;
        b->setConfig(cfg);
    };
    QList<QWidget*> out;
    if (m_input.onEdit) {
        // During a save the button stays in place with an empty callback, so the row does not
        // change its shape while it is locked.
        m_edit = CustomButton::text(QStringLiteral("Edit"), saving ? std::function<void()>() : m_input.onEdit);
        m_edit->setObjectName(QStringLiteral("callout-row-edit"));
        named(m_edit, QStringLiteral("Edit"));
        out << m_edit;
    }
    // The preview only speaks; it stays usable while a save runs.
    auto* preview = new CalloutPreviewButton(spokenText(), 18, true);
    preview->setSpokenName(QStringLiteral("Hear ") + rule);
    out << preview;
    out += middle;
    // Reset needs something to undo, so a missing or empty override shows no button.
    if (hasOverride()) {
        m_reset = CustomButton::text(QStringLiteral("Reset"), saving ? std::function<void()>() : m_input.onReset);
        m_reset->setObjectName(QStringLiteral("callout-row-reset"));
        named(m_reset, QStringLiteral("Reset"));
        out << m_reset;
    }
    if (m_input.rule.enabledEditable) {
        m_switch = new KitSwitch(ruleEnabled(), saving ? std::function<void(bool)>() : m_input.onToggle);
        m_switch->setObjectName(QStringLiteral("callout-row-switch"));
        m_switch->setAccessibleName(QStringLiteral("Play ") + rule);
        // The locked switch should not invite a click with a hand cursor.
        if (saving) m_switch->setCursor(Qt::ArrowCursor);
        out << m_switch;
    }
    return out;
}

// Sets the layout of the row, and a QWidget takes only one, so each derived constructor calls this
// once, as its last step, with the tags and controls ready.
void BuiltinRowBase::finish(QList<QWidget*> tags, QString subtitle, QWidget* extra, QList<QWidget*> actionList) {
    RuleRowLayoutConfig cfg;
    cfg.enabled = ruleEnabled();
    cfg.title = builtinRuleName(m_input.rule.id);
    cfg.tags = std::move(tags);
    cfg.text = spokenText();
    cfg.subtitle = suffixText(subtitle);
    cfg.extra = extra;
    cfg.actions = std::move(actionList);
    auto* col = vbox(this);
    watchUiScale(this, [col](const UiMetrics& m) { col->setContentsMargins(0, qRound(m.px(14)), 0, qRound(m.px(14))); });
    col->addWidget(new RuleRowLayout(cfg, this));
}

// The base constructor has already moved the input away, so everything below reads m_input and not
// the parameter.
BuiltinRuleRow::BuiltinRuleRow(BuiltinRowInput input, std::function<void(int)> onNudge, std::function<void()> onPickTime, QWidget* parent)
    : BuiltinRowBase(std::move(input), parent) {
    const CatalogRule& rule = m_input.rule;
    const CalloutTrigger& trigger = rule.trigger;
    QList<QWidget*> tags;
    // "Unsaved" and "Customised" exclude each other: a pending edit shows the first, and the
    // second is used only when an override exists with nothing pending.
    if (m_input.pending) tags << tag(QStringLiteral("Unsaved"), true);
    if (trigger.countdown) tags << tag(QStringLiteral("Countdown"));
    if (trigger.repeatIntervalSeconds) tags << tag(QStringLiteral("Repeats ") + formatMmss(*trigger.repeatIntervalSeconds));
    const QString fires = BuiltinRowText::fireTimesTag(trigger, m_input.override);
    if (!fires.isEmpty()) tags << tag(fires);
    if (m_input.override && m_input.override->text) tags << tag(QStringLiteral("Reworded"));
    if (hasOverride() && !m_input.pending) tags << tag(QStringLiteral("Customised"));

    QList<QWidget*> middle;
    if (rule.timeEditable) {
        const int t = effectiveTime();
        const bool saving = m_input.saving;
        // The callbacks get a step in seconds, not a new time. Minus is enabled only while the
        // result stays at 0 or above: a time of 15 can still go to 0, a time of 14 cannot be
        // lowered. Plus has no upper limit here. During a save both directions are off and the
        // value takes no tap.
        m_stepper = new TimeStepper(formatMmss(t), !saving && t >= 15, !saving, [onNudge] { if (onNudge) onNudge(-15); },
                                    [onNudge] { if (onNudge) onNudge(15); }, saving ? std::function<void()>() : onPickTime);
        middle << m_stepper;
    }
    finish(tags, BuiltinRowText::timedSubtitle(trigger, m_input.override), nullptr, actions(middle));
}

// The user's time comes first, then the catalog time, then 0 when the rule has neither.
int BuiltinRuleRow::effectiveTime() const {
    if (m_input.override && m_input.override->atTimeSeconds) return *m_input.override->atTimeSeconds;
    return m_input.rule.trigger.atTimeSeconds.value_or(0);
}

ConditionBuiltinRow::ConditionBuiltinRow(BuiltinRowInput input, std::function<void()> onEditThreshold, std::function<void()> onEditHold,
                                         QWidget* parent)
    : BuiltinRowBase(std::move(input), parent) {
    const CatalogRule& rule = m_input.rule;
    const CalloutTrigger& trigger = rule.trigger;
    const std::optional<BuiltinOverride>& o = m_input.override;
    QList<QWidget*> tags;
    if (m_input.pending) tags << tag(QStringLiteral("Unsaved"), true);
    tags << tag(QStringLiteral("Condition"));
    if (o && o->text) tags << tag(QStringLiteral("Reworded"));
    if (hasOverride() && !m_input.pending) tags << tag(QStringLiteral("Customised"));

    // Both values follow the same order: override, catalog, then 0. They are what the sentence
    // shows, while the subtitle made by conditionSubtitle names the catalog values.
    const int threshold = o && o->value ? *o->value : trigger.value.value_or(0);
    const int hold = o && o->durationSeconds ? *o->durationSeconds : trigger.durationSeconds.value_or(0);
    const bool saving = m_input.saving;
    // For the fact "player.gold" and the operator "gte" this reads "Speaks when unspent gold goes
    // over", with the threshold to follow.
    const QString lead = QStringLiteral("Speaks when ") + BuiltinRowText::conditionFactName(trigger) + QLatin1Char(' ') +
                         BuiltinRowText::conditionVerb(trigger.op);
    const QString stays = QStringLiteral("and stays there for");
    auto words = [](const QString& text) { return new KitText(text, KitText::scaled(AppTheme::caption11), KitTextOptions::oneLine()); };
    // Gives a tappable box when the rule allows the edit and otherwise plain text in the same
    // tabular style. The box pointer is written only in the first case, which is why the callers
    // test it before naming the box. A save leaves the box in place without its callback.
    auto value = [saving](const QString& text, bool editable, const std::function<void()>& onTap, CutValueBox** box) -> QWidget* {
        if (editable) {
            *box = new CutValueBox(text, saving ? std::function<void()>() : onTap);
            return *box;
        }
        return new KitText(text, [](const UiMetrics& m) { return tabularSmallStyle(m.textScale()); }, KitTextOptions::oneLine());
    };
    const QString thresholdShown = BuiltinRowText::thresholdText(trigger, threshold);
    QWidget* thresholdPart = value(thresholdShown, rule.thresholdEditable, onEditThreshold, &m_threshold);
    if (m_threshold) m_threshold->setObjectName(QStringLiteral("callout-threshold-value"));
    QWidget* holdPart = value(formatMmss(hold), rule.durationEditable, onEditHold, &m_hold);
    if (m_hold) m_hold->setObjectName(QStringLiteral("callout-hold-value"));
    // The visible sentence is split over four widgets so that its values can be tapped. This
    // joined copy lets a screen reader hear it as one sentence.
    m_sentence = lead + QLatin1Char(' ') + thresholdShown + QLatin1Char(' ') + stays + QLatin1Char(' ') + formatMmss(hold);
    auto* sentence = new FlowRow({words(lead), thresholdPart, words(stays), holdPart}, Qt::AlignLeft, 6);
    sentence->setObjectName(QStringLiteral("callout-condition-sentence"));
    sentence->setAccessibleName(m_sentence);

    finish(tags, BuiltinRowText::conditionSubtitle(trigger, o), sentence, actions({}));
}

EventRuleRow::EventRuleRow(BuiltinRowInput input, std::optional<QString> scopeTag, QWidget* parent)
    : BuiltinRowBase(std::move(input), parent) {
    const std::optional<BuiltinOverride>& o = m_input.override;
    m_hint = QStringLiteral("Plays ") + BuiltinRowText::eventDescription(m_input.rule.id) + QStringLiteral(".");
    // The hint is added directly and not through tag(), so it leads the row but does not appear in
    // m_tags.
    QList<QWidget*> tags{new InfoHint(m_hint)};
    tags << tag(QStringLiteral("On event"));
    if (m_input.pending) tags << tag(QStringLiteral("Unsaved"), true);
    if (o && o->text) tags << tag(QStringLiteral("Reworded"));
    // A pending mute shows only as "Unsaved"; "Muted" appears once nothing is pending.
    if (o && o->enabled == false && !m_input.pending) tags << tag(QStringLiteral("Muted"));
    if (scopeTag) tags << tag(*scopeTag);
    // No subtitle is passed, because the moment an event fires is told in the hint.
    finish(tags, QString(), nullptr, actions({}));
}

// ---- save bar, summary, empty card --------------------------------------------------------------

QString SaveBar::sentence(int count) {
    // Only a count of exactly 1 takes the singular, so 0 reads "0 unsaved changes".
    return QString::number(count) + QStringLiteral(" unsaved change") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" across all roles. Nothing is applied until you save.");
}

// The bar is built for one state. With saving set, neither button has a callback and the save
// button reads "Saving…", which prevents a second save or a discard halfway through.
SaveBar::SaveBar(int count, bool saving, std::function<void()> onDiscard, std::function<void()> onSave, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("callout-save-bar"));
    auto* row = hbox(this);
    watchUiScale(this, [row](const UiMetrics& m) {
        row->setContentsMargins(qRound(m.px(16)), qRound(m.px(12)), qRound(m.px(16)), qRound(m.px(12)));
        row->setSpacing(qRound(m.px(12)));
    });
    m_text = new KitText(sentence(count), KitText::scaled(AppTheme::caption11, c(SettingsColors::bright)));
    m_text->setObjectName(QStringLiteral("callout-save-bar-text"));
    // The stretch of 1 gives the text all the spare width and so pushes the buttons to the right
    // edge.
    row->addWidget(m_text, 1, Qt::AlignVCenter);
    m_discard = CustomButton::text(QStringLiteral("Discard"), saving ? std::function<void()>() : onDiscard, false, ButtonSize::medium);
    m_discard->setObjectName(QStringLiteral("callout-save-discard"));
    m_save = CustomButton::filled(saving ? std::function<void()>() : onSave,
                                  saving ? QStringLiteral("Saving\u2026") : QStringLiteral("Save changes"), false, ButtonSize::medium);
    m_save->setObjectName(QStringLiteral("callout-save-changes"));
    row->addWidget(m_discard, 0, Qt::AlignVCenter);
    row->addWidget(m_save, 0, Qt::AlignVCenter);
}

void SaveBar::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath box = cutShapePath(r, QSizeF(6, 11) * m.zoom);
    p.fillPath(box, c(SettingsColors::raised));
    // A darkness factor of 160 divides the brightness of the amber by 1.6, which gives a muted
    // border.
    p.strokePath(box, QPen(c(SettingsColors::amber).darker(160), 1));
}

SummaryStrip::SummaryStrip(int timed, int customised, int custom, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("callouts-summary"));
    auto* row = hbox(this);
    watchUiScale(this, [row](const UiMetrics& m) {
        row->setContentsMargins(0, qRound(m.px(16)), 0, qRound(m.px(16)));
    });
    const int values[] = {timed, customised, custom};
    const QString labels[] = {QStringLiteral("timed built-in callouts"), QStringLiteral("customised by you"), QStringLiteral("custom prompts")};
    // Numbers and labels are paired by index, so the two arrays have to keep the same order. The
    // index also ends up in the object name, from 0 to 2.
    for (int i = 0; i < 3; ++i) {
        auto* column = new QWidget(this);
        auto* col = vbox(column);
        watchUiScale(column, [col](const UiMetrics& m) {
            col->setContentsMargins(qRound(m.px(20)), 0, qRound(m.px(20)), 0);
            col->setSpacing(qRound(m.px(2)));
        });
        auto* value = new KitText(QString::number(values[i]), [](const UiMetrics& m) {
            return tabularTextStyle(600, m.textScale(), 27, 32).withColor(c(SettingsColors::bright));
        }, KitTextOptions::oneLine(), column);
        value->setObjectName(QStringLiteral("callouts-summary-value-%1").arg(i));
        KitTextOptions two;
        two.maxLines = 2;
        auto* label = new KitText(labels[i], KitText::scaled(AppTheme::caption11), two, column);
        col->addWidget(value);
        col->addWidget(label);
        // The columns are kept because paintEvent takes the places of the dividers from their
        // geometry.
        m_columns << column;
        row->addWidget(column, 1);
    }
}

void SummaryStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double z = UiMetrics::of(this).zoom;
    p.setPen(Qt::NoPen);
    p.setBrush(c(SettingsColors::panel));
    p.drawRoundedRect(rect(), 2 * z, 2 * z);
    // Thin dividers between the columns.
    for (int i = 1; i < m_columns.size(); ++i) {
        const int x = m_columns[i]->geometry().left();
        // The line starts at 22% of the height and covers 56% of it: in a strip 100 high it runs
        // from 22 to 78, with equal space above and below.
        p.fillRect(QRectF(x, height() * 0.22, 1, height() * 0.56), c(SettingsColors::hairline));
    }
}

CalloutEmptyState::CalloutEmptyState(QString title, QString message, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("callout-empty-state"));
    auto* col = vbox(this);
    watchUiScale(this, [col](const UiMetrics& m) { col->setContentsMargins(qRound(m.px(24)), qRound(m.px(32)), qRound(m.px(24)), qRound(m.px(32))); });
    col->addWidget(new EmptyState(std::move(title), std::move(message), std::nullopt, {}, this));
}

// Draws only the rounded panel. The title and message belong to the child widget, which Qt paints
// on top afterwards.
void CalloutEmptyState::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double z = UiMetrics::of(this).zoom;
    p.setPen(Qt::NoPen);
    p.setBrush(c(SettingsColors::panel));
    p.drawRoundedRect(rect(), 2 * z, 2 * z);
}
