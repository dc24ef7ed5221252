/*
 * Lists the timed prompts found in the provider's state and turns button presses into provider
 * requests. Each changed signal throws the whole body away and builds a new one, so rows and
 * buttons are never updated in place and pointers to them last only until the next rebuild. The
 * button flows are coroutines that wait for a dialog, then for the request, and check after each
 * wait whether the tab still exists. Their outcome goes to the result line controller, which
 * belongs to the tab and so outlives the rebuilds.
 */
#include "presentation/widgets/callouts/prompts/custom_prompts_tab.h"

#include "core/utils/mmss.h"
#include "data/models/callouts/callout_text.h"
#include "presentation/providers/coach_callouts_provider.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_rows.h"
#include "presentation/widgets/callouts/callout_tab_support.h"
#include "presentation/widgets/callouts/prompts/callout_templates.h"
#include "presentation/widgets/callouts/prompts/custom_prompt_dialog.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>

using namespace callout_tabs;

namespace {
// The confirmation of a delete: the title, the quoted text, "Cancel" (false) and "Delete" (true, red).
QCoro::Task<bool> confirmDeleteDialog(QWidget* context, QString title, QString text) {
    SettingsConfirmOptions options;
    options.confirmLabel = QStringLiteral("Delete");
    options.destructive = true;
    // title and text are taken by value, so the coroutine keeps its own copies while the question
    // is open.
    const bool yes = co_await showSettingsConfirm(context, std::move(title), quoted(text), options);
    co_return yes;
}
}  // namespace

// ---- row ----------------------------------------------------------------------------------------

QString PromptRow::timingLine(const CustomPrompt& prompt) {
    // A missing time counts as zero, and an end without an interval is left out. A prompt at 90
    // seconds with no repeat gives "1:30 · " and the roles.
    const CalloutTrigger& t = prompt.trigger;
    QString line = formatMmss(t.atTimeSeconds.value_or(0));
    if (t.repeatIntervalSeconds) {
        line += QStringLiteral(" \u00B7 every ") + formatMmss(*t.repeatIntervalSeconds);
        if (t.repeatUntilSeconds) line += QStringLiteral(" until ") + formatMmss(*t.repeatUntilSeconds);
    }
    return line + QStringLiteral(" \u00B7 ") + rolesLabel(prompt.roles);
}

// The row keeps a copy of its prompt and does not change it. A flipped switch only calls onToggle;
// the new state arrives as a new row when the tab rebuilds.
PromptRow::PromptRow(CustomPrompt prompt, bool saving, std::function<void()> onEdit, std::function<void()> onDelete, std::function<void(bool)> onToggle,
                     QWidget* parent)
    : QWidget(parent), m_prompt(std::move(prompt)) {
    setObjectName(QStringLiteral("prompt-row"));
    auto* content = new QWidget;
    auto* row = bare_layouts::hbox(content);
    auto* texts = new QWidget(content);
    auto* col = bare_layouts::vbox(texts);
    col->setSpacing(px(this, 4));
    m_text = new KitText(quoted(m_prompt.text), textStyle(AppTheme::title16, QColor::fromRgba(SettingsColors::bright)), {}, texts);
    m_text->setObjectName(QStringLiteral("prompt-row-text"));
    m_line = new KitText(timingLine(m_prompt), tabularSmall(QColor::fromRgba(SettingsColors::soft)), {}, texts);
    m_line->setObjectName(QStringLiteral("prompt-row-line"));
    col->addWidget(m_text);
    col->addWidget(m_line);
    row->addWidget(texts, 1);
    auto* preview = new CalloutPreviewButton(m_prompt.text, 18, true, content);
    // While a save runs, edit, delete and the switch get empty callbacks, so no second change can
    // start from this row. The preview does not depend on saving.
    m_edit = CustomButton::text(QStringLiteral("Edit"), saving ? std::function<void()>() : onEdit);
    m_edit->setObjectName(QStringLiteral("prompt-row-edit"));
    m_delete = CustomButton::text(QStringLiteral("Delete"), saving ? std::function<void()>() : onDelete);
    m_delete->setObjectName(QStringLiteral("prompt-row-delete"));
    m_switch = new KitSwitch(m_prompt.enabled, saving ? std::function<void(bool)>() : onToggle, content);
    m_switch->setObjectName(QStringLiteral("prompt-row-switch"));
    m_switch->setAccessibleName(QStringLiteral("Play this prompt"));
    if (saving) m_switch->setCursor(Qt::ArrowCursor);
    // The casts give the braced list a single element type; without them the differing pointer
    // types would not compile.
    for (QWidget* w : {static_cast<QWidget*>(preview), static_cast<QWidget*>(m_edit), static_cast<QWidget*>(m_delete), static_cast<QWidget*>(m_switch)}) {
        row->addSpacing(px(this, 8));
        row->addWidget(w, 0, Qt::AlignVCenter);
    }
    // Only the content is dimmed. The frame receives the enabled state itself, for its edge
    // colour.
    setOpacity(content, contentOpacity());
    auto* frame = new CalloutRuleRowFrame(m_prompt.enabled, content, this);
    m_frame = frame;
    auto* outer = bare_layouts::vbox(this);
    watchUiScale(this, [outer](const UiMetrics& m) { outer->setContentsMargins(0, qRound(m.px(14)), 0, qRound(m.px(14))); });
    outer->addWidget(frame);
}

