/*
 * Builds the three dialogs and runs each one as a coroutine that ends with an optional answer. A
 * show function makes a shared, still empty route pointer, gives the dialog a callback that
 * captures it, and then awaits runDialog, which fills the pointer once the overlay host has the
 * dialog. A button press reaches the callback, which closes the route with a QVariant, and the
 * awaited result is turned back into an optional. An invalid QVariant stands for no answer
 * throughout. The build functions and the reword widget know nothing of the overlay and only call
 * back with a value.
 */
#include "presentation/widgets/callouts/builtin/builtin_callout_dialogs.h"
#include "presentation/widgets/common/bare_layouts.h"

#include "data/models/callouts/callout_text.h"
#include "presentation/widgets/callouts/builtin/builtin_callout_rows.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/ui_scale.h"

#include <QBoxLayout>
#include <QCoroSignal>
#include <QPointer>
#include <memory>

namespace {
constexpr auto bareColumn = [](QWidget* owner) { return bare_layouts::vbox(owner); };

// Shows `dialog` and waits for its route to finish; `wire` gets the route so the dialog's buttons
// can close it with their answer.
QCoro::Task<QVariant> runDialog(QWidget* context, QWidget* dialog, std::shared_ptr<QPointer<OverlayRoute>> route) {
    // With no overlay host the dialog cannot be shown. It has no parent to free it at this point,
    // so it is deleted here, and the caller sees the same invalid result as after "Cancel".
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        delete dialog;
        co_return QVariant();
    }
    DialogOptions options;
    options.barrierDismissible = true;
    *route = host->showDialog(dialog, options);
    // The route is stored before this wait, so a button pressed while the coroutine is suspended
    // finds it. The value carried by the finished signal becomes the result.
    const QVariant result = co_await qCoro(route->data(), &OverlayRoute::finished);
    co_return result;
}

} // namespace

// ---- reword -------------------------------------------------------------------------------------

QString RewordDialog::titleFor(const QString& ruleId) {
    return QStringLiteral("Reword \u201C") + builtinRuleName(ruleId) + QStringLiteral("\u201D");
}

// The callback takes the answer in one of three forms: nothing for "Cancel", the catalog words for
// "Use default", or the checked words for "Save". The widget does not close itself; that is left
// to the callback.
RewordDialog::RewordDialog(CatalogRule rule, QString initialText, std::function<void(std::optional<QString>)> done, QWidget* parent)
    : QWidget(parent), m_rule(std::move(rule)), m_done(std::move(done)) {
    setObjectName(QStringLiteral("callout-reword-dialog"));
    auto* content = new QWidget;
    auto* col = bareColumn(content);
    SettingsFieldConfig fc;
    fc.label = QStringLiteral("WORDS");
    fc.maxLines = 2;
    fc.maxLength = 120;
    fc.autofocus = true;
    m_field = new SettingsField(fc, content);
    m_field->setObjectName(QStringLiteral("callout-reword-field"));
    m_field->setText(initialText);
    col->addWidget(m_field);
    // The shake around the two-line editor takes the editor's own size hint, which is taller than
    // the two lines the editor is held to: hold the shake to the editor's height too.
    if (QWidget* shake = m_field->shake()) {
        // The lambda outlives this constructor, so the editor is held through a QPointer and
        // skipped once it is gone.
        QPointer<QWidget> editor = m_field->editor();
        watchUiScale(m_field, [shake, editor](const UiMetrics&) {
            if (editor) shake->setMaximumHeight(editor->maximumHeight());
        });
    }
    watchUiScale(content, [col](const UiMetrics& m) { col->setSpacing(qRound(m.px(8))); });
    m_preview = new CalloutPreviewButton(initialText, 18, false, content);
    m_preview->setObjectName(QStringLiteral("callout-reword-preview"));
    col->addWidget(m_preview, 0, Qt::AlignRight);
    // The preview follows the field as it is edited, before any check, so it can speak words that
    // "Save" would still refuse.
    connect(m_field, &SettingsField::textChanged, m_preview, &CalloutPreviewButton::setText);

    m_cancel = CustomButton::text(QStringLiteral("Cancel"), [this] {
        if (m_done) m_done(std::nullopt);
    });
    m_cancel->setObjectName(QStringLiteral("callout-reword-cancel"));
    // The catalog words need no check: they are what the coach ships with.
    m_default = CustomButton::outlined([this] {
        // Answers with the catalog text itself rather than with nothing, so the caller can tell
        // this choice from "Cancel".
        if (m_done) m_done(m_rule.text);
    }, QStringLiteral("Use default"), false, ButtonSize::small);
    m_default->setObjectName(QStringLiteral("callout-reword-default"));
    m_save = CustomButton::filled([this] { save(); }, QStringLiteral("Save"), false, ButtonSize::small);
    m_save->setObjectName(QStringLiteral("callout-reword-save"));

    SettingsDialogConfig dc;
    dc.title = titleFor(m_rule.id);
    dc.body = kLine;
    dc.content = content;
    dc.actions = {m_cancel, m_default, m_save};
    dc.width = 480;
    auto* dialog = new SettingsDialog(dc, this);
    bareColumn(this)->addWidget(dialog);
}

// The trimmed text is both what is checked and what is answered: "  Go now  " is validated and
// returned as "Go now". On an error the callback is not called, so the dialog stays open with the
// user's text in place.
void RewordDialog::save() {
    const QString words = m_field->text().trimmed();
    if (const std::optional<QString> error = validateCalloutMessage(words)) {
        m_field->setError(error);
        return;
    }
    // Removes the error left by an earlier failed attempt before answering.
    m_field->setError(std::nullopt);
    if (m_done) m_done(words);
}

