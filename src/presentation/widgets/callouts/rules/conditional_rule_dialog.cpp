/*
 * Shows the dialog for adding or editing one conditional rule and turns its form back into a
 * record. The constructor loads an existing rule into members, with one DraftCondition per
 * condition, and buildForm draws the whole form from those members. Setters for choices and
 * toggles write a member and then call rebuild, which replaces the form, while text fields write
 * their member without a rebuild so that typing is not interrupted. The save method checks the
 * members in a fixed order, converts the drafts through buildCondition and hands the record to
 * m_done; cancel hands over an empty one. The pickers and the phrase menu are coroutines that
 * re-check the dialog after each wait.
 */
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"

#include "core/utils/mmss.h"
#include "data/models/callouts/callout_text.h"
#include "presentation/widgets/callouts/callout_tab_support.h"
#include "presentation/widgets/callouts/rules/subject_picker_dialog.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/ui_scale.h"

#include <QCoroSignal>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

using namespace callout_tabs;

namespace {
// Serves both as the first part of an item's fact key and as the kind of an item draft.
const QString kItem = QStringLiteral("item");
// This and the next two are compared with a phrase's valueKind and decide which value control a
// row gets. The duration word is also compared with the type of a catalog fact.
const QString kNone = QStringLiteral("none");
const QString kDuration = QStringLiteral("duration");
const QString kNumber = QStringLiteral("number");

const QString kInstantNote = QStringLiteral(
    "This is a brief in-fight state (a stun lasts seconds). By the time the coach speaks, the moment may have passed. Works best with a "
    "generous repeat gap.");
const QString kRespawnNote = QStringLiteral(
    "The respawn timer only runs for the few seconds you are dead. Keep \u201CMust stay true for\u201D at 0:00 here, or this prompt may never fire.");
const QString kClosingNote =
    QStringLiteral("Checked continuously in game. The coach speaks the moment your conditions are all true, within the limits above.");
const QString kTimesHint = QStringLiteral("How many times this reminder can fire in a single match. Set to 1 for a one-off nudge.");
const QString kRearmInfo = QStringLiteral(
    "The shortest time before this rule can speak again while its conditions stay true. This stops the coach repeating itself. Ignored "
    "when it fires once per match.");
const QString kHoldInfo = QStringLiteral(
    "The condition must hold for this long, without a break, before the coach speaks. For example, health below 10% for 0:20 straight. If "
    "it recovers early, the timer starts over. At 0:00 the coach speaks right away.");
const QString kNotBeforeInfo = QStringLiteral(
    "Ignore this rule until this point on the game clock. For example, 10:00 means never before the ten minute mark. Leave at 0:00 to allow "
    "it from match start.");

// The kNone test matters because boolValue carries meaning only for a phrase that takes no typed
// value.
bool isNotInInventory(const RulePhrase& p) { return p.property == QStringLiteral("in_inventory") && p.valueKind == kNone && !p.boolValue; }

// A cut box with a text, an optional leading icon and a trailing drop-down mark; tappable.
class ChoiceBox : public QWidget {
public:
    ChoiceBox(QString text, bool placeholder, std::optional<QString> leadingIcon, bool dropMark, std::function<void()> onTap)
        : m_text(std::move(text)), m_placeholder(placeholder), m_icon(std::move(leadingIcon)), m_drop(dropMark), m_onTap(std::move(onTap)) {
        setAccessibleName(m_text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        // The size hint is computed from the current scale, so the layout has to ask for it again
        // when the scale changes.
        watchUiScale(this, [this](const UiMetrics&) { updateGeometry(); });
    }
    QString text() const { return m_text; }
    bool placeholder() const { return m_placeholder; }
    // The leading icon a quarter turn to the right (a closed drop-down).
    void setIconTurned(bool turned) { m_iconTurned = turned; }
    void tap() {
        if (m_onTap) m_onTap();
    }
    QSize sizeHint() const override {
        const UiMetrics m = UiMetrics::of(this);
        // These widths must agree with paintEvent: 10 of margin on either side, 20 for the leading
        // icon with its gap, and 18 for the drop-down mark. If they drift apart, the text gets
        // less room than it was measured for.
        const double w = kitTextWidth(m_text, AppTheme::body13(m.textScale())) + m.px(20) + (m_icon ? m.px(20) : 0) + (m_drop ? m.px(18) : 0);
        return QSize(qCeil(w), qRound(m.px(32)));
    }
    QSize minimumSizeHint() const override {
        // The minimum is far narrower than the hint, so a tight row can squeeze the box;
        // paintEvent then draws the text in whatever width remains.
        const UiMetrics m = UiMetrics::of(this);
        return QSize(qRound(m.px(64)), qRound(m.px(32)));
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the one-pixel outline on whole pixels, which keeps it crisp
        // and inside the widget.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QPainterPath box = cutShapePath(r, QSizeF(4, 8) * m.zoom);
        p.fillPath(box, QColor::fromRgba(SettingsColors::raised));
        p.strokePath(box, QPen(QColor::fromRgba(underMouse() || hasFocus() ? SettingsColors::accent : SettingsColors::hairline), 1));
        double x = m.px(10);
        const double s = m.px(16);
        if (m_icon) {
            p.save();
            // The origin moves to the centre of the icon so that the rotation turns it in place.
            // The icon's rectangle is therefore given around zero.
            p.translate(x + s / 2, height() / 2.0);
            // A negative angle turns counter-clockwise in Qt, so a mark that points down ends up
            // pointing right.
            if (m_iconTurned) p.rotate(-90);
            CalloutIcon::paint(p, *m_icon, QRectF(-s / 2, -s / 2, s, s), QColor::fromRgba(SettingsColors::soft));
            p.restore();
            x += m.px(20);
        }
        const double right = width() - m.px(10) - (m_drop ? m.px(18) : 0);
        const QColor colour = QColor::fromRgba(m_placeholder ? SettingsColors::dim : SettingsColors::bright);
        // The width is held at zero or more, because a very narrow box can leave the right limit
        // to the left of the text start.
        drawKitText(p, QRectF(x, 0, std::max(0.0, right - x), height()), m_text, AppTheme::body13(m.textScale()).withColor(colour), oneLine());
        if (m_drop) CalloutIcon::paint(p, QStringLiteral("arrow_drop_down"), QRectF(width() - m.px(8) - s, (height() - s) / 2, s, s),
                                       QColor::fromRgba(SettingsColors::soft));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A press that is dragged off the box and released outside does nothing, which lets the
        // user back out of a click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // These keys are used up here; other keys go on to the base class, so Escape and the like
        // can still reach the parent.
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return tap();
        QWidget::keyPressEvent(e);
    }
private:
    QString m_text;
    bool m_placeholder;
    std::optional<QString> m_icon;
    bool m_drop;
    bool m_iconTurned = false;
    std::function<void()> m_onTap;
};

// The list of a subject's comparisons, anchored under its menu box.
class PhraseMenu : public QWidget {
public:
    PhraseMenu(const QList<RulePhrase>& phrases, int selected, std::function<void(int)> onChoose) {
        setObjectName(QStringLiteral("rule-phrase-menu-list"));
        auto* col = bare_layouts::vbox(this);
        watchUiScale(this, [col](const UiMetrics& m) { col->setContentsMargins(0, qRound(m.px(4)), 0, qRound(m.px(4))); });
        for (int i = 0; i < phrases.size(); ++i) {
            // An ellipsis marks the phrases that still need a value after they are chosen. Phrases
            // of kind kNone are complete as they are.
            const QString label = phrases[i].label + (phrases[i].valueKind == kNone ? QString() : QStringLiteral("\u2026"));
            // The option reports its position in the list, so the list given here must be the one
            // that the receiver later indexes with the result.
            auto* option = new ChoiceBox(label, false, std::nullopt, false, [onChoose, i] { onChoose(i); });
            option->setObjectName(QStringLiteral("rule-phrase-option-%1").arg(i));
            if (i == selected) option->setAccessibleDescription(QStringLiteral("selected"));
            col->addWidget(option);
        }
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(SettingsColors::panel));
        p.setPen(QColor::fromRgba(SettingsColors::hairline));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

KitText* note(const QString& text, const QString& name, QWidget* parent) {
    auto* n = new KitText(text, textStyle(AppTheme::caption11), {}, parent);
    n->setObjectName(name);
    return n;
}

QWidget* section(const QString& label, QWidget* content, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* col = bare_layouts::vbox(box);
    auto* title = new KitText(label, textStyle(AppTheme::eyebrow11), oneLine(), box);
    title->setObjectName(QStringLiteral("rule-section-title"));
    col->addWidget(title);
    col->addSpacing(px(parent, 10));
    // The content may have been built under another parent; it has to belong to the box so that it
    // is laid out and deleted with the section.
    content->setParent(box);
    col->addWidget(content);
    col->addSpacing(px(parent, 14));
    col->addWidget(new SettingsHairline(box));
    return box;
}

// Reads a decimal integer with surrounding spaces allowed. Empty text, "1.5", trailing letters and
// numbers beyond the range of int give an empty result, so the caller can tell bad input from a
// real 0.
std::optional<int> wholeNumber(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}
}  // namespace

// ---- conversions --------------------------------------------------------------------------------

QString ConditionalRuleDialog::valueText(const std::variant<bool, int>& value, const QString& valueKind) {
    // The stored type decides first: a bool is written as a word whatever the kind says. An int of
    // 90 becomes "1:30" for a duration and "90" for other kinds.
    if (std::holds_alternative<bool>(value)) return std::get<bool>(value) ? QStringLiteral("true") : QStringLiteral("false");
    const int v = std::get<int>(value);
    return valueKind == kDuration ? formatMmss(v) : QString::number(v);
}

// Rebuilds an editable draft from a stored condition by looking up its subject and then the phrase
// that fits best. A subject or comparison that the catalog cannot express is not dropped: the
// original stays in d.stored and goes back unchanged on save.
DraftCondition ConditionalRuleDialog::fromModel(const FactCatalog& catalog, const RuleCondition& condition) {
    DraftCondition d;
    const QStringList parts = condition.fact.split(QLatin1Char('.'));
    QList<RulePhrase> phrases;
    int index = -1;
    // An item condition has exactly three parts, as in "item.<key>.in_inventory". Keys of any
    // other shape are looked up whole among the facts, even when they contain dots.
    if (parts.size() == 3 && parts[0] == kItem) {
        d.kind = kItem;
        for (const CatalogItem& item : catalog.items)
            if (item.key == parts[1]) {
                d.item = item;
                break;
            }
        // An item that the catalog does not list leaves the phrase list empty, so both searches
        // below are skipped and the index falls back to 0.
        if (d.item) phrases = phrasesForItem(*d.item);
        // The first pass wants the same property and operator, and for a bool the same value too.
        // The index test in the loop condition stops at the first match.
        for (int i = 0; i < phrases.size() && index < 0; ++i)
            if (phrases[i].property == parts[2] && phrases[i].op == condition.op &&
                (!condition.isBool() || phrases[i].boolValue == std::get<bool>(condition.value)))
                index = i;
        // The second pass settles for the property alone, so the row still opens on a related
        // phrase. The difference in meaning is caught further down, where the draft is compared
        // with the stored condition.
        for (int i = 0; i < phrases.size() && index < 0; ++i)
            if (phrases[i].property == parts[2]) index = i;
    } else {
        d.kind = QStringLiteral("fact");
        for (const CatalogFact& fact : catalog.facts)
            if (fact.key == condition.fact) {
                d.fact = fact;
                break;
            }
        if (d.fact) phrases = phrasesForFact(*d.fact);
        const bool isTrue = condition.isBool() && std::get<bool>(condition.value);
        // With no fact found the phrase list is empty, so the loop body, which dereferences
        // d.fact, does not run.
        for (int i = 0; i < phrases.size() && index < 0; ++i) {
            // A bool fact is matched by its truth value and other types by operator. A stored
            // non-bool value on a bool fact counts as false here and is sorted out by the
            // exactness check.
            if (d.fact->type == QStringLiteral("bool") ? phrases[i].boolValue == isTrue : phrases[i].op == condition.op) index = i;
        }
    }
    // With no match the first phrase is selected, which keeps the index usable for the lookup on
    // the next line.
    d.phraseIndex = std::max(0, index);
    d.valueText = valueText(condition.value, phrases.isEmpty() ? kNone : phrases[d.phraseIndex].valueKind);
    // The draft as shown must mean the stored condition; where the vocabulary cannot say it, the
    // stored condition is kept and shown in words.
    const std::variant<RuleCondition, QString> shown = buildCondition(catalog, d);
    // This comparison needs d.stored to be still empty. Once it is set, buildCondition returns the
    // stored condition at once and every draft would look exact. A value outside the catalog's
    // bounds also makes the draft inexact, because buildCondition then returns a message.
    d.phraseExact = std::holds_alternative<RuleCondition>(shown) && std::get<RuleCondition>(shown).toJson() == condition.toJson();
    // Set last, after the trial conversion above. From here on the draft counts as untouched until
    // a phrase or value change resets it.
    d.stored = condition;
    return d;
}

// Puts a stored condition into words for rows whose phrases cannot express it. With "gte" and 90
// on a duration fact it gives "is at least 1:30". A draft with nothing stored gives an empty text.
QString ConditionalRuleDialog::storedComparison(const DraftCondition& draft) {
    if (!draft.stored) return QString();
    const RuleCondition& c = *draft.stored;
    static const QHash<QString, QString> words{{QStringLiteral("lt"), QStringLiteral("is below")},   {QStringLiteral("lte"), QStringLiteral("is at most")},
                                               {QStringLiteral("gt"), QStringLiteral("is above")},   {QStringLiteral("gte"), QStringLiteral("is at least")},
                                               {QStringLiteral("eq"), QStringLiteral("is")},         {QStringLiteral("ne"), QStringLiteral("is not")},
                                               {QStringLiteral("neq"), QStringLiteral("is not")}};
    // An operator missing from the table is shown as it was stored, so the row still says
    // something about it.
    const QString op = words.value(c.op, c.op);
    if (c.isBool()) return op + QLatin1Char(' ') + (std::get<bool>(c.value) ? QStringLiteral("true") : QStringLiteral("false"));
    // An item draft has no fact type to consult, so the selected phrase on the next lines decides
    // whether its number is a time.
    const bool duration = (draft.kind == kItem) ? false : (draft.fact && draft.fact->type == kDuration);
    const std::optional<RulePhrase> phrase = draft.selectedPhrase();
    const bool clock = duration || (phrase && phrase->valueKind == kDuration);
    return op + QLatin1Char(' ') + (clock ? formatMmss(std::get<int>(c.value)) : QString::number(std::get<int>(c.value)));
}

// Turns a draft into a condition, or into a message for the user when it cannot. It changes
// nothing, so fromModel can use it as a trial and save can use it for the real conversion.
std::variant<RuleCondition, QString> ConditionalRuleDialog::buildCondition(const FactCatalog& catalog, const DraftCondition& draft) {
    // An untouched stored condition goes back as it came.
    if (draft.stored) return *draft.stored;
    const std::optional<RulePhrase> phrase = draft.selectedPhrase();
    if (!phrase) return QStringLiteral("Pick something for every condition.");
    RuleCondition c;
    std::optional<int> min, max;
    if (draft.kind == kItem) {
        // The item is dereferenced without a check, as is the fact in the other branch. That
        // relies on selectedPhrase being empty whenever no subject is chosen.
        c.fact = QStringLiteral("item.") + draft.item->key + QLatin1Char('.') + phrase->property.value_or(QString());
        // The bounds of an item condition belong to the property, not to the item. A property that
        // is not listed leaves both empty, and the value is then unlimited.
        for (const CatalogItemProperty& prop : catalog.itemProperties)
            if (phrase->property && prop.key == *phrase->property) {
                min = prop.min;
                max = prop.max;
                break;
            }
    } else {
        c.fact = draft.fact->key;
        min = draft.fact->min;
        max = draft.fact->max;
    }
    c.op = phrase->op;
    // The phrase carries its own truth value here, so any text left in the draft from an earlier
    // phrase is ignored.
    if (phrase->valueKind == kNone) {
        c.value = phrase->boolValue;
        return c;
    }
    const bool duration = phrase->valueKind == kDuration;
    // Only the entered text counts. The default that an empty row shows as a placeholder is not
    // read here, so an empty number is refused.
    const std::optional<int> value = duration ? parseMmss(draft.valueText) : wholeNumber(draft.valueText);
    if (!value) return duration ? QStringLiteral("Enter a time as m:ss (e.g. 1:30).") : QStringLiteral("Enter a whole number.");
    // Writes the bounds in the notation the user types. With bounds of 0 and 3600 on a duration,
    // 3660 is refused with "between 0:00 and 60:00".
    auto shown = [duration](int v) { return duration ? formatMmss(v) : QString::number(v); };
    // Both bounds are inclusive, and a missing bound cannot be violated.
    const bool below = min && *value < *min;
    const bool above = max && *value > *max;
    if (below || above) {
        // With one bound only, the message names that bound alone.
        if (min && max) return QStringLiteral("Value must be between ") + shown(*min) + QStringLiteral(" and ") + shown(*max) + QStringLiteral(".");
        if (min) return QStringLiteral("Value must be at least ") + shown(*min) + QStringLiteral(".");
        // Reached only with an upper bound and no lower one, so the dereference holds.
        return QStringLiteral("Value must be at most ") + shown(*max) + QStringLiteral(".");
    }
    c.value = *value;
    return c;
}

// ---- dialog -------------------------------------------------------------------------------------

ConditionalRuleDialog::ConditionalRuleDialog(FactCatalog catalog, std::optional<ConditionalPrompt> existing, QSet<QString> capabilities,
                                             std::function<void(std::optional<ConditionalRuleRecord>)> done, QWidget* parent)
    : QWidget(parent), m_catalog(std::move(catalog)), m_existing(std::move(existing)), m_capabilities(std::move(capabilities)), m_done(std::move(done)) {
    setObjectName(QStringLiteral("conditional-rule-dialog"));
    if (m_existing) {
        // Each condition is matched against the catalog once, here. Later rebuilds draw from the
        // drafts and do not return to the stored rule.
        for (const RuleCondition& c : m_existing->trigger.conditions) m_conditions << fromModel(m_catalog, c);
        m_roles = m_existing->roles;
        m_times = m_existing->trigger.maxFiresPerMatch;
        m_chime = m_existing->chime;
        m_quietGate = m_existing->quietGate;
        m_text = m_existing->text;
        m_rearm = formatMmss(m_existing->trigger.rearmSeconds);
        m_notBefore = formatMmss(m_existing->trigger.fromSeconds);
        m_hold = formatMmss(m_existing->trigger.durationSeconds);
        // Opens the advanced fields when they hold something other than the defaults, so that a
        // custom setting is in view. The repeat gap has no test of its own because it matters only
        // when the count is above 1, which the first test covers.
        m_advancedOpen = m_times != 1 || m_existing->trigger.fromSeconds != 0 || m_existing->trigger.durationSeconds != 0;
    } else {
        m_roles = {QStringLiteral("all")};
        m_rearm = QStringLiteral("2:00");
        m_notBefore = QStringLiteral("0:00");
        m_hold = QStringLiteral("0:00");
    }
    // The form needs at least one row to start from, also for a stored rule without conditions.
    // removeCondition keeps the same minimum.
    if (m_conditions.isEmpty()) m_conditions << DraftCondition();
    // Also records the automatic timing texts for the first empty row, which later calls need to
    // tell an untouched field from an edited one.
    if (!m_existing) applyCatalogDefaults();

    m_scroll = new DialogScroll(552, 200, this);
    auto* cancelButton = CustomButton::text(QStringLiteral("Cancel"), [this] { cancel(); }, false, ButtonSize::medium);
    cancelButton->setObjectName(QStringLiteral("rule-cancel"));
    auto* saveButton = CustomButton::filled([this] { save(); }, QStringLiteral("Save rule"), false, ButtonSize::medium);
    saveButton->setObjectName(QStringLiteral("rule-save"));
    SettingsDialogConfig dc;
    dc.title = title();
    dc.content = m_scroll;
    dc.actions = {cancelButton, saveButton};
    dc.width = 600;
    bare_layouts::vbox(this)->addWidget(new SettingsDialog(dc, this));
    rebuild();
}

QString ConditionalRuleDialog::title() const {
    return m_existing ? QStringLiteral("Edit conditional rule") : QStringLiteral("Add conditional rule");
}

// Sums up the timing for the header. Three fires, a gap of 2:00 and a hold of 0:20 give "fires up
// to 3 times, every 2:00, holds 0:20 first".
QString ConditionalRuleDialog::summary() const {
    QString out = m_times > 1 ? QStringLiteral("fires up to ") + QString::number(m_times) + QStringLiteral(" times, every ") + m_rearm
                              : QStringLiteral("fires once per match");
    QStringList parts;
    // Text that does not parse counts as 0 and is left out, so a half-typed time does not show up
    // in the summary.
    if (parseMmss(m_hold).value_or(0) > 0) parts << QStringLiteral("holds ") + m_hold + QStringLiteral(" first");
    if (parseMmss(m_notBefore).value_or(0) > 0) parts << QStringLiteral("not before ") + m_notBefore;
    if (!parts.isEmpty()) out += QStringLiteral(", ") + parts.join(QStringLiteral(", "));
    return out;
}

// Derives the hold and the earliest time from the chosen subjects, but overwrites a field only
// while it still shows the last automatic text. Existing rules are left alone, since their timings
// were already chosen.
void ConditionalRuleDialog::applyCatalogDefaults() {
    if (m_existing) return;
    int hold = 0, notBefore = 0;
    for (const DraftCondition& d : m_conditions) {
        if (d.kind != kItem && d.fact) {
            // The largest default wins, since all conditions share one hold: defaults of 10 and 20
            // seconds give 0:20. The same goes for the earliest time.
            hold = std::max(hold, d.fact->defaultDurationSeconds.value_or(0));
            notBefore = std::max(notBefore, d.fact->defaultNotBeforeSeconds.value_or(0));
        }
        if (d.kind == kItem) {
            const std::optional<RulePhrase> p = d.selectedPhrase();
            // This default depends on the phrase and not just on the item, which is why
            // choosePhrase calls this method as well. 600 seconds appear as 10:00.
            if (p && isNotInInventory(*p)) notBefore = std::max(notBefore, 600);
        }
    }
    const QString holdText = formatMmss(hold);
    // The comparison has to come before m_autoHold is replaced. If the automatic text was 0:10 and
    // the field says 0:45, the field stays at 0:45; if it still says 0:10, it takes the new text.
    // A user who types exactly the automatic text counts as not having edited.
    if (m_hold == m_autoHold) m_hold = holdText;
    m_autoHold = holdText;
    const QString notBeforeText = formatMmss(notBefore);
    if (m_notBefore == m_autoNotBefore) m_notBefore = notBeforeText;
    m_autoNotBefore = notBeforeText;
}

void ConditionalRuleDialog::setSubject(int index, DraftCondition draft) {
    // The index was taken before the picker opened, so it is checked again here.
    if (index < 0 || index >= m_conditions.size()) return;
    // The phrase index and the value belong to the old subject's list of phrases and would mean
    // something else for the new one.
    draft.phraseIndex = 0;
    draft.valueText.clear();
    m_conditions[index] = std::move(draft);
    applyCatalogDefaults();
    rebuild();
}

void ConditionalRuleDialog::choosePhrase(int index, int phraseIndex) {
    if (index < 0 || index >= m_conditions.size()) return;
    m_conditions[index].phraseIndex = phraseIndex;
    // Without this reset, buildCondition would return the old stored condition and the new choice
    // would be lost on save. The value text is kept, so a number survives a switch between two
    // comparisons that both take one.
    m_conditions[index].stored.reset();
    m_conditions[index].phraseExact = true;
    applyCatalogDefaults();
    rebuild();
}

void ConditionalRuleDialog::setValueText(int index, const QString& text) {
    // Equal text is ignored so that merely receiving the same value again does not discard the
    // stored condition.
    if (index < 0 || index >= m_conditions.size() || m_conditions[index].valueText == text) return;
    m_conditions[index].valueText = text;
    // Any real change of the text gives up the stored condition for good; typing the old value
    // back does not restore it.
    m_conditions[index].stored.reset();
}

void ConditionalRuleDialog::addCondition() {
    if (m_conditions.size() >= kMaxConditions) return;
    m_conditions << DraftCondition();
    rebuild();
}

void ConditionalRuleDialog::removeCondition(int index) {
    if (m_conditions.size() <= 1 || index < 0 || index >= m_conditions.size()) return;
    m_conditions.removeAt(index);
    // The removed condition may have supplied the largest default, so untouched timing fields can
    // go down again.
    applyCatalogDefaults();
    rebuild();
}

void ConditionalRuleDialog::setTimesPerMatch(int count) {
    // Clamping keeps the count in range whatever the caller adds or subtracts.
    m_times = std::clamp(count, 1, kMaxTimesPerMatch);
    rebuild();
}

void ConditionalRuleDialog::setAdvancedOpen(bool open) {
    m_advancedOpen = open;
    rebuild();
}

void ConditionalRuleDialog::setRoles(const QStringList& roles) {
    m_roles = roles;
    rebuild();
}

void ConditionalRuleDialog::setChime(bool on) {
    m_chime = on;
    rebuild();
}

void ConditionalRuleDialog::setQuietGate(bool on) {
    m_quietGate = on;
    rebuild();
}

QCoro::Task<void> ConditionalRuleDialog::pickSubject(int index) {
    // The dialog can be destroyed while the picker is open. After the wait, the members are
    // reached only through this pointer, which turns null in that case.
    QPointer<ConditionalRuleDialog> self(this);
    const std::optional<DraftCondition> picked = co_await showSubjectPicker(this, m_catalog);
    if (!self || !picked) co_return;
    self->setSubject(index, *picked);
}

QCoro::Task<void> ConditionalRuleDialog::pickDuration(int index) {
    if (index < 0 || index >= m_conditions.size()) co_return;
    QPointer<ConditionalRuleDialog> self(this);
    // This reference points into the list and is used only before the wait. Rows may be added or
    // removed meanwhile, so the condition is looked up afresh afterwards.
    const DraftCondition& d = m_conditions[index];
    const std::optional<RulePhrase> phrase = d.selectedPhrase();
    int start = 0;
    // The picker starts at the entered time, otherwise at the phrase's default, and otherwise at
    // 0.
    if (const std::optional<int> typed = parseMmss(d.valueText)) start = *typed;
    else if (phrase && phrase->defaultValue) start = parseMmss(*phrase->defaultValue).value_or(0);
    const std::optional<int> picked = co_await showMmssPicker(this, start, QStringLiteral("Pick a duration"), 90);
    if (!self || !picked || index >= self->m_conditions.size()) co_return;
    DraftCondition& changed = self->m_conditions[index];
    const QString text = formatMmss(*picked);
    // Confirming the time already shown keeps the stored condition. When the phrase is not exact,
    // even the same time counts as a decision by the user and replaces it.
    if (changed.valueText != text || !changed.phraseExact) {
        changed.valueText = text;
        changed.stored.reset();
        changed.phraseExact = true;
    }
    self->rebuild();
}

QCoro::Task<void> ConditionalRuleDialog::openPhraseMenu(int index) {
    if (index < 0 || index >= m_conditions.size()) co_return;
    // The menu box is found by its object name, which conditionRow builds from the same prefix and
    // index. The two names must stay in step, or the menu no longer opens.
    auto* anchor = part(QStringLiteral("rule-phrase-menu-%1").arg(index));
    OverlayHost* host = OverlayHost::of(this);
    if (!anchor || !host) co_return;
    QPointer<ConditionalRuleDialog> self(this);
    // The menu's callback is made before its route exists, so both share this holder, which is
    // filled once the menu is shown.
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    auto* menu = new PhraseMenu(m_conditions[index].phrases(), m_conditions[index].phraseIndex, [route](int i) {
        if (*route) (*route)->close(i);
    });
    menu->setMinimumWidth(anchor->width());
    DialogOptions options;
    options.barrierColor = Qt::transparent;
    // Places the menu just below the box, in the coordinates of the host's window.
    options.position = anchor->mapTo(host->window(), QPoint(0, anchor->height() + px(this, 4)));
    *route = host->showDialog(menu, options);
    QPointer<OverlayRoute> shown = *route;
    const QVariant result = co_await qCoro(shown.data(), &OverlayRoute::finished);
    // Validity is the test, not the number: choosing the first phrase returns 0, which is a valid
    // answer, while closing the menu without a choice returns an invalid one.
    if (!self || !result.isValid()) co_return;
    self->choosePhrase(index, result.toInt());
}

// Each new error gets a new tick, even when its words are the same, so a repeated failed save
// shakes the message again. Clearing the error leaves the tick alone.
void ConditionalRuleDialog::setError(std::optional<QString> error) {
    m_error = std::move(error);
    if (m_error) {
        ++m_errorTick;
        m_shakeNext = true;
    }
}

void ConditionalRuleDialog::cancel() {
    if (m_done) m_done(std::nullopt);
}

void ConditionalRuleDialog::save() {
    // Checks and record use the trimmed text, while m_text keeps what the user typed.
    const QString text = m_text.trimmed();
    m_textError = validateCalloutMessage(text);
    if (m_textError) {
        // A message error is shown at its own field, so an older error at the end of the form is
        // removed. Later checks do not run until the message passes.
        m_error.reset();
        rebuild();
        return;
    }
    // Returns nothing, which lets the checks below report and leave in one statement. The first
    // failing check decides which error is shown.
    auto fail = [this](const QString& message) {
        setError(message);
        rebuild();
    };
    ConditionalTrigger trigger;
    for (const DraftCondition& d : m_conditions) {
        const std::variant<RuleCondition, QString> built = buildCondition(m_catalog, d);
        // Conditions are checked in row order, and m_done is not called unless all of them
        // convert.
        if (std::holds_alternative<QString>(built)) return fail(std::get<QString>(built));
        trigger.conditions << std::get<RuleCondition>(built);
    }
    const std::optional<int> rearm = parseMmss(m_rearm);
    // Both ends are allowed: 30 is 0:30 and 3600 is 60:00.
    if (!rearm || *rearm < 30 || *rearm > 3600) return fail(QStringLiteral("Repeat gap must be between 0:30 and 60:00."));
    const std::optional<int> notBefore = parseMmss(m_notBefore);
    if (!notBefore || *notBefore < 0 || *notBefore > 5400) return fail(QStringLiteral("\u201CDon't fire before\u201D must be m:ss."));
    const std::optional<int> hold = parseMmss(m_hold);
    if (!hold || *hold < 0 || *hold > 600) return fail(QStringLiteral("\u201CMust stay true for\u201D must be between 0:00 and 10:00."));
    // The count of an existing rule enters the constructor unclamped, so it is tested here too.
    // The message spells its limit out, so a change of kMaxTimesPerMatch has to be made in the
    // text as well.
    if (m_times < 1 || m_times > kMaxTimesPerMatch) return fail(QStringLiteral("Times per match must be between 1 and 20."));
    trigger.rearmSeconds = *rearm;
    trigger.maxFiresPerMatch = m_times;
    trigger.durationSeconds = *hold;
    trigger.fromSeconds = *notBefore;
    // The dialog offers no end time; a rule's own end of its window stays as stored.
    trigger.toSeconds = m_existing ? m_existing->trigger.toSeconds : std::nullopt;
    m_error.reset();
    // Both delivery flags are passed on even when the form shows no toggle for them, so an
    // existing rule keeps its settings where a capability is absent.
    if (m_done) m_done(ConditionalRuleRecord{m_chime, m_quietGate, m_roles, text, trigger});
}

// ---- form ---------------------------------------------------------------------------------------

void ConditionalRuleDialog::rebuild() {
    // Everything the form shows must come from members, because widget state such as focus or a
    // cursor position goes with the old form. Setters therefore store their value before they call
    // this.
    m_form = buildForm();
    m_scroll->setBody(m_form);
}

// The callbacks capture the row's index rather than its draft. A rebuild follows each change of
// the list, so the indexes in the visible rows match m_conditions.
QWidget* ConditionalRuleDialog::conditionRow(int index, QWidget* parent) {
    const DraftCondition& d = m_conditions[index];
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("rule-condition-row-%1").arg(index));
    auto* h = bare_layouts::hbox(row);
    watchUiScale(row, [h](const UiMetrics& m) { h->setSpacing(qRound(m.px(8))); });
    auto* lead = new KitText(index == 0 ? QStringLiteral("If") : QStringLiteral("and if"), textStyle(AppTheme::label12, QColor::fromRgba(SettingsColors::soft)),
                             oneLine(), row);
    lead->setObjectName(QStringLiteral("rule-condition-lead"));
    h->addWidget(lead, 0, Qt::AlignVCenter);
    const QString possessive = d.possessive();
    if (!possessive.isEmpty()) {
        auto* pos = new KitText(possessive, textStyle(AppTheme::body13), oneLine(), row);
        pos->setObjectName(QStringLiteral("rule-possessive-%1").arg(index));
        h->addWidget(pos, 0, Qt::AlignVCenter);
    }
    // A stored condition with an unknown subject still has a name to show, so it is not drawn dim
    // like an empty choice.
    auto* subject = new ChoiceBox(d.subjectText(), !d.hasSubject() && !d.stored, std::nullopt, true, [this, index] { pickSubject(index); });
    subject->setObjectName(QStringLiteral("rule-subject-box-%1").arg(index));
    subject->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    h->addWidget(subject, 1, Qt::AlignVCenter);
    const QList<RulePhrase> phrases = d.phrases();
    const std::optional<RulePhrase> phrase = d.selectedPhrase();
    if (d.keptUnknown()) {
        // Kept as stored: the comparison in words, until another subject is picked.
        auto* kept = new KitText(storedComparison(d), textStyle(AppTheme::body13), oneLine(), row);
        kept->setObjectName(QStringLiteral("rule-kept-comparison-%1").arg(index));
        h->addWidget(kept, 0, Qt::AlignVCenter);
    }
    if (!phrases.isEmpty() && phrase) {
        // A new or changed draft is described by its phrase. A stored one is only if the phrase
        // says exactly the same; otherwise its own words are shown and no value control appears
        // until a phrase is chosen.
        const bool exact = !d.stored || d.phraseExact;
        auto* menu = new ChoiceBox(exact ? phrase->label : storedComparison(d), false, std::nullopt, true, [this, index] { openPhraseMenu(index); });
        menu->setObjectName(QStringLiteral("rule-phrase-menu-%1").arg(index));
        menu->setToolTip(QStringLiteral("Change condition"));
        h->addWidget(menu, 0, Qt::AlignVCenter);
        if (!exact) {
            // The stored comparison has no phrase of its own; its words stand in the menu box.
        } else if (phrase->valueKind == kDuration) {
            const bool empty = d.valueText.isEmpty();
            // An empty value shows the phrase's default dimmed, as a suggestion, and the draft
            // itself stays empty.
            auto* value = new ChoiceBox(empty ? phrase->defaultValue.value_or(QStringLiteral("0:00")) : d.valueText, empty,
                                        QStringLiteral("access_time"), false, [this, index] { pickDuration(index); });
            value->setObjectName(QStringLiteral("rule-value-box-%1").arg(index));
            value->setToolTip(QStringLiteral("Pick a duration"));
            h->addWidget(value, 0, Qt::AlignVCenter);
        } else if (phrase->valueKind == kNumber) {
            auto* field = new QLineEdit(row);
            const QString subjectKey = d.kind == kItem ? (d.item ? d.item->key : QString()) : (d.fact ? d.fact->key : QString());
            // The first call fills the index; the second fills the kind and the subject key
            // together, so a percent sign in one cannot be taken for a marker of the other.
            field->setObjectName(QStringLiteral("rule-value-field-%1-%2-%3").arg(index).arg(d.kind, subjectKey));
            field->setAccessibleName(QStringLiteral("Value"));
            // Set before the signal is connected, so filling the field does not count as an edit.
            field->setText(d.valueText);
            field->setPlaceholderText(phrase->defaultValue.value_or(QStringLiteral("value")));
            // Only a hint to on-screen keyboards. Letters can still be typed and are refused by
            // wholeNumber on save.
            field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            field->setFrame(false);
            watchUiScale(field, [field](const UiMetrics& m) {
                field->setFont(tabularCaptionStyle(m.textScale()).font());
                field->setFixedWidth(qRound(m.px(72)));
                const QString css =
                    QStringLiteral("background:#0A111B; color:#C5DCFF; border:1px solid rgba(255,255,255,41); border-radius:2px; padding:%1px %2px;")
                        .arg(qRound(m.px(6)))
                        .arg(qRound(m.px(8)));
                // Setting a style sheet makes Qt restyle the widget even when the text is the
                // same, so equal text is skipped.
                if (field->styleSheet() != css) field->setStyleSheet(css);
            });
            // Typing keeps the text without rebuilding the form.
            connect(field, &QLineEdit::textChanged, this, [this, index](const QString& t) { setValueText(index, t); });
            h->addWidget(field, 0, Qt::AlignVCenter);
            if (phrase->unit) h->addWidget(new KitText(*phrase->unit, textStyle(AppTheme::body13), oneLine(), row), 0, Qt::AlignVCenter);
        }
    }
    // A single remaining row gets no remove button, in line with the minimum that removeCondition
    // keeps.
    if (m_conditions.size() > 1) {
        auto* remove = new StepperButton(QStringLiteral("close"), QStringLiteral("Remove condition"), true, [this, index] { removeCondition(index); }, row);
        remove->setObjectName(QStringLiteral("rule-remove-condition-%1").arg(index));
        h->addWidget(remove, 0, Qt::AlignVCenter);
    }
    return row;
}

QWidget* ConditionalRuleDialog::timingBlock(QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* col = bare_layouts::vbox(block);
    watchUiScale(block, [col](const UiMetrics& m) { col->setSpacing(qRound(m.px(12))); });

    // The header toggles the advanced fields; its summary says what they hold.
    auto* header = new ChoiceBox(QStringLiteral("Advanced timing"), false, QStringLiteral("arrow_drop_down"), false,
                                 [this] { setAdvancedOpen(!m_advancedOpen); });
    header->setIconTurned(!m_advancedOpen);
    header->setObjectName(QStringLiteral("rule-advanced-header"));
    header->setAccessibleDescription(m_advancedOpen ? QStringLiteral("open") : QStringLiteral("closed"));
    auto* headRow = new QWidget(block);
    auto* hr = bare_layouts::hbox(headRow);
    hr->setSpacing(px(this, 12));
    hr->addWidget(header, 0, Qt::AlignVCenter);
    auto* summaryText = new KitText(summary(), textStyle(AppTheme::caption11), oneLine(), headRow);
    summaryText->setObjectName(QStringLiteral("rule-advanced-summary"));
    // The summary's own width is ignored, so a long one is fitted into the space left over instead
    // of widening the dialog.
    summaryText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hr->addWidget(summaryText, 1, Qt::AlignVCenter);
    col->addWidget(headRow);
    // While closed, the fields do not exist. Their values remain in the members, where the summary
    // and save read them.
    if (!m_advancedOpen) return block;

    auto* first = new QWidget(block);
    auto* fr = bare_layouts::hbox(first);
    fr->setSpacing(px(this, 24));
    auto* stepper = new QWidget(first);
    auto* sc = bare_layouts::vbox(stepper);
    sc->setSpacing(px(this, 6));
    auto* sh = bare_layouts::hbox();
    sh->setSpacing(px(this, 6));
    sh->addWidget(new KitText(QStringLiteral("TIMES PER MATCH"), textStyle(AppTheme::eyebrow11), oneLine(), stepper));
    sh->addWidget(new InfoHint(kTimesHint, stepper));
    sh->addStretch(1);
    sc->addLayout(sh);
    auto* sr = bare_layouts::hbox();
    sr->setSpacing(px(this, 8));
    // The buttons are disabled at the ends of the range. The count is read when the button is
    // clicked, and setTimesPerMatch rebuilds the form with the new state.
    auto* minus = new StepperButton(QStringLiteral("remove"), QStringLiteral("One fewer"), m_times > 1, [this] { setTimesPerMatch(m_times - 1); }, stepper);
    minus->setObjectName(QStringLiteral("rule-times-minus"));
    auto* value = new KitText(QString::number(m_times), [](const UiMetrics& m) {
        return tabularTextStyle(600, m.textScale(), 16, 20).withColor(QColor::fromRgba(SettingsColors::bright));
    }, oneLine(), stepper);
    value->setObjectName(QStringLiteral("rule-times-value"));
    value->setMinimumWidth(px(this, 24));
    auto* plus = new StepperButton(QStringLiteral("add"), QStringLiteral("One more"), m_times < kMaxTimesPerMatch,
                                   [this] { setTimesPerMatch(m_times + 1); }, stepper);
    plus->setObjectName(QStringLiteral("rule-times-plus"));
    sr->addWidget(minus);
    sr->addWidget(value, 0, Qt::AlignVCenter);
    sr->addWidget(plus);
    sr->addStretch(1);
    sc->addLayout(sr);
    fr->addWidget(stepper, 1, Qt::AlignTop);

    // atZeroOnly: the note speaks of 0:00, so it shows only while the field holds 0:00.
    auto field = [this](QWidget* owner, const QString& label, int maxMinutes, const QString& info, std::optional<QString> footnote, bool enabled,
                        QString* text, const QString& name, bool atZeroOnly = false) {
        // The text argument points at a member of the dialog, which the connected callback keeps
        // writing to. It must therefore outlive the field; a pointer to a local would dangle.
        MmssPickerFieldConfig c;
        c.label = label;
        c.maxMinutes = maxMinutes;
        c.hint = info;
        c.footnote = footnote;
        c.enabled = enabled;
        auto* f = new MmssPickerField(c, owner);
        f->setObjectName(name);
        // Set before the signal is connected, so filling the field does not write back to the
        // member.
        f->setText(*text);
        KitText* note = nullptr;
        // The footnote label is found by its text. If no label carries that text, the pointer
        // stays null and the visibility is left alone.
        if (footnote && atZeroOnly)
            for (KitText* t : f->findChildren<KitText*>())
                if (t->text() == *footnote) note = t;
        const auto follow = [note](const QString& t) {
            // Text that does not parse gives an empty result, which differs from 0, so the note is
            // hidden for unfinished input as well as for other times.
            if (note) note->setVisible(parseMmss(t) == std::optional<int>(0));
        };
        // Sets the visibility for the initial text, since the signal reports only later changes.
        follow(*text);
        // The field keeps its own text; the form reads it afresh on the next rebuild and on save.
        connect(f->editor(), &QLineEdit::textChanged, this, [text, follow](const QString& t) {
            *text = t;
            follow(t);
        });
        return f;
    };
    const bool repeats = m_times > 1;
    // The maximum minutes given to the three fields match the limits in save: 60 is 3600 seconds,
    // 10 is 600 and 90 is 5400. They have to be changed together. At one fire per match the gap is
    // disabled but keeps its text for when the count goes up.
    fr->addWidget(field(first, QStringLiteral("Repeat gap"), 60, kRearmInfo,
                        repeats ? std::nullopt : std::optional<QString>(QStringLiteral("Not needed, it fires once")), repeats, &m_rearm,
                        QStringLiteral("rule-rearm-field")),
                  1, Qt::AlignTop);
    col->addWidget(first);

    bool clockLimits = false;
    for (const DraftCondition& d : m_conditions) {
        const std::optional<RulePhrase> p = d.selectedPhrase();
        // Only a lower limit on the game clock counts, since it already keeps the rule quiet until
        // then. An upper limit such as "lt" does not hold back an early prompt.
        if (d.kind != kItem && d.fact && d.fact->key == QStringLiteral("map.clock_time") && p && (p->op == QStringLiteral("gte") || p->op == QStringLiteral("gt")))
            clockLimits = true;
    }
    auto* second = new QWidget(block);
    auto* sr2 = bare_layouts::hbox(second);
    sr2->setSpacing(px(this, 24));
    sr2->addWidget(field(second, QStringLiteral("Must stay true for"), 10, kHoldInfo, QStringLiteral("At 0:00, right away"), true, &m_hold,
                         QStringLiteral("rule-hold-field"), true),
                   1, Qt::AlignTop);
    // The note about a clock condition is true at any time, so it stays visible. The one about
    // match start is tied to 0:00, hence the negated flag.
    auto* notBefore = field(second, QStringLiteral("Don't fire before"), 90, kNotBeforeInfo,
                            clockLimits ? QStringLiteral("Optional, a clock condition already limits this") : QStringLiteral("At 0:00, from match start"),
                            true, &m_notBefore, QStringLiteral("rule-not-before-field"), !clockLimits);
    sr2->addWidget(notBefore, 1, Qt::AlignTop);
    col->addWidget(second);
    return block;
}

QWidget* ConditionalRuleDialog::buildForm() {
    // Made without a parent, because rebuild hands it to the scroll area.
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("rule-form"));
    auto* col = bare_layouts::vbox(form);
    watchUiScale(form, [col](const UiMetrics& m) {
        col->setSpacing(qRound(m.px(14)));
        col->setContentsMargins(0, 0, qRound(m.px(8)), 0);
    });