// m_frame is declared as a plain QWidget, and this unchecked cast relies on the constructor
// storing a CalloutRuleRowFrame there.
QColor PromptRow::edgeColor() const { return static_cast<CalloutRuleRowFrame*>(m_frame)->barColor(); }

// ---- tab ----------------------------------------------------------------------------------------

CustomPromptsTab::CustomPromptsTab(CoachCalloutsProvider* provider, QWidget* parent)
    : QWidget(parent), m_provider(provider), m_result(new ResultLineController(this)) {
    // The layout and the result controller must exist before the first rebuild(), which uses both.
    // A null provider is accepted and gives an empty list.
    setObjectName(QStringLiteral("custom-prompts-tab"));
    m_column = bare_layouts::vbox(this);
    if (m_provider) connect(m_provider, &CoachCalloutsProvider::changed, this, &CustomPromptsTab::rebuild);
    rebuild();
}

// This runs before the QWidget destructor deletes the child widgets, so the result line still
// exists when the controller is disposed.
CustomPromptsTab::~CustomPromptsTab() { m_result->dispose(); }

// The search is recursive because the rows sit inside the settings group. It covers the current
// body only, so rows of an old body awaiting deletion are not returned.
QList<PromptRow*> CustomPromptsTab::rows() const { return m_body ? m_body->findChildren<PromptRow*>() : QList<PromptRow*>(); }

void CustomPromptsTab::rebuild() {
    // deleteLater keeps the old body alive until control is back in the event loop, so a button in
    // it whose click led here can finish its handler. Until then it is hidden and out of the
    // layout.
    if (m_body) {
        m_body->hide();
        m_column->removeWidget(m_body);
        m_body->deleteLater();
    }
    // Both buttons belonged to the old body. The loading branch of buildBody() creates none, so
    // without this reset the accessors would return dangling pointers.
    m_add = nullptr;
    m_library = nullptr;
    m_body = buildBody();
    m_column->addWidget(m_body);
}

QWidget* CustomPromptsTab::buildBody() {
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("custom-prompts-body"));
    auto* col = bare_layouts::vbox(body);
    watchUiScale(body, [col](const UiMetrics& m) { col->setSpacing(qRound(m.px(16))); });
    const CoachCalloutsProvider* p = m_provider;
    // The loader replaces everything only while there is no state yet. A reload with rules already
    // present keeps the list on screen.
    if (p && p->isLoading() && !p->state()) {
        col->addSpacing(px(this, 48));
        col->addWidget(new MarkLoader(QStringLiteral("Loading your callouts"), 40, body), 0, Qt::AlignHCenter);
        return body;
    }
    // Without rules (also after a failed load) the list is empty and the buttons stay.
    const QList<CustomPrompt> prompts = p && p->state() ? p->state()->customPrompts : QList<CustomPrompt>();
    // One flag for the whole body: during a save both header buttons and the actions of each row
    // are built without a callback.
    const bool saving = p && p->isSaving();

    auto* actions = new QWidget(body);
    auto* arow = bare_layouts::hbox(actions);
    m_library = CustomButton::text(QStringLiteral("Add from library"), saving ? std::function<void()>() : std::function<void()>([this] { addFromLibrary(); }),
                                   false, ButtonSize::medium);
    m_library->setObjectName(QStringLiteral("prompts-add-from-library"));
    // With 19 prompts the button still works; with 20 it gets an empty callback.
    const bool canAdd = !saving && prompts.size() < kMaxPrompts;
    m_add = new CalloutAddButton(QStringLiteral("Add prompt"), canAdd ? std::function<void()>([this] { openEditor(); }) : std::function<void()>(),
                                 std::nullopt, actions);
    m_add->setObjectName(QStringLiteral("prompts-add-button"));
    arow->addWidget(m_library, 0, Qt::AlignVCenter);
    arow->addSpacing(px(this, 8));
    arow->addWidget(m_add, 0, Qt::AlignVCenter);
    // The limit is written out in this text, so it must change together with kMaxPrompts.
    col->addWidget(new CalloutSectionHeader(QStringLiteral("Timed prompts"),
                                            QStringLiteral("Your own reminders at a set game time. Up to 20, kept short for the coach voice."), actions,
                                            body));
    // Each body gets a new line on the same controller, so a result does not depend on the widget
    // that first showed it.
    auto* line = new ResultLine(m_result, body);
    line->setObjectName(QStringLiteral("prompts-result-line"));
    col->addWidget(line);

    if (prompts.isEmpty()) {
        col->addWidget(new CalloutEmptyState(QStringLiteral("No custom prompts yet"),
                                             QStringLiteral("Try \u201Ccheck the map and count missing heroes\u201D at twelve minutes, repeating every five."),
                                             body));
        return body;
    }
    QList<QWidget*> rows;
    for (const CustomPrompt& prompt : prompts) {
        // The callbacks capture the prompt by value, as the list is local to this method and gone
        // when a button is pressed.
        rows << new PromptRow(prompt, saving, [this, prompt] { openEditor(prompt); }, [this, prompt] { confirmDelete(prompt); },
                              [this, prompt](bool on) { setEnabled(prompt, on); });
    }
    auto* group = new SettingsGroup(std::nullopt, rows, body);
    group->setObjectName(QStringLiteral("prompts-group"));
    col->addWidget(group);
    return body;
}

