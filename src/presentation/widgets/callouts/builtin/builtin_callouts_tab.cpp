/*
 * Shows the catalogue of built-in call-outs for one role and one kind at a time, and turns edits
 * into overrides staged with the provider. The shown state comes from the provider, and the tab
 * keeps only the chosen role and kind and a record of what was last drawn. A tap stages an
 * override under a key. When the provider signals a change, the tab swaps just the rows that
 * differ, or rebuilds the body if more than overrides changed. Staged edits are written by save(),
 * which first asks about clashes. Dialog flows are coroutines, so they check after each wait that
 * the tab still exists.
 */
#include "presentation/widgets/callouts/builtin/builtin_callouts_tab.h"

#include "core/utils/mmss.h"
#include "data/models/callouts/callout_clashes.h"
#include "data/models/callouts/callout_text.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_dialogs.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_rows.h"
#include "presentation/widgets/callouts/callout_overlap_dialog.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/motion/select_sweep.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QSet>
#include <algorithm>

namespace {
// Role value of rules shared by the whole team of roles. It is not among roleLabels(), so it has
// no chip, and its rules are listed below those of whichever role is chosen.
const QString kAllRoles = QStringLiteral("All Roles");
const QString kTime = QStringLiteral("time");
const QString kCondition = QStringLiteral("condition");
const QString kEvent = QStringLiteral("event");

// Gives `owner` a vertical layout without margins. The spacing is set through watchUiScale(), so
// it is recomputed in whole pixels from the unscaled value when the scale changes.
QVBoxLayout* column(QWidget* owner, double spacing) {
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    watchUiScale(owner, [l, spacing](const UiMetrics& m) { l->setSpacing(qRound(m.px(spacing))); });
    return l;
}

// Texts of one segment of the kind bar, plus the helper line and the empty card title that go with
// it.
struct KindInfo {
    QString id, label, icon, helper, emptyTitle;
};

// The order here is the order of the segments, and the bar reports taps by index into this list.
// The ids must stay equal to those of kindIds() and kindOf(), since they are matched as strings.
const QList<KindInfo>& kinds() {
    static const QList<KindInfo> k{
        {QStringLiteral("timed"), QStringLiteral("Timed"), QStringLiteral("access_time"), QStringLiteral("Fixed clock moments. Re-time or mute them."),
         QStringLiteral("No timed callouts for this role")},
        {QStringLiteral("smart"), QStringLiteral("Smart"), QStringLiteral("rule_outlined"),
         QStringLiteral("React to the game state. Tune when they trigger."), QStringLiteral("No smart callouts for this role yet")},
        {QStringLiteral("events"), QStringLiteral("On events"), QStringLiteral("volume_up_outlined"),
         QStringLiteral("Fire when something happens. Mute the ones you don't want."), QStringLiteral("No event callouts for this role")},
    };
    return k;
}

// An unknown id falls back to index 0, the timed kind, so the result can be used to index kinds()
// without a check.
int kindIndex(const QString& id) {
    for (int i = 0; i < kinds().size(); ++i)
        if (kinds()[i].id == id) return i;
    return 0;
}
} // namespace

// These labels are compared directly with the role of a catalogue rule, so a label spelled
// differently from the rules would leave its role without rows.
const QStringList& BuiltinCalloutsTab::roleLabels() {
    static const QStringList labels{QStringLiteral("Carry"), QStringLiteral("Mid"), QStringLiteral("Offlane"), QStringLiteral("Soft Support"),
                                    QStringLiteral("Hard Support")};
    return labels;
}

// The ids selectKind() accepts, in the same order as kinds().
const QStringList& BuiltinCalloutsTab::kindIds() {
    static const QStringList ids{QStringLiteral("timed"), QStringLiteral("smart"), QStringLiteral("events")};
    return ids;
}

// Sorts a rule into a kind by its trigger type. Hidden events and unknown trigger types give
// nullopt, which equals no kind id, so such rules are neither counted in the kind bar nor given a
// row.
std::optional<QString> BuiltinCalloutsTab::kindOf(const CatalogRule& rule) {
    const QString& type = rule.trigger.type;
    if (type == kTime) return QStringLiteral("timed");
    if (type == kCondition) return QStringLiteral("smart");
    if (type == kEvent && !BuiltinRowText::isHiddenEvent(rule.id)) return QStringLiteral("events");
    return std::nullopt;
}