    // WHEN
    auto* when = new QWidget(form);
    auto* wc = bare_layouts::vbox(when);
    wc->setSpacing(px(this, 8));
    for (int i = 0; i < m_conditions.size(); ++i) wc->addWidget(conditionRow(i, when));
    bool instant = false, respawn = false;
    for (const DraftCondition& d : m_conditions) {
        // The notes below depend on facts alone; items and rows without a subject add nothing.
        if (d.kind == kItem || !d.fact) continue;
        // One such condition is enough, and the note is shown once however many rows call for it.
        instant = instant || d.fact->instant;
        respawn = respawn || d.fact->key == QStringLiteral("hero.respawn_seconds");
    }
    if (instant) wc->addWidget(note(kInstantNote, QStringLiteral("rule-instant-note"), when));
    if (respawn) wc->addWidget(note(kRespawnNote, QStringLiteral("rule-respawn-note"), when));
    // The button disappears at the limit, and addCondition checks the same limit for other
    // callers.
    if (m_conditions.size() < kMaxConditions) {
        auto* andIf = CustomButton::outlined([this] { addCondition(); }, QStringLiteral("And if\u2026"), false, ButtonSize::small);
        andIf->setObjectName(QStringLiteral("rule-and-if"));
        wc->addWidget(andIf, 0, Qt::AlignLeft);
    }
    col->addWidget(section(QStringLiteral("WHEN"), when, form));