QCoro::Task<std::optional<QString>> showRewordDialog(QWidget* context, CatalogRule rule, QString initialText) {
    // The callback has to exist before the dialog, and the dialog before its route, so both sides
    // share this holder and runDialog fills it later. The inner QPointer makes a press without a
    // live route do nothing.
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    auto* dialog = new RewordDialog(std::move(rule), std::move(initialText), [route](std::optional<QString> answer) {
        if (*route) (*route)->close(answer ? QVariant(*answer) : QVariant());
    });
    const QVariant result = co_await runDialog(context, dialog, route);
    // Validity decides, not content: an empty string would still be a valid QVariant and count as
    // an answer.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}

// ---- threshold ----------------------------------------------------------------------------------

std::optional<int> parseThresholdText(const QString& text) {
    bool ok = false;
    // Base 10 is fixed, so "010" reads as 10 and "0x10" fails. A number too large for an int fails
    // in the same way as letters do.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

SettingsDialog* buildThresholdDialog(const CatalogRule& rule, const QString& text, std::function<void(std::optional<int>)> done) {
    SettingsFieldConfig fc;
    fc.label = QStringLiteral("THRESHOLD");
    // The help names the catalog threshold even when the user has changed it, with 0 standing in
    // when the catalog has none. The current value is in the field instead.
    fc.help = QStringLiteral("Default ") + BuiltinRowText::thresholdText(rule.trigger, rule.trigger.value.value_or(0));
    fc.maxLines = 1;
    fc.autofocus = true;
    fc.tabular = true;
    auto* field = new SettingsField(fc);
    field->setObjectName(QStringLiteral("callout-threshold-field"));
    field->setText(text);
    // A number pad where the platform has one.
    if (QWidget* editor = field->editor()) editor->setInputMethodHints(Qt::ImhDigitsOnly);

    auto* cancel = CustomButton::text(QStringLiteral("Cancel"), [done] { done(std::nullopt); });
    cancel->setObjectName(QStringLiteral("callout-threshold-cancel"));
    // The button's callback is stored apart from the field, so it checks that the field still
    // exists before reading it.
    QPointer<SettingsField> f(field);
    // Text that is not a whole number gives the same empty answer as "Cancel", so "1.5" ends the
    // dialog without a value.
    auto* apply = CustomButton::filled([done, f] { done(f ? parseThresholdText(f->text()) : std::nullopt); }, QStringLiteral("Apply"), false,
                                       ButtonSize::small);
    apply->setObjectName(QStringLiteral("callout-threshold-apply"));

    SettingsDialogConfig dc;
    dc.title = builtinRuleName(rule.id);
    dc.content = field;
    dc.actions = {cancel, apply};
    dc.width = 400;
    auto* dialog = new SettingsDialog(dc);
    dialog->setObjectName(QStringLiteral("callout-threshold-dialog"));
    return dialog;
}

QCoro::Task<std::optional<int>> showThresholdDialog(QWidget* context, CatalogRule rule, QString text) {
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    SettingsDialog* dialog = buildThresholdDialog(rule, text, [route](std::optional<int> value) {
        if (*route) (*route)->close(value ? QVariant(*value) : QVariant());
    });
    const QVariant result = co_await runDialog(context, dialog, route);
    // A threshold of 0 is a valid QVariant and comes back as 0, distinct from no answer.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toInt();
}

// ---- role scope ---------------------------------------------------------------------------------

QString roleScopeText(const QString& name, const QString& roleLabel) {
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D plays for every role. Apply this to ") + roleLabel +
           QStringLiteral(" only, or to all roles?");
}

// The answers are the fixed words "this" and "all", whatever the role label says, so callers can
// compare them without knowing the label.
SettingsDialog* buildRoleScopeDialog(const QString& action, const QString& name, const QString& roleLabel,
                                     std::function<void(std::optional<QString>)> done) {
    auto* cancel = CustomButton::text(QStringLiteral("Cancel"), [done] { done(std::nullopt); });
    cancel->setObjectName(QStringLiteral("callout-scope-cancel"));
    auto* all = CustomButton::outlined([done] { done(QStringLiteral("all")); }, QStringLiteral("All roles"), false, ButtonSize::small);
    all->setObjectName(QStringLiteral("callout-scope-all"));
    auto* only = CustomButton::filled([done] { done(QStringLiteral("this")); }, roleLabel + QStringLiteral(" only"), false, ButtonSize::small);
    only->setObjectName(QStringLiteral("callout-scope-this"));
    SettingsDialogConfig dc;
    dc.title = action + QStringLiteral(" for which roles?");
    dc.body = roleScopeText(name, roleLabel);
    dc.actions = {cancel, all, only};
    dc.width = 440;
    auto* dialog = new SettingsDialog(dc);
    dialog->setObjectName(QStringLiteral("callout-scope-dialog"));
    return dialog;
}

QCoro::Task<std::optional<QString>> askRoleScope(QWidget* context, QString action, QString name, QString roleLabel) {
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    SettingsDialog* dialog = buildRoleScopeDialog(action, name, roleLabel, [route](std::optional<QString> answer) {
        if (*route) (*route)->close(answer ? QVariant(*answer) : QVariant());
    });
    // A tap outside closes the route without going through the callback, and ends up as nullopt
    // below just as "Cancel" does.
    const QVariant result = co_await runDialog(context, dialog, route);
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toString();
}