// Latest allowed time in seconds: 1:30 for a rule on the countdown, 90:00 for one on the match
// clock. Both the stepper and the picker clamp to it.
int BuiltinCalloutsTab::timeLimit(const CatalogRule& rule) { return rule.trigger.countdown ? 90 : 5400; }

// The column holds the result line and a stretch for good, and rebuild() puts the body in front of
// them at index 0. rebuild() comes last because it needs both the column and the result line.
BuiltinCalloutsTab::BuiltinCalloutsTab(CoachCalloutsProvider* provider, QWidget* parent)
    : QWidget(parent), m_provider(provider), m_result(new ResultLineController(this)) {
    setObjectName(QStringLiteral("builtin-callouts-tab"));
    m_column = column(this, 16);
    m_resultLine = new ResultLine(m_result, this);
    m_column->addWidget(m_resultLine);
    m_column->addStretch(1);
    if (m_provider) connect(m_provider, &CoachCalloutsProvider::changed, this, &BuiltinCalloutsTab::onProviderChanged);
    rebuild();
}

// The relays and the result line controller are children: they go with the tab.
BuiltinCalloutsTab::~BuiltinCalloutsTab() { m_result->dispose(); }

// Created on first use and owned by the tab, not by the body, so the relay outlasts the chips,
// which are made anew on each rebuild.
SweepRelay* BuiltinCalloutsTab::roleRelay() {
    if (!m_roleRelay) m_roleRelay = new SweepRelay(this);
    return m_roleRelay;
}

SweepRelay* BuiltinCalloutsTab::kindRelay() {
    if (!m_kindRelay) m_kindRelay = new SweepRelay(this);
    return m_kindRelay;
}

// Looks at the pointers directly, because asking through roleRelay() or kindRelay() would create
// them.
bool BuiltinCalloutsTab::relaysCreated() const { return m_roleRelay || m_kindRelay; }

// An unknown label or the current one is ignored, so tapping the selected chip causes no rebuild.
// The role also feeds scopedKey(), so from here on role-scoped rows read and write under the new
// role.
void BuiltinCalloutsTab::selectRole(const QString& label) {
    if (!roleLabels().contains(label) || label == m_role) return;
    m_role = label;
    rebuild();
}

void BuiltinCalloutsTab::selectKind(const QString& kind) {
    if (!kindIds().contains(kind) || kind == m_kind) return;
    m_kind = kind;
    rebuild();
}

// Searches the current body at any depth. Rows that have been swapped out are not found, because
// replaceInLayout() takes away their parent at once although they are deleted later.
QList<BuiltinRowBase*> BuiltinCalloutsTab::rows() const {
    return m_body ? m_body->findChildren<BuiltinRowBase*>() : QList<BuiltinRowBase*>();
}

BuiltinRowBase* BuiltinCalloutsTab::rowFor(const QString& ruleId) const {
    for (BuiltinRowBase* row : rows())
        if (row->rule().id == ruleId) return row;
    return nullptr;
}

// ---- building -----------------------------------------------------------------------------------

void BuiltinCalloutsTab::rebuild() {
    // Counts full rebuilds only; a change handled by refreshChangedRows() does not raise it.
    ++m_rebuilds;
    // The old body may hold the control whose tap led here: it goes once that event is done.
    if (m_body) {
        m_body->hide();
        m_column->removeWidget(m_body);
        m_body->deleteLater();
    }
    // Replaces the pointer straight away, so rows() sees the new body even while the old one still
    // waits for deletion.
    m_body = buildBody();
    m_column->insertWidget(0, m_body);
    const bool listed = m_provider && m_provider->state();
    m_resultLine->setVisible(listed);
    // Basis and row inputs are recorded after the body is built, so the next change is compared
    // with what is really on screen.
    m_basis = currentBasis();
    recordShownRows();
}

// Compares the rule lists by size and data address, not by content. This works because the basis
// holds an implicitly shared copy: while that copy lives, its buffer cannot be reused, and a write
// to the provider's list would detach it to a new address. A new list with equal content counts as
// different, which costs only a rebuild.
bool BuiltinCalloutsTab::BodyBasis::sameAs(const BodyBasis& o) const {
    return listed == o.listed && saving == o.saving && rewordCapable == o.rewordCapable && roleScopedCapable == o.roleScopedCapable &&
           rules.size() == o.rules.size() && rules.constData() == o.rules.constData();
}