// With existing set, a save updates that prompt; otherwise it creates one, and templatePrompt only
// fills in the form. Nothing opens without loaded rules, because the dialog checks for overlaps
// against them.
QCoro::Task<void> CustomPromptsTab::openEditor(std::optional<CustomPrompt> existing, std::optional<CustomPrompt> templatePrompt) {
    if (!m_provider || !m_provider->state()) co_return;
    QPointer<CustomPromptsTab> self(this);
    QPointer<CoachCalloutsProvider> provider = m_provider;
    // The dialog takes the rules by value, so it works on the state as it was when opened, even if
    // the provider reloads meanwhile.
    const std::optional<CustomPromptRecord> record = co_await showCustomPromptDialog(this, existing, templatePrompt, *m_provider->state());
    // Three ways to end here: the tab is gone, the provider is gone, or the player cancelled.
    if (!self || !provider || !record) co_return;
    if (!existing) {
        QCoro::Task<CalloutChangeOutcome> create =
            provider->createCustom(record->chime, record->quietGate, record->roles, record->text, record->trigger);
        const CalloutChangeOutcome outcome = co_await std::move(create);
        // The request has been made by now, so a closed tab loses only the message, not the
        // change.
        if (self) showMutationResult(self->m_result, outcome);
        co_return;
    }
    // All five values from the dialog are sent, changed or not. enabled is not assigned, as the
    // dialog has no control for it; the row's switch handles that.
    CustomPromptChanges changes;
    changes.text = record->text;
    changes.trigger = record->trigger;
    changes.roles = record->roles;
    changes.chime = record->chime;
    changes.quietGate = record->quietGate;
    QCoro::Task<CalloutChangeOutcome> update = provider->updateCustom(existing->id, changes);
    const CalloutChangeOutcome outcome = co_await std::move(update);
    if (self) showMutationResult(self->m_result, outcome);
}

QCoro::Task<void> CustomPromptsTab::addFromLibrary() {
    QPointer<CustomPromptsTab> self(this);
    const std::optional<CalloutTemplate> chosen = co_await showCalloutTemplateLibrary(this);
    if (!self || !chosen) co_return;
    if (chosen->prompt) {
        // A timed template goes through the editor with no existing prompt, so nothing is created
        // until the player saves there.
        QCoro::Task<void> editor = openEditor(std::nullopt, chosen->prompt);
        co_await std::move(editor);
        co_return;
    }
    if (!m_provider || !chosen->conditional) co_return;
    // This refers into chosen, which lives in the coroutine frame and therefore lasts through the
    // wait below.
    const CalloutConditionalTemplate& t = *chosen->conditional;
    QCoro::Task<CalloutChangeOutcome> create = m_provider->createConditional(t.roles, t.text, t.trigger);
    const CalloutChangeOutcome outcome = co_await std::move(create);
    if (!self) co_return;
    // The new rule does not appear in this tab's list, so a plain success says where to find it. A
    // failure, or a success with a notice, goes through the usual result message instead.
    if (outcome.saved() && !outcome.notice) self->m_result->show(QStringLiteral("Added. Find it under Conditional rules."));
    else showMutationResult(self->m_result, outcome);
}

// The prompt is passed by value because a rebuild can remove its row while the question is open.
// The provider is checked only after the answer, since it may disappear during that wait too.
QCoro::Task<void> CustomPromptsTab::confirmDelete(CustomPrompt prompt) {
    QPointer<CustomPromptsTab> self(this);
    const bool yes = co_await confirmDeleteDialog(this, QStringLiteral("Delete this prompt?"), prompt.text);
    if (!self || !yes || !m_provider) co_return;
    QCoro::Task<CalloutChangeOutcome> removal = m_provider->deleteCustom(prompt.id);
    const CalloutChangeOutcome outcome = co_await std::move(removal);
    if (self) showMutationResult(self->m_result, outcome);
}

// This hides QWidget::setEnabled(bool) for this class: it switches one prompt, not the widget.
// Only enabled is assigned in the changes, so text, trigger and roles are not part of the request.
QCoro::Task<void> CustomPromptsTab::setEnabled(CustomPrompt prompt, bool on) {
    if (!m_provider) co_return;
    QPointer<CustomPromptsTab> self(this);
    CustomPromptChanges changes;
    changes.enabled = on;
    QCoro::Task<CalloutChangeOutcome> update = m_provider->updateCustom(prompt.id, changes);
    const CalloutChangeOutcome outcome = co_await std::move(update);
    if (self) showMutationResult(self->m_result, outcome);
}