    // COACH SAYS
    auto* says = new QWidget(form);
    auto* sc = bare_layouts::vbox(says);
    SettingsFieldConfig fc;
    fc.label = QStringLiteral("MESSAGE");
    fc.hint = QStringLiteral("use your manta, it's been sitting idle");
    fc.maxLength = 120;
    fc.error = m_textError;
    auto* message = new SettingsField(fc, says);
    message->setObjectName(QStringLiteral("rule-message-field"));
    // Filled before the connection below, so this does not run the change handler.
    message->setText(m_text);
    sc->addWidget(message);
    sc->addSpacing(px(this, 6));
    auto* preview = new CalloutPreviewButton(m_text, 18, false, says);
    preview->setObjectName(QStringLiteral("rule-preview"));
    // Typing updates the member and the preview directly. A rebuild here would replace the field
    // under the cursor.
    connect(message, &SettingsField::textChanged, this, [this, preview](const QString& t) {
        m_text = t;
        preview->setText(t);
    });
    sc->addWidget(preview, 0, Qt::AlignRight);
    col->addWidget(section(QStringLiteral("COACH SAYS"), says, form));

    // APPLIES TO
    auto* roles = new CalloutRoleSelector(m_roles, [this](const QStringList& r) { setRoles(r); }, form);
    roles->setObjectName(QStringLiteral("rule-role-selector"));
    col->addWidget(section(QStringLiteral("APPLIES TO"), roles, form));