// Collects everything the body depends on apart from the overrides and the pending marks, which
// are compared row by row. Without a state the default basis is returned, and refreshChangedRows()
// then leaves the work to rebuild().
BuiltinCalloutsTab::BodyBasis BuiltinCalloutsTab::currentBasis() const {
    BodyBasis b;
    const CalloutRulesState* state = m_provider && m_provider->state() ? &*m_provider->state() : nullptr;
    if (!state) return b;
    b.listed = true;
    b.saving = m_provider->isSaving();
    b.rewordCapable = state->hasCapability(QStringLiteral("builtin_text"));
    b.roleScopedCapable = state->hasCapability(QStringLiteral("role_scoped"));
    b.rules = state->rules;
    return b;
}

// Must give the same override and pending mark as rowWidget() puts into the row, or a changed row
// would be taken for an unchanged one. A role-scoped row is pending when either of its two keys
// is. Callers make sure that the provider has a state.
BuiltinCalloutsTab::RowInputs BuiltinCalloutsTab::inputsOf(const CatalogRule& rule) const {
    if (isRoleScoped(rule)) return {scopedOverride(rule).override, m_provider->hasPending(scopedKey(rule)) || m_provider->hasPending(rule.id)};
    return {effective(rule.id), m_provider->hasPending(rule.id)};
}

// Stores what each visible row was built from, keyed by rule id, for the comparison in
// refreshChangedRows().
void BuiltinCalloutsTab::recordShownRows() {
    m_shown.clear();
    if (!m_provider || !m_provider->state()) return;
    for (BuiltinRowBase* row : rows()) m_shown.insert(row->rule().id, inputsOf(row->rule()));
}

// Tries the small update first, which leaves the role chips and the kind bar untouched, and
// rebuilds only when that is refused.
void BuiltinCalloutsTab::onProviderChanged() {
    if (!refreshChangedRows()) rebuild();
}

// Puts `fresh` where `old` is in its parent's layout; the old widget goes once the event that led
// here is done (it may hold the control that was pressed).
static bool replaceInLayout(QWidget* old, QWidget* fresh) {
    // The row's direct parent is some container inside the body, so the layout is taken from there
    // and not from the body.
    QLayout* layout = old && old->parentWidget() ? old->parentWidget()->layout() : nullptr;
    if (!layout || !layout->replaceWidget(old, fresh, Qt::FindDirectChildrenOnly)) return false;
    old->hide();
    // Detached right now, because deleteLater() leaves the widget alive for a while and a search
    // of the body would still find it.
    old->setParent(nullptr);
    old->deleteLater();
    return true;
}

// Returns false when the change needs a full rebuild: nothing was listed before, or the rules, a
// capability or the saving state differ. Giving up halfway does no harm, since rebuild() discards
// the body along with the rows already swapped.
bool BuiltinCalloutsTab::refreshChangedRows() {
    if (!m_body || !m_basis.listed || !m_basis.sameAs(currentBasis())) return false;
    auto* bodyLayout = qobject_cast<QVBoxLayout*>(m_body->layout());
    QWidget* summary = m_body->findChild<SummaryStrip*>(QString(), Qt::FindDirectChildrenOnly);
    if (!bodyLayout || !summary) return false;
    for (BuiltinRowBase* row : rows()) {
        // Copied, because the row that owns it is given up further down.
        const CatalogRule rule = row->rule();
        const RowInputs now = inputsOf(rule);
        if (m_shown.value(rule.id) == now) continue;
        QWidget* fresh = rowWidget(rule);
        if (!replaceInLayout(row, fresh)) {
            // The new row was built without a parent and no layout took it, so it has to be
            // deleted here.
            delete fresh;
            return false;
        }
        m_shown.insert(rule.id, now);
    }
    // Replaced on every refresh, because one staged or discarded override can change the
    // customised count.
    replaceInLayout(summary, buildSummary(m_body));
    // Looked up before the new bar is built. Both are direct children of the body, so a later
    // search could return the new bar as if it were the old one.
    QWidget* saveBar = m_body->findChild<SaveBar*>(QString(), Qt::FindDirectChildrenOnly);
    QWidget* freshBar = buildSaveBar(m_body);
    if (saveBar && freshBar) {
        replaceInLayout(saveBar, freshBar);
    } else if (saveBar) {
        bodyLayout->removeWidget(saveBar);
        saveBar->hide();
        saveBar->setParent(nullptr);
        saveBar->deleteLater();
    } else if (freshBar) {
        // Appended at the end, the same place buildBody() gives it.
        bodyLayout->addWidget(freshBar);
    }
    return true;
}

