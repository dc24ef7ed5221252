/*
 * Shows a player's conditional rules as rows and carries their add, edit, delete and switch
 * actions to the callouts provider. The provider's state is the source of what is drawn: its
 * changed signal makes the tab throw away its body and build a new one, so pointers into the body
 * last only until the next signal. The result controller belongs to the tab instead, which lets it
 * outlive those rebuilds. Each action is a coroutine that waits for a dialog, a request or both,
 * and checks guarded pointers after a wait because the tab may be gone by then.
 */
#include "presentation/widgets/callouts/rules/conditional_rules_tab.h"

#include "core/utils/mmss.h"
#include "data/models/callouts/callout_text.h"
#include "data/models/callouts/callout_vocabulary.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_rows.h"
#include "presentation/widgets/callouts/callout_tab_support.h"
#include "presentation/widgets/callouts/rules/conditional_rule_dialog.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>

using namespace callout_tabs;

// ---- row ----------------------------------------------------------------------------------------

QString ConditionalRuleRow::conditionLine(const FactCatalog& catalog, const ConditionalPrompt& rule) {
    QStringList parts;
    for (const RuleCondition& c : rule.trigger.conditions) parts << describeCondition(catalog, c);
    return QStringLiteral("If ") + parts.join(QStringLiteral(" and ")) + QStringLiteral(" \u00B7 ") + rolesLabel(rule.roles);
}

// The hold part appears only from one second up. With a hold of 0, a rearm of 300, a start of 600
// and 3 fires, the line begins directly with "rearm 5:00" and goes on with "not before 10:00" and
// "max 3× a match".
QString ConditionalRuleRow::timingLine(const ConditionalTrigger& t) {
    const QString hold = t.durationSeconds >= 1 ? QStringLiteral("holds ") + formatMmss(t.durationSeconds) + QStringLiteral(" \u00B7 ") : QString();
    return hold + QStringLiteral("rearm ") + formatMmss(t.rearmSeconds) + QStringLiteral(" \u00B7 not before ") + formatMmss(t.fromSeconds) +
           QStringLiteral(" \u00B7 max ") + QString::number(t.maxFiresPerMatch) + QStringLiteral("\u00D7 a match");
}

// The rule is moved into m_rule, so the body must read m_rule and not the parameter, which is
// already emptied. The catalog is used only while the condition line is built and is not kept.
ConditionalRuleRow::ConditionalRuleRow(ConditionalPrompt rule, const FactCatalog& catalog, bool saving, std::function<void()> onEdit,
                                       std::function<void()> onDelete, std::function<void(bool)> onToggle, QWidget* parent)
    : QWidget(parent), m_rule(std::move(rule)) {
    setObjectName(QStringLiteral("rule-row"));
    auto* content = new QWidget;
    auto* row = bare_layouts::hbox(content);
    auto* texts = new QWidget(content);
    auto* col = bare_layouts::vbox(texts);
    col->setSpacing(px(this, 4));
    m_text = new KitText(quoted(m_rule.text), textStyle(AppTheme::title16, QColor::fromRgba(SettingsColors::bright)), {}, texts);
    m_text->setObjectName(QStringLiteral("rule-row-text"));
    m_conditions = new KitText(conditionLine(catalog, m_rule), textStyle(AppTheme::body13, QColor::fromRgba(SettingsColors::soft)), {}, texts);
    m_conditions->setObjectName(QStringLiteral("rule-row-conditions"));
    m_timing = new KitText(timingLine(m_rule.trigger), tabularSmall(QColor::fromRgba(SettingsColors::dim)), {}, texts);
    m_timing->setObjectName(QStringLiteral("rule-row-timing"));
    col->addWidget(m_text);
    col->addWidget(m_conditions);
    col->addWidget(m_timing);
    row->addWidget(texts, 1);
    // The preview only speaks; it stays usable while a change is saved.
    auto* preview = new CalloutPreviewButton(m_rule.text, 18, true, content);
    // During a save the edit, delete and switch controls get an empty function instead of their
    // handler, so this row cannot start a second change while one is under way. The next rebuild
    // after saving creates rows with the handlers back in place.
    m_edit = CustomButton::text(QStringLiteral("Edit"), saving ? std::function<void()>() : onEdit);
    m_edit->setObjectName(QStringLiteral("rule-row-edit"));
    m_delete = CustomButton::text(QStringLiteral("Delete"), saving ? std::function<void()>() : onDelete);
    m_delete->setObjectName(QStringLiteral("rule-row-delete"));
    m_switch = new KitSwitch(m_rule.enabled, saving ? std::function<void(bool)>() : onToggle, content);
    m_switch->setObjectName(QStringLiteral("rule-row-switch"));
    m_switch->setAccessibleName(QStringLiteral("Play this rule"));
    if (saving) m_switch->setCursor(Qt::ArrowCursor);
    for (QWidget* w : {static_cast<QWidget*>(preview), static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_delete), static_cast<QWidget*>(m_switch)}) {
        row->addSpacing(px(this, 8));
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    // Only the content is faded, to 0.5 for a rule that is switched off. The frame is told the
    // enabled state separately, so its edge bar is not dimmed by this call.
    setOpacity(content, contentOpacity());
    auto* frame = new CalloutRuleRowFrame(m_rule.enabled, content, this);
    m_frame = frame;
    auto* outer = bare_layouts::vbox(this);
    // The outer margins are set again whenever the UI scale changes, while the px() spacings above
    // are worked out once, when the row is built.
    watchUiScale(this, [outer](const UiMetrics& m) { outer->setContentsMargins(0, qRound(m.px(14)), 0, qRound(m.px(14))); });
    outer->addWidget(frame);
}