    // DELIVERY
    const bool chime = m_capabilities.contains(QStringLiteral("chime"));
    const bool quiet = m_capabilities.contains(QStringLiteral("quiet_gate"));
    // Without either capability the whole section is left out, heading included.
    if (chime || quiet) {
        auto* delivery = new QWidget(form);
        delivery->setObjectName(QStringLiteral("rule-delivery"));
        auto* dc = bare_layouts::vbox(delivery);
        dc->setSpacing(px(this, 12));
        if (chime) {
            auto* t = new CalloutDeliveryToggle(QStringLiteral("Play a chime first"), QStringLiteral("The rune ping plays just before the voice."), m_chime,
                                                [this](bool on) { setChime(on); }, delivery);
            t->setObjectName(QStringLiteral("rule-chime-toggle"));
            dc->addWidget(t);
        }
        if (quiet) {
            auto* t = new CalloutDeliveryToggle(QStringLiteral("Wait for a calm moment"),
                                                QStringLiteral("Holds briefly while you take damage, so it never interrupts a fight."), m_quietGate,
                                                [this](bool on) { setQuietGate(on); }, delivery);
            t->setObjectName(QStringLiteral("rule-quiet-gate-toggle"));
            dc->addWidget(t);
        }
        col->addWidget(section(QStringLiteral("DELIVERY"), delivery, form));
    }