// An override counts once per rule id, while timed rules count per list entry. A timed id listed
// for two roles with one override therefore adds 2 to the timed count and 1 to the customised
// count. Events are left out of the customised count even when muted or reworded. Needs a provider
// with a state.
QWidget* BuiltinCalloutsTab::buildSummary(QWidget* body) const {
    // Every timed built-in, the timed and smart ones changed by the player, the prompts.
    const CalloutRulesState& state = *m_provider->state();
    int timed = 0, customised = 0;
    QSet<QString> counted;
    for (const CatalogRule& rule : state.rules) {
        if (rule.trigger.type == kTime) ++timed;
        if ((rule.trigger.type == kTime || rule.trigger.type == kCondition) && !counted.contains(rule.id)) {
            const std::optional<BuiltinOverride> o = effective(rule.id);
            if (o && !o->isEmpty()) {
                ++customised;
                counted << rule.id;
            }
        }
    }
    return new SummaryStrip(timed, customised, int(state.customPrompts.size()), body);
}

// Returns null when nothing is pending, and the callers take that as "no bar".
QWidget* BuiltinCalloutsTab::buildSaveBar(QWidget* body) {
    const CoachCalloutsProvider* p = m_provider;
    if (!p->hasAnyPending()) return nullptr;
    QPointer<CoachCalloutsProvider> provider = m_provider;
    // The task returned by save() is dropped on purpose: a QCoro coroutine starts at once and runs
    // on without its task object.
    return new SaveBar(p->pendingCount(), p->isSaving(), [provider] {
        if (provider) provider->discardPending();
    }, [this] { save(); }, body);
}

// Without a state the body holds only the loader, the failure card with its retry, or nothing, and
// none of the builders that read the state is called. With a state it is filled from top to
// bottom: summary, roles, kinds, rules, note and save bar.
QWidget* BuiltinCalloutsTab::buildBody() {
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("builtin-callouts-body"));
    auto* col = column(body, 16);
    const CoachCalloutsProvider* p = m_provider;
    if (!p || !p->state()) {
        if (p && p->isLoading()) {
            col->addSpacing(48);
            col->addWidget(new MarkLoader(QStringLiteral("Loading your callouts"), 40, body), 0, Qt::AlignHCenter);
        } else if (p && p->error()) {
            QPointer<CoachCalloutsProvider> provider = m_provider;
            auto* failed = new EmptyState(QStringLiteral("Callouts did not load"), *p->error(), QStringLiteral("Retry"), [provider] {
                if (provider) provider->loadRules(true);
            }, body);
            failed->setObjectName(QStringLiteral("callouts-load-failed"));
            col->addSpacing(32);
            col->addWidget(failed);
        }
        return body;
    }
    const CalloutRulesState& state = *p->state();

    col->addWidget(buildSummary(body));

    // Role chips.
    auto* roles = new QWidget(body);
    roles->setObjectName(QStringLiteral("callouts-roles"));
    auto* roleRow = new QHBoxLayout(roles);
    roleRow->setContentsMargins(0, 0, 0, 0);
    watchUiScale(roles, [roleRow](const UiMetrics& m) { roleRow->setSpacing(qRound(m.px(8))); });
    const int roleIndex = int(roleLabels().indexOf(m_role));
    SweepRelay* rr = roleRelay();
    // The relay learns the new selection before the chips ask it for their sweep direction in the
    // loop below.
    rr->select(roleIndex, this);
    for (int i = 0; i < roleLabels().size(); ++i) {
        const QString label = roleLabels()[i];
        SettingsChipConfig cfg;
        cfg.label = label;
        cfg.selected = i == roleIndex;
        // The tap rebuilds the body that holds this very chip, which is why rebuild() deletes the
        // old body later and not at once.
        cfg.onTap = [this, label] { selectRole(label); };
        cfg.glow = true;
        cfg.sweepFrom = rr->directionFor(cfg.selected);
        cfg.slot = SweepSlot{rr, i};
        auto* chip = new SettingsChip(cfg, roles);
        chip->setObjectName(QStringLiteral("callouts-role-") + label);
        roleRow->addWidget(chip);
    }
    roleRow->addStretch(1);
    col->addWidget(roles);

    // Kind bar with the counts of the selected role.
    QList<CalloutSegment> segments;
    for (const KindInfo& k : kinds()) {
        int count = 0;
        // Uses the same filter as buildRules(), so the number on a segment equals the number of
        // rows it opens.
        for (const CatalogRule& rule : state.rules)
            if ((rule.role == m_role || rule.role == kAllRoles) && kindOf(rule) == k.id) ++count;
        segments.append({QStringLiteral("callouts-kind-") + k.id, k.label + QStringLiteral(" \u00B7 ") + QString::number(count), k.icon});
    }
    auto* kindBlock = new QWidget(body);
    auto* kindCol = column(kindBlock, 8);
    kindCol->addWidget(new CalloutSegmentBar(segments, kindIndex(m_kind), kindRelay(), [this](int i) {
        // value() yields a default entry for an index out of range, and selectKind() refuses its
        // id.
        selectKind(kinds().value(i).id);
    }, kindBlock));
    auto* helper = new KitText(kinds()[kindIndex(m_kind)].helper, KitText::scaled(&AppTheme::caption11), {}, kindBlock);
    helper->setObjectName(QStringLiteral("callouts-kind-helper"));
    kindCol->addWidget(helper);
    col->addWidget(kindBlock);

    col->addWidget(buildRules());

    if (m_kind == QStringLiteral("events")) {
        auto* note = new KitText(QStringLiteral("These follow the match, not the clock. There is no time to adjust, but you can mute them or "
                                                "reword what the coach says."),
                                 KitText::scaled(&AppTheme::caption11), {}, body);
        note->setObjectName(QStringLiteral("callouts-events-note"));
        col->addWidget(note);
    }

    if (QWidget* bar = buildSaveBar(body)) col->addWidget(bar);
    return body;
}