// The cast relies on the constructor, which stores nothing but a CalloutRuleRowFrame in m_frame.
QColor ConditionalRuleRow::edgeColor() const { return static_cast<CalloutRuleRowFrame*>(m_frame)->barColor(); }

// ---- tab ----------------------------------------------------------------------------------------

std::optional<QString> ConditionalRulesTab::addDisabledReason(bool saving, const FactCatalog& catalog, int ruleCount) {
    // The order decides which reason wins: a running save hides the others, and a full list comes
    // before a missing catalog. With 10 rules and an empty catalog the player is told to delete
    // one.
    if (saving) return QStringLiteral("Saving your changes\u2026");
    if (ruleCount >= kMaxRules) return QStringLiteral("You have the maximum of 10 conditional rules. Delete one to add another.");
    // One non-empty list is enough to build a condition, so both must be empty to block adding.
    if (catalog.facts.isEmpty() && catalog.items.isEmpty())
        return QStringLiteral(
            "The in-game condition list has not loaded yet. Start the Coach once so it can send its condition list, then reopen this tab.");
    return std::nullopt;
}

ConditionalRulesTab::ConditionalRulesTab(CoachCalloutsProvider* provider, QWidget* parent)
    : QWidget(parent), m_provider(provider), m_result(new ResultLineController(this)) {
    setObjectName(QStringLiteral("conditional-rules-tab"));
    m_column = bare_layouts::vbox(this);
    // The first body is built directly below, without waiting for a signal. With a null provider
    // that body is the load-failed message.
    if (m_provider) connect(m_provider, &CoachCalloutsProvider::changed, this, &ConditionalRulesTab::rebuild);
    rebuild();
}

// Runs before the QWidget destructor deletes the children, so the controller and the result line
// in the body still exist at this point.
ConditionalRulesTab::~ConditionalRulesTab() { m_result->dispose(); }

// Searches the current body only. A replaced body stays a child of the tab until its deferred
// deletion, and its rows must not be counted.
QList<ConditionalRuleRow*> ConditionalRulesTab::rows() const {
    return m_body ? m_body->findChildren<ConditionalRuleRow*>() : QList<ConditionalRuleRow*>();
}