    // TIMING
    col->addWidget(section(QStringLiteral("TIMING"), timingBlock(form), form));
    col->addWidget(note(kClosingNote, QStringLiteral("rule-closing-note"), form));

    if (m_error) {
        auto* text = new KitText(*m_error, textStyle(AppTheme::caption11, QColor::fromRgba(SettingsColors::error)));
        text->setObjectName(QStringLiteral("rule-error"));
        // A new error is built with the previous tick, and the timer below then moves it to the
        // current one; that change starts the shake. With a tick of 3 it is built with 2 and set
        // to 3. A later rebuild starts at 3 and stays still.
        auto* shake = new Shake(text, m_shakeNext ? m_errorTick - 1 : m_errorTick, 8, 320, form);
        shake->setObjectName(QStringLiteral("rule-error-shake"));
        col->addWidget(shake);
        if (m_shakeNext) {
            // Another rebuild may replace the form before the timer runs. The shake widget is the
            // timer's context, so its deletion cancels the call, and the scroll area is watched
            // separately.
            QPointer<Shake> s(shake);
            QPointer<callout_tabs::DialogScroll> scroll(m_scroll);
            // Copied, so that the callback uses the tick of this error even if another one
            // follows.
            const int tick = m_errorTick;
            // Once laid out: brought into view (it closes a long form) and shaken.
            QTimer::singleShot(0, shake, [s, scroll, tick] {
                if (!s) return;
                if (scroll) scroll->ensureWidgetVisible(s, 0, 24);
                s->setTrigger(tick);
            });
        }
        // The shake is used up by this build, so toggling something else redraws the error without
        // motion.
        m_shakeNext = false;
    }
    return form;
}