// Splits the matching rules into those of the chosen role and those for all roles, each in
// catalogue order. The holder starts without a parent and gets one when buildBody() adds it to its
// column.
QWidget* BuiltinCalloutsTab::buildRules() {
    const CalloutRulesState& state = *m_provider->state();
    QList<QWidget*> own, shared;
    for (const CatalogRule& rule : state.rules) {
        if (kindOf(rule) != m_kind) continue;
        if (rule.role == m_role) own << rowWidget(rule);
        else if (rule.role == kAllRoles) shared << rowWidget(rule);
    }
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("callouts-rule-groups"));
    auto* col = column(holder, 16);
    if (!own.isEmpty()) {
        auto* group = new SettingsGroup(std::nullopt, own, holder);
        group->setObjectName(QStringLiteral("callouts-role-group"));
        col->addWidget(group);
    }
    if (!shared.isEmpty()) {
        auto* group = new SettingsGroup(QStringLiteral("PLAYS FOR EVERY ROLE, CHANGES APPLY TO ALL ROLES"), shared, holder);
        group->setObjectName(QStringLiteral("callouts-all-roles-group"));
        col->addWidget(group);
    }
    if (own.isEmpty() && shared.isEmpty())
        col->addWidget(new CalloutEmptyState(kinds()[kindIndex(m_kind)].emptyTitle, QStringLiteral("Pick another role or kind above."), holder));
    return holder;
}

// Rewording needs both the capability in the state and a rule that permits it. Otherwise onEdit
// stays empty, which tells the row to offer no edit.
bool BuiltinCalloutsTab::rewordOffered(const CatalogRule& rule) const {
    return m_provider && m_provider->state() && m_provider->state()->hasCapability(QStringLiteral("builtin_text")) && rule.textEditable;
}

