/*
 * Builds the form for one timed prompt and turns it into a checked record. The constructor fills
 * the fields from a source prompt, and save() reads them back, runs its checks in order, and may
 * stop to ask about clashes with the rules it was given. The outcome leaves through the m_done
 * callback: a record after a save, an empty optional after a cancel. showCustomPromptDialog wraps
 * this in an overlay and makes that callback both store the answer and close the overlay, so a
 * caller can simply await the result.
 */
#include "presentation/widgets/callouts/prompts/custom_prompt_dialog.h"

#include "core/utils/mmss.h"
#include "data/models/callouts/callout_clashes.h"
#include "data/models/callouts/callout_text.h"
#include "presentation/widgets/callouts/callout_overlap_dialog.h"
#include "presentation/widgets/callouts/callout_tab_support.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/ui_scale.h"

#include <QLineEdit>

using namespace callout_tabs;

namespace {
const QString kTimeInfo =
    QStringLiteral("When the coach speaks this, measured from the 0:00 horn. Pick with the clock icon or type m:ss.");
}  // namespace

// Message, time, every and until live only in their widgets until save() reads them. Repeat,
// roles, chime and quiet gate are mirrored in members, which the callbacks below keep in step with
// the controls.
CustomPromptDialog::CustomPromptDialog(std::optional<CustomPrompt> existing, std::optional<CustomPrompt> templatePrompt, CalloutRulesState rules,
                                       std::function<void(std::optional<CustomPromptRecord>)> done, QWidget* parent)
    : QWidget(parent), m_existing(std::move(existing)), m_rules(std::move(rules)), m_done(std::move(done)) {
    setObjectName(QStringLiteral("custom-prompt-dialog"));
    // An existing prompt wins over a template. Only the first values come from here: title() and
    // save() look at m_existing alone, so a template still counts as a new prompt.
    const std::optional<CustomPrompt> source = m_existing ? m_existing : templatePrompt;
    m_roles = source ? source->roles : QStringList{QStringLiteral("all")};
    m_repeat = source && source->trigger.repeatIntervalSeconds.has_value();
    m_chime = source && source->chime;
    m_quietGate = source && source->quietGate;

    auto* form = new QWidget;
    auto* col = bare_layouts::vbox(form);
    // This spacing is set again through watchUiScale, while the px(this, ...) gaps are worked out
    // once, at construction.
    watchUiScale(form, [col](const UiMetrics& m) { col->setSpacing(qRound(m.px(16))); });

    // Message and its preview.
    auto* messageBlock = new QWidget(form);
    auto* mcol = bare_layouts::vbox(messageBlock);
    SettingsFieldConfig fc;
    fc.label = QStringLiteral("MESSAGE");
    fc.hint = QStringLiteral("stack the triangle camps");
    fc.maxLength = 120;
    fc.autofocus = true;
    m_message = new SettingsField(fc, messageBlock);
    m_message->setObjectName(QStringLiteral("prompt-message-field"));
    m_message->setText(source ? source->text : QString());
    mcol->addWidget(m_message);
    mcol->addSpacing(px(this, 6));
    m_preview = new CalloutPreviewButton(m_message->text(), 18, false, messageBlock);
    m_preview->setObjectName(QStringLiteral("prompt-preview"));
    connect(m_message, &SettingsField::textChanged, m_preview, &CalloutPreviewButton::setText);
    mcol->addWidget(m_preview, 0, Qt::AlignRight);
    col->addWidget(messageBlock);

    // Game clock time.
    MmssPickerFieldConfig tc;
    tc.label = QStringLiteral("Game clock time");
    tc.maxMinutes = 90;
    tc.hint = kTimeInfo;
    m_time = new MmssPickerField(tc, form);
    m_time->setObjectName(QStringLiteral("prompt-time-field"));
    // A source without a time shows zero; with no source at all the field starts blank.
    m_time->setText(source ? formatMmss(source->trigger.atTimeSeconds.value_or(0)) : QString());
    col->addWidget(m_time);

    // Repeat and its two fields.
    auto* repeatLine = new QWidget(form);
    auto* rrow = bare_layouts::hbox(repeatLine);
    rrow->addWidget(new KitText(QStringLiteral("Repeat"), textStyle(AppTheme::title16, QColor::fromRgba(SettingsColors::bright)), oneLine(), repeatLine), 1);
    m_repeatSwitch = new KitSwitch(m_repeat, [this](bool on) { setRepeat(on); }, repeatLine);
    m_repeatSwitch->setObjectName(QStringLiteral("prompt-repeat-switch"));
    m_repeatSwitch->setAccessibleName(QStringLiteral("Repeat"));
    rrow->addWidget(m_repeatSwitch, 0, Qt::AlignVCenter);
    col->addWidget(repeatLine);

    m_repeatFields = new QWidget(form);
    auto* frow = bare_layouts::hbox(m_repeatFields);
    watchUiScale(m_repeatFields, [frow](const UiMetrics& m) { frow->setSpacing(qRound(m.px(16))); });
    MmssPickerFieldConfig ec;
    ec.label = QStringLiteral("Every");
    ec.maxMinutes = 30;
    m_every = new MmssPickerField(ec, m_repeatFields);
    m_every->setObjectName(QStringLiteral("prompt-every-field"));
    // m_repeat is true only when there is a source with an interval, so both dereferences hold.
    // Otherwise the field is prefilled for a player who turns the repeat on later.
    m_every->setText(m_repeat ? formatMmss(*source->trigger.repeatIntervalSeconds) : QStringLiteral("5:00"));
    MmssPickerFieldConfig uc;
    uc.label = QStringLiteral("Until");
    uc.maxMinutes = 90;
    m_until = new MmssPickerField(uc, m_repeatFields);
    m_until->setObjectName(QStringLiteral("prompt-until-field"));
    // The end is tested separately from m_repeat because a trigger can carry an interval without
    // an end.
    m_until->setText(source && source->trigger.repeatUntilSeconds ? formatMmss(*source->trigger.repeatUntilSeconds) : QStringLiteral("40:00"));
    frow->addWidget(m_every, 1);
    frow->addWidget(m_until, 1);
    m_repeatFields->setVisible(m_repeat);
    col->addWidget(m_repeatFields);

    // The choice is written back to the selector as well, so what it shows and what save() will
    // send stay the same.
    m_roleSelector = new CalloutRoleSelector(m_roles, [this](const QStringList& roles) {
        m_roles = roles;
        m_roleSelector->setRoles(roles);
    }, form);
    m_roleSelector->setObjectName(QStringLiteral("prompt-role-selector"));
    col->addWidget(m_roleSelector);

    // Without the capability there is no toggle and chimeToggle() returns null. m_chime still
    // holds the source's value, so editing such a prompt passes its chime setting on unchanged.
    // The quiet gate below works the same way.
    if (m_rules.hasCapability(QStringLiteral("chime"))) {
        m_chimeToggle = new CalloutDeliveryToggle(QStringLiteral("Play a chime first"), QStringLiteral("The rune ping plays just before the voice."),
                                                  m_chime, [this](bool on) {
                                                      m_chime = on;
                                                      m_chimeToggle->toggle()->setValue(on);
                                                  }, form);
        m_chimeToggle->setObjectName(QStringLiteral("prompt-chime-toggle"));
        col->addWidget(m_chimeToggle);
    }
    if (m_rules.hasCapability(QStringLiteral("quiet_gate"))) {
        m_quietToggle = new CalloutDeliveryToggle(QStringLiteral("Wait for a calm moment"),
                                                  QStringLiteral("Holds briefly while you take damage, so it never interrupts a fight."), m_quietGate,
                                                  [this](bool on) {
                                                      m_quietGate = on;
                                                      m_quietToggle->toggle()->setValue(on);
                                                  }, form);
        m_quietToggle->setObjectName(QStringLiteral("prompt-quiet-gate-toggle"));
        col->addWidget(m_quietToggle);
    }

    m_errorText = new KitText(QString(), textStyle(AppTheme::caption11, QColor::fromRgba(SettingsColors::error)));
    m_errorText->setObjectName(QStringLiteral("prompt-error"));
    m_errorShake = new Shake(m_errorText, 0, 8, 320, form);
    m_errorShake->setVisible(false);
    col->addWidget(m_errorShake);

    auto* scroll = new DialogScroll(472, 220, this);
    scroll->setBody(form);

    m_cancel = CustomButton::text(QStringLiteral("Cancel"), [this] { cancel(); }, false, ButtonSize::medium);
    m_cancel->setObjectName(QStringLiteral("prompt-cancel"));
    // The returned task is dropped. QCoro starts a coroutine at once, so the checks run within the
    // click, up to the first wait.
    m_save = CustomButton::filled([this] { save(); }, QStringLiteral("Save prompt"), false, ButtonSize::medium);
    m_save->setObjectName(QStringLiteral("prompt-save"));
    SettingsDialogConfig dc;
    dc.title = title();
    dc.content = scroll;
    dc.actions = {m_cancel, m_save};
    dc.width = 520;
    auto* dialog = new SettingsDialog(dc, this);
    bare_layouts::vbox(this)->addWidget(dialog);
}