void ConditionalRulesTab::rebuild() {
    // The old body is deleted later, not at once, because a rebuild may be reached from a click
    // handler of a widget inside it. Hiding it and taking it out of the layout keeps it from
    // showing beside the new one meanwhile.
    if (m_body) {
        m_body->hide();
        m_column->removeWidget(m_body);
        m_body->deleteLater();
    }
    // The old button goes with the old body. buildBody sets this again only once there is a state,
    // so addButton() returns null on the loading and failed pages.
    m_add = nullptr;
    m_body = buildBody();
    m_column->addWidget(m_body);
}

QWidget* ConditionalRulesTab::buildBody() {
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("conditional-rules-body"));
    auto* col = bare_layouts::vbox(body);
    watchUiScale(body, [col](const UiMetrics& m) { col->setSpacing(qRound(m.px(16))); });
    const CoachCalloutsProvider* p = m_provider;
    // Only a missing state replaces the page with the loader or the error. A reload that still has
    // a state goes on to draw the rules as usual.
    if (!p || !p->state()) {
        if (p && p->isLoading()) {
            col->addSpacing(px(this, 48));
            col->addWidget(new MarkLoader(QStringLiteral("Loading your callouts"), 40, body), 0, Qt::AlignHCenter);
        } else {
            auto* failed = new EmptyState(QStringLiteral("Callouts did not load"),
                                          p && p->error() ? *p->error() : QStringLiteral("Could not load your callouts."), std::nullopt, {}, body);
            failed->setObjectName(QStringLiteral("callouts-load-failed"));
            col->addSpacing(px(this, 32));
            col->addWidget(failed);
        }
        return body;
    }
    const CalloutRulesState& state = *p->state();
    const bool saving = p->isSaving();
    // A copy, since the click handlers below capture it and may run after the provider has
    // replaced its state.
    const FactCatalog catalog = state.factCatalog;
    // The condition list being asked for again is a wait, not a lasting lack: "Add rule" says so
    // instead of telling the player to reopen a tab that is already fetching it.
    const bool fetchingCatalog = p->isLoading() && catalog.facts.isEmpty() && catalog.items.isEmpty();
    // The loading text stands in only for the empty-catalog reason. While fetching with 3 rules
    // the player sees the loading text; with 10 rules, or during a save, addDisabledReason still
    // gives its own answer.
    const std::optional<QString> reason = fetchingCatalog && !saving && int(state.conditionalPrompts.size()) < kMaxRules
                                              ? std::optional<QString>(kLoadingCatalogText)
                                              : addDisabledReason(saving, catalog, int(state.conditionalPrompts.size()));
    // The dialog gets the catalog of the rebuild in which "Add rule" was pressed.
    m_add = new CalloutAddButton(QStringLiteral("Add rule"),
                                 reason ? std::function<void()>() : std::function<void()>([this, catalog] { openRuleEditor(catalog); }), reason, body);
    m_add->setObjectName(QStringLiteral("rules-add-button"));
    col->addWidget(new CalloutSectionHeader(QStringLiteral("Conditional rules"),
                                            QStringLiteral("If-then reminders checked live in game. Only verified game data can be used. Up to 10."), m_add,
                                            body));
    // A lasting reason is said on the page, not only in the button's tooltip, so "Add rule" never
    // reads as a button that does nothing.
    if (reason && !saving) {
        // A wait is shown in the soft colour and a lasting reason in amber. The saving reason is
        // not put on the page and stays with the button.
        auto* why = new KitText(*reason, textStyle(AppTheme::body13, QColor::fromRgba(fetchingCatalog ? SettingsColors::soft : SettingsColors::amber)), {},
                                body);
        why->setObjectName(QStringLiteral("rules-add-reason"));
        col->addWidget(why);
    }
    auto* line = new ResultLine(m_result, body);
    line->setObjectName(QStringLiteral("rules-result-line"));
    col->addWidget(line);
    if (state.conditionalPrompts.isEmpty()) {
        col->addWidget(new CalloutEmptyState(QStringLiteral("No conditional rules yet"),
                                             QStringLiteral("Try \u201CIf my Manta Style has been unused for 3:00, my coach says use your manta.\u201D"), body));
        return body;
    }
    QList<QWidget*> rows;
    for (const ConditionalPrompt& rule : state.conditionalPrompts) {
        // The handlers hold their own copies of the rule, as the loop's reference points into
        // provider state that may change before a click. The tasks they start are dropped here; a
        // QCoro task runs on without its handle.
        rows << new ConditionalRuleRow(rule, catalog, saving, [this, catalog, rule] { openRuleEditor(catalog, rule); },
                                       [this, rule] { confirmDelete(rule); }, [this, rule](bool on) { setEnabled(rule, on); });
    }
    auto* group = new SettingsGroup(std::nullopt, rows, body);
    group->setObjectName(QStringLiteral("rules-group"));
    col->addWidget(group);
    return body;
}