// Picks the row type and wires its actions. The lambdas hold their own copy of the rule, so they
// stay valid if the provider replaces its list. Role-scoped events are handled first, because they
// have two possible keys and must ask which one a change is meant for.
QWidget* BuiltinCalloutsTab::rowWidget(const CatalogRule& rule) {
    BuiltinRowInput in;
    in.rule = rule;
    in.saving = m_provider->isSaving();
    const bool reword = rewordOffered(rule);
    if (isRoleScoped(rule)) {
        const ScopedOverride so = scopedOverride(rule);
        in.override = so.override;
        in.pending = m_provider->hasPending(scopedKey(rule)) || m_provider->hasPending(rule.id);
        in.onToggle = [this, rule](bool on) { scopedToggle(rule, on); };
        in.onReset = [this, rule] { resetScoped(rule); };
        if (reword) in.onEdit = [this, rule] { scopedReword(rule); };
        // The tag appears only when the role's own override is in force, so a row showing the
        // shared override carries none.
        return new EventRuleRow(in, so.scoped ? std::optional<QString>(m_role + QStringLiteral(" only")) : std::nullopt);
    }
    in.override = effective(rule.id);
    in.pending = m_provider->hasPending(rule.id);
    in.onToggle = [this, rule](bool on) { setEnabled(rule, on); };
    in.onReset = [this, rule] { reset(rule); };
    if (reword) in.onEdit = [this, rule] { rewordFlow(rule); };
    if (rule.trigger.type == kEvent) return new EventRuleRow(in, std::nullopt);
    if (rule.trigger.type == kCondition)
        return new ConditionBuiltinRow(in, [this, rule] { editThreshold(rule); }, [this, rule] { editHold(rule); });
    // Only timed rules are left at this point, since buildRules() passes no rule without a kind.
    return new BuiltinRuleRow(in, [this, rule](int delta) { nudge(rule, delta); }, [this, rule] { pickTime(rule); });
}

// ---- edits --------------------------------------------------------------------------------------

std::optional<BuiltinOverride> BuiltinCalloutsTab::effective(const QString& key) const {
    return m_provider ? m_provider->effectiveOverride(key) : std::nullopt;
}

// Gives the setters a starting point even when nothing is overridden. stageOverride() takes a
// whole override, so each setter changes one field of this copy and hands back the others as they
// were. An unset field means the catalogue default.
BuiltinOverride BuiltinCalloutsTab::current(const QString& key) const { return effective(key).value_or(BuiltinOverride()); }

// An empty override stands for "back to the defaults" in every field.
void BuiltinCalloutsTab::reset(const CatalogRule& rule) {
    if (m_provider) m_provider->stageOverride(rule.id, BuiltinOverride());
}

void BuiltinCalloutsTab::setEnabled(const CatalogRule& rule, bool on) {
    if (!m_provider) return;
    BuiltinOverride o = current(rule.id);
    // Switching on clears the field instead of storing true, so a mute that is undone leaves
    // nothing behind in it.
    o.enabled = on ? std::nullopt : std::optional<bool>(false);
    m_provider->stageOverride(rule.id, o);
}

void BuiltinCalloutsTab::retime(const CatalogRule& rule, int seconds) {
    if (!m_provider) return;
    BuiltinOverride o = current(rule.id);
    // A time equal to the default is stored as no time. With a default of 420, choosing 420 clears
    // the field and 435 is kept.
    o.atTimeSeconds = rule.trigger.atTimeSeconds == seconds ? std::nullopt : std::optional<int>(seconds);
    m_provider->stageOverride(rule.id, o);
}

// Starts from the overridden time, else the default, else 0. With a limit of 90, a step of +15
// from 80 gives 90, and another gives 90 again, so nothing is staged.
void BuiltinCalloutsTab::nudge(const CatalogRule& rule, int delta) {
    const int base = current(rule.id).atTimeSeconds.value_or(rule.trigger.atTimeSeconds.value_or(0));
    const int t = std::clamp(base + delta, 0, timeLimit(rule));
    if (t != base) retime(rule, t);
}

void BuiltinCalloutsTab::setHold(const CatalogRule& rule, int seconds) {
    if (!m_provider) return;
    BuiltinOverride o = current(rule.id);
    // A missing default hold counts as 0 here, so choosing 0 for such a rule clears the field.
    o.durationSeconds = seconds == rule.trigger.durationSeconds.value_or(0) ? std::nullopt : std::optional<int>(seconds);
    m_provider->stageOverride(rule.id, o);
}

void BuiltinCalloutsTab::setThreshold(const CatalogRule& rule, int value) {
    if (!m_provider) return;
    BuiltinOverride o = current(rule.id);
    // Choosing the default threshold clears the field, but a rule without a default keeps whatever
    // value is chosen, 0 included.
    o.value = rule.trigger.value == value ? std::nullopt : std::optional<int>(value);
    m_provider->stageOverride(rule.id, o);
}