QCoro::Task<std::optional<ConditionalRuleRecord>> showConditionalRuleDialog(QWidget* context, FactCatalog catalog,
                                                                            std::optional<ConditionalPrompt> existing, QSet<QString> capabilities) {
    // The dialog's callback is created before the dialog is shown, so the route reaches it through
    // this shared holder.
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    // The record travels through this shared value, while the route's result only tells whether
    // there is one. Sharing keeps it alive for the callback and for the code after the wait.
    auto answer = std::make_shared<std::optional<ConditionalRuleRecord>>();
    auto* dialog = new ConditionalRuleDialog(std::move(catalog), std::move(existing), std::move(capabilities),
                                             [route, answer](std::optional<ConditionalRuleRecord> record) {
                                                 *answer = std::move(record);
                                                 // The answer is stored before the route closes,
                                                 // because closing lets the waiting coroutine go on
                                                 // and read it. Cancel closes with an invalid result.
                                                 if (*route) (*route)->close(answer->has_value() ? QVariant(true) : QVariant());
                                             });
    const QVariant result = co_await runDialog(context, dialog, route);
    // An invalid result means that no rule was saved, so the caller gets an empty value and can
    // leave its data unchanged.
    if (!result.isValid()) co_return std::nullopt;
    co_return *answer;
}