QString CustomPromptDialog::title() const {
    return m_existing ? QStringLiteral("Edit custom prompt") : QStringLiteral("Add custom prompt");
}

// Turning the repeat off only hides the two fields. Their text stays and returns when it is
// switched on again; save() skips them meanwhile.
void CustomPromptDialog::setRepeat(bool on) {
    m_repeat = on;
    m_repeatSwitch->setValue(on);
    m_repeatFields->setVisible(on);
}

// The tick rises with each error, so failing twice with the same message still hands the shake a
// new value, 1 and then 2. Clearing hides the line and leaves the tick as it is.
void CustomPromptDialog::setError(std::optional<QString> error) {
    m_error = std::move(error);
    if (m_error) {
        ++m_errorTick;
        m_errorText->setText(*m_error);
        m_errorShake->setVisible(true);
        m_errorShake->setTrigger(m_errorTick);
    } else {
        m_errorShake->setVisible(false);
        m_errorText->setText(QString());
    }
}

void CustomPromptDialog::cancel() {
    if (m_done) m_done(std::nullopt);
}

QCoro::Task<void> CustomPromptDialog::save() {
    // m_saving is set only while the overlap question is open, so a second press during that time
    // does nothing.
    if (m_saving) co_return;
    // The dialog can be destroyed while the coroutine waits below, so it needs a pointer that
    // turns null by itself.
    QPointer<CustomPromptDialog> self(this);
    const QString text = m_message->text().trimmed();
    const std::optional<QString> textError = validateCalloutMessage(text);
    // Passing the empty optional on success also removes an earlier error from the field. A
    // message error is shown at the field itself, so the shared error line is cleared.
    m_message->setError(textError);
    if (textError) {
        setError(std::nullopt);
        co_return;
    }
    const std::optional<int> at = parseMmss(m_time->text());
    // Both ends are allowed: 5400 seconds (90 minutes) passes, 5401 does not.
    if (!at || *at < 0 || *at > kMaxTimeSeconds) {
        setError(QStringLiteral("Time must be m:ss between 0:00 and ") + formatMmss(kMaxTimeSeconds) + QStringLiteral("."));
        co_return;
    }
    CalloutTrigger trigger;
    trigger.type = QStringLiteral("time");
    trigger.atTimeSeconds = *at;
    trigger.countdown = false;
    // With the repeat off, interval and end stay unset, which makes this a one-time prompt
    // whatever the hidden fields contain.
    if (m_repeat) {
        const std::optional<int> every = parseMmss(m_every->text());
        if (!every || *every < kMinRepeatSeconds || *every > kMaxRepeatSeconds) {
            setError(QStringLiteral("Repeat interval must be between ") + formatMmss(kMinRepeatSeconds) + QStringLiteral(" and ") +
                     formatMmss(kMaxRepeatSeconds) + QStringLiteral("."));
            co_return;
        }
        const std::optional<int> until = parseMmss(m_until->text());
        // The end must be strictly later: with a start of 12:00 (720), an end of 720 is refused
        // and 721 passes.
        if (!until || *until <= *at) {
            setError(QStringLiteral("The repeat must end after the start time."));
            co_return;
        }
        trigger.repeatIntervalSeconds = *every;
        trigger.repeatUntilSeconds = *until;
    }
    const QList<int> times = promptFireTimes(trigger);
    // An edit passes its own id so that the stored copy of this prompt can be told apart from the
    // other call-outs. A new prompt, also one from a template, has none.
    const std::optional<QString> ownId = m_existing ? std::optional<QString>(m_existing->id) : std::nullopt;
    const QList<CalloutClash> clashes = draftClashes(m_roles, times, ownId, m_rules);
    if (!clashes.isEmpty()) {
        m_saving = true;
        const std::optional<bool> keep = co_await showCalloutOverlapDialog(this, clashes);
        // Check self before touching any member. m_saving must then be reset before the next
        // return, or every later save would be ignored.
        if (!self) co_return;
        m_saving = false;
        // Both false and a question closed without an answer keep the form open with its input.
        if (keep != true) co_return;
    }
    setError(std::nullopt);
    // Filled by position, so the order must match the fields of CustomPromptRecord; chime and
    // quiet gate are both bool and would swap unnoticed.
    CustomPromptRecord record{m_chime, m_quietGate, m_roles, text, trigger};
    // Keep this as the last step: the callback can close the overlay that holds this dialog.
    if (m_done) m_done(record);
}

QCoro::Task<std::optional<CustomPromptRecord>> showCustomPromptDialog(QWidget* context, std::optional<CustomPrompt> existing,
                                                                      std::optional<CustomPrompt> templatePrompt, CalloutRulesState rules) {
    // The callback has to exist before the overlay does, so it shares two holders with this
    // coroutine: one for the route, handed to runDialog as well, and one for the answer.
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    auto answer = std::make_shared<std::optional<CustomPromptRecord>>();
    auto* dialog = new CustomPromptDialog(std::move(existing), std::move(templatePrompt), std::move(rules),
                                          [route, answer](std::optional<CustomPromptRecord> record) {
                                              *answer = std::move(record);
                                              // The answer is stored before closing, because
                                              // closing lets the waiting coroutine go on. A cancel
                                              // closes with an invalid QVariant, which is read
                                              // below as no record.
                                              if (*route) (*route)->close(answer->has_value() ? QVariant(true) : QVariant());
                                          });
    const QVariant result = co_await runDialog(context, dialog, route);
    if (!result.isValid()) co_return std::nullopt;
    co_return *answer;
}