void BuiltinCalloutsTab::reword(const CatalogRule& rule, const QString& text) {
    if (!m_provider) return;
    BuiltinOverride o = current(rule.id);
    // Only an exact match with the catalogue text clears the reword.
    o.text = text == rule.text ? std::nullopt : std::optional<QString>(text);
    m_provider->stageOverride(rule.id, o);
}

// True for events shared by all roles when the state supports scoping. Every other rule has its
// plain id as its only key.
bool BuiltinCalloutsTab::isRoleScoped(const CatalogRule& rule) const {
    return rule.trigger.type == kEvent && rule.role == kAllRoles && m_provider && m_provider->state() &&
           m_provider->state()->hasCapability(QStringLiteral("role_scoped"));
}

// The key depends on the role selected at the moment of the call, so flows that wait for a dialog
// compute it beforehand.
QString BuiltinCalloutsTab::scopedKey(const CatalogRule& rule) const {
    return catalogRoleKey(m_role) + QLatin1Char(':') + rule.id;
}

// The role's own override wins as a whole and is not merged with the shared one: a role that is
// only muted does not take over the shared reword. An empty one counts as absent, so the shared
// override applies again.
BuiltinCalloutsTab::ScopedOverride BuiltinCalloutsTab::scopedOverride(const CatalogRule& rule) const {
    const std::optional<BuiltinOverride> own = effective(scopedKey(rule));
    if (own && !own->isEmpty()) return {own, true};
    return {effective(rule.id), false};
}

void BuiltinCalloutsTab::resetScoped(const CatalogRule& rule) {
    if (!m_provider) return;
    // Clears only the override in force. Once a role's own is gone, a shared one can show through,
    // and a second reset then clears that for all roles.
    m_provider->stageOverride(scopedOverride(rule).scoped ? scopedKey(rule) : rule.id, BuiltinOverride());
}

// ---- flows --------------------------------------------------------------------------------------

QCoro::Task<void> BuiltinCalloutsTab::pickTime(CatalogRule rule) {
    // The rule is a by-value parameter and so lives in the coroutine, because the row whose lambda
    // started this may be deleted while the picker is open. The same goes for the tab, hence the
    // guarded pointer.
    QPointer<BuiltinCalloutsTab> self(this);
    const int now = current(rule.id).atTimeSeconds.value_or(rule.trigger.atTimeSeconds.value_or(0));
    const int maxMinutes = rule.trigger.countdown ? 1 : 90;
    const std::optional<int> picked = co_await showMmssPicker(this, now, builtinRuleName(rule.id), maxMinutes);
    if (!self || !picked) co_return;
    // The wheels reach a minute's worth of seconds past the limit (1:59, 90:59): kept to the
    // times the call-out can have, as the stepper keeps them.
    const int t = std::clamp(*picked, 0, timeLimit(rule));
    if (t != now) self->retime(rule, t);
}

QCoro::Task<void> BuiltinCalloutsTab::editHold(CatalogRule rule) {
    // Like pickTime(), but for the time a condition must stay true, with a picker limit of 10
    // minutes.
    QPointer<BuiltinCalloutsTab> self(this);
    const int now = current(rule.id).durationSeconds.value_or(rule.trigger.durationSeconds.value_or(0));
    const std::optional<int> picked =
        co_await showMmssPicker(this, now, builtinRuleName(rule.id) + QStringLiteral(": must stay true for"), 10);
    if (!self || !picked || *picked == now) co_return;
    self->setHold(rule, *picked);
}

QCoro::Task<void> BuiltinCalloutsTab::editThreshold(CatalogRule rule) {
    QPointer<BuiltinCalloutsTab> self(this);
    const int now = current(rule.id).value.value_or(rule.trigger.value.value_or(0));
    const std::optional<int> answer = co_await showThresholdDialog(this, rule, QString::number(now));
    if (!self || !answer) co_return;
    // Values outside 0 to 99999 are dropped, not clamped, so the old threshold stays.
    if (*answer < 0 || *answer > 99999 || *answer == now) co_return;
    self->setThreshold(rule, *answer);
}