// Without an existing rule the record is created, otherwise it updates that rule by id. The
// parameters are taken by value so they live in the coroutine while the dialog is open, even if a
// rebuild deletes the row that was clicked.
QCoro::Task<void> ConditionalRulesTab::openRuleEditor(FactCatalog catalog, std::optional<ConditionalPrompt> existing) {
    QPointer<ConditionalRulesTab> self(this);
    QPointer<CoachCalloutsProvider> provider = m_provider;
    const QSet<QString> capabilities = provider && provider->state() ? provider->state()->capabilities : QSet<QString>();
    const std::optional<ConditionalRuleRecord> record = co_await showConditionalRuleDialog(this, catalog, existing, capabilities);
    // An empty record means the dialog closed without a rule to save, so nothing is sent.
    if (!self || !provider || !record) co_return;
    if (!existing) {
        QCoro::Task<CalloutChangeOutcome> create = provider->createConditional(record->roles, record->text, record->trigger, record->chime, record->quietGate);
        const CalloutChangeOutcome outcome = co_await std::move(create);
        // The tab may have closed during the request. The request is not undone by that; only its
        // result message is skipped.
        if (self) showMutationResult(self->m_result, outcome);
        co_return;
    }
    // The enabled flag is not set here, so an edit carries no request to switch the rule on or
    // off.
    ConditionalPromptChanges changes;
    changes.text = record->text;
    changes.trigger = record->trigger;
    changes.roles = record->roles;
    changes.chime = record->chime;
    changes.quietGate = record->quietGate;
    QCoro::Task<CalloutChangeOutcome> update = provider->updateConditional(existing->id, changes);
    const CalloutChangeOutcome outcome = co_await std::move(update);
    if (self) showMutationResult(self->m_result, outcome);
}

QCoro::Task<void> ConditionalRulesTab::confirmDelete(ConditionalPrompt rule) {
    QPointer<ConditionalRulesTab> self(this);
    SettingsConfirmOptions options;
    options.confirmLabel = QStringLiteral("Delete");
    options.destructive = true;
    const bool yes = co_await showSettingsConfirm(this, QStringLiteral("Delete this rule?"), quoted(rule.text), options);
    // The test of self must come first, because m_provider is a member and cannot be read once the
    // tab is gone.
    if (!self || !yes || !m_provider) co_return;
    QCoro::Task<CalloutChangeOutcome> removal = m_provider->deleteConditional(rule.id);
    const CalloutChangeOutcome outcome = co_await std::move(removal);
    if (self) showMutationResult(self->m_result, outcome);
}

QCoro::Task<void> ConditionalRulesTab::setEnabled(ConditionalPrompt rule, bool on) {
    if (!m_provider) co_return;
    QPointer<ConditionalRulesTab> self(this);
    ConditionalPromptChanges changes;
    // Only the enabled flag is filled in, so the switch sends none of the rule's text, trigger or
    // roles.
    changes.enabled = on;
    QCoro::Task<CalloutChangeOutcome> update = m_provider->updateConditional(rule.id, changes);
    const CalloutChangeOutcome outcome = co_await std::move(update);
    if (self) showMutationResult(self->m_result, outcome);
}