QCoro::Task<void> BuiltinCalloutsTab::rewordFlow(CatalogRule rule) {
    QPointer<BuiltinCalloutsTab> self(this);
    // The dialog starts from the text in force, and handing it back unchanged stages nothing.
    const QString now = current(rule.id).text.value_or(rule.text);
    const std::optional<QString> answer = co_await showRewordDialog(this, rule, now);
    if (!self || !answer || *answer == now) co_return;
    self->reword(rule, *answer);
}

QCoro::Task<void> BuiltinCalloutsTab::scopedToggle(CatalogRule rule, bool on) {
    if (!m_provider) co_return;
    QPointer<BuiltinCalloutsTab> self(this);
    // Taken before the question is asked, so the answer applies to the role that was shown at the
    // tap even if another is selected meanwhile.
    const QString roleKey = scopedKey(rule);
    if (on) {
        // Back on: the key in force loses its override, a reword stored under it included.
        m_provider->stageOverride(scopedOverride(rule).scoped ? roleKey : rule.id, BuiltinOverride());
        co_return;
    }
    const std::optional<QString> scope = co_await askRoleScope(this, QStringLiteral("Mute"), builtinRuleName(rule.id), m_role);
    if (!self || !scope || !self->m_provider) co_return;
    // Any answer other than "this" means all roles and goes to the shared key.
    const QString key = *scope == QStringLiteral("this") ? roleKey : rule.id;
    BuiltinOverride o;
    o.enabled = false;
    // Keeps the reword stored under the chosen key, which staging a bare mute would erase. Event
    // rows offer no time, hold or threshold, so text is all there is to carry over.
    o.text = self->current(key).text;
    self->m_provider->stageOverride(key, o);
}

QCoro::Task<void> BuiltinCalloutsTab::scopedReword(CatalogRule rule) {
    QPointer<BuiltinCalloutsTab> self(this);
    // Key, label and starting text are all fixed before the first of the two dialogs, so both
    // speak of the same role.
    const QString roleKey = scopedKey(rule);
    const QString roleLabel = m_role;
    const ScopedOverride so = scopedOverride(rule);
    const QString now = so.override && so.override->text ? *so.override->text : rule.text;
    const std::optional<QString> answer = co_await showRewordDialog(this, rule, now);
    if (!self || !answer || *answer == now) co_return;
    const std::optional<QString> scope = co_await askRoleScope(self, QStringLiteral("Reword"), builtinRuleName(rule.id), roleLabel);
    if (!self || !scope || !self->m_provider) co_return;
    const QString key = *scope == QStringLiteral("this") ? roleKey : rule.id;
    BuiltinOverride o;
    // The mirror of scopedToggle(): the mute state under the chosen key is kept while its text is
    // replaced.
    o.enabled = self->current(key).enabled;
    o.text = *answer == rule.text ? std::nullopt : answer;
    self->m_provider->stageOverride(key, o);
}

QCoro::Task<void> BuiltinCalloutsTab::save() {
    // A second press while a save is running does nothing.
    if (!m_provider || m_provider->isSaving()) co_return;
    QPointer<BuiltinCalloutsTab> self(this);
    // Tab and provider can go away independently during a wait, so each has its own guarded
    // pointer.
    QPointer<CoachCalloutsProvider> provider = m_provider;
    if (provider->state()) {
        const QList<CalloutClash> clashes = pendingClashes(provider->pendingOverrides(), *provider->state());
        if (!clashes.isEmpty()) {
            const std::optional<bool> keep = co_await showCalloutOverlapDialog(this, clashes);
            // Closing the dialog without an answer counts as a no. Nothing is saved then, and the
            // staged edits stay as they are.
            if (!self || !provider || keep != true) co_return;
        }
    }
    // Read before the wait, since the pending edits may have changed by the time the message is
    // written.
    const int count = provider->pendingCount();
    const CalloutChangeOutcome outcome = co_await provider->savePending();
    if (!self) co_return;
    // An error takes precedence over a notice, and the count is shown only when there is neither:
    // "1 callout saved" for one, "3 callouts saved" for three.
    if (outcome.error) self->m_result->show(*outcome.error, true);
    else if (outcome.notice) self->m_result->show(*outcome.notice);
    else
        self->m_result->show(QString::number(count) + QStringLiteral(" callout") + (count == 1 ? QString() : QStringLiteral("s")) +
                             QStringLiteral(" saved. Applies from your next match."));
}
