/*
 * Builds the settings rows for deleting an account or local data, and the dialog both use, told
 * apart by its Kind. The typed phrase, the error and the running deletion live in AuthProvider;
 * the dialog writes the typed text there and redraws from it on changed. A row's open() resets
 * that state, then shows the dialog through the overlay host, whose route is the dialog's way to
 * close itself. submit() either clears local state at once or hands over to a coroutine that waits
 * for the backend first.
 */
#include "presentation/widgets/settings/account_deletion.h"

#include "core/config/app_config.h"
#include "presentation/providers/auth_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"

#include <QCoroSignal>
#include <QUrl>
#include <QVBoxLayout>

namespace {
using argb::c;

// Used twice: under the title of the data row and as the body of its dialog.
const QString kDataRowText = QStringLiteral("Clears your data on this computer and signs you out. To delete the data we hold, use Review deletion.");

CustomButton* destructiveButton(const QString& label, std::function<void()> onPressed) {
    CustomButtonConfig cfg;
    cfg.variant = ButtonVariant::filled;
    cfg.size = ButtonSize::small;
    cfg.text = label;
    cfg.backgroundColor = c(SettingsColors::error);
    cfg.textColor = c(SettingsColors::onDestructive);
    cfg.glow = false;
    cfg.onPressed = std::move(onPressed);
    return new CustomButton(cfg);
}

// Starts from the button's current config, so colours, size and variant stay as they were. An
// empty action is how this code turns a button off.
void setAction(CustomButton* b, const QString& label, std::function<void()> action) {
    CustomButtonConfig cfg = b->config();
    cfg.text = label;
    cfg.onPressed = std::move(action);
    b->setConfig(cfg);
}

// Takes over the dialog: without an overlay host it is deleted here and null comes back, so a
// caller mustn't use its dialog pointer afterwards.
OverlayRoute* showConfirmation(QWidget* context, DeleteConfirmationDialog* dialog) {
    OverlayHost* host = OverlayHost::of(context);
    if (!host) {
        delete dialog;
        return nullptr;
    }
    DialogOptions opts;
    // No outside tap closes it. Escape is its "Go back", and does nothing while "Go back" can't be
    // pressed (a deletion running).
    opts.barrierDismissible = false;
    opts.escapeDismisses = false;
    // A guarded pointer, as the escape handler is held by the options and may be called once the
    // dialog is gone.
    QPointer<DeleteConfirmationDialog> shown(dialog);
    opts.onEscape = [shown] {
        if (shown) shown->goBackByKey();
    };
    OverlayRoute* route = host->showDialog(dialog, opts);
    // The dialog closes through this route; until it is set, its close() does nothing.
    dialog->setRoute(route);
    return route;
}

// The account flow after the backend's answer. Runs on copies of the providers, not on the
// dialog: once the backend has deleted the account, this computer must sign out even when the
// dialog (or the whole screen) is gone by then.
QCoro::Task<void> runAccountDeletion(QPointer<AuthProvider> auth, QPointer<PerformanceProvider> performance,
                                     QPointer<ProfileProvider> profile, QPointer<DeleteConfirmationDialog> dialog,
                                     std::function<void()> finish) {
    // The parameters are taken by value so that they live in the coroutine's frame across the
    // waits; references to the caller's locals would dangle after the first one.
    if (!auth) co_return;
    const bool accepted = co_await auth->submitDeleteMyAccount();
    // Refused or failed: nothing local is cleared, and the dialog stays open for another try.
    if (!accepted) co_return;
    // The providers are tested again here because they may have been destroyed during the wait.
    if (performance) performance->reset();
    if (profile) profile->reset();
    if (auth) co_await auth->clearAccountFlags();
    // Leaving the screen is the one step that needs the dialog. With it gone, the local state has
    // still been cleared and the account flags too.
    if (dialog && finish) finish();
}
}  // namespace

QString dataDeletionPageUrl() {
    // The default applies when no value is configured.
    return readConfigValue(QStringLiteral("DATA_DELETION_URL")).value_or(QStringLiteral("https://vexarin.gg/legal/data-deletion"));
}

// ---- DeleteConfirmationDialog ----

QString DeleteConfirmationDialog::phraseOf(Kind kind) {
    // The one source for the label, the hint and the comparisons, so what the player is asked to
    // type can't drift from what is accepted.
    return kind == Kind::account ? QStringLiteral("DELETE MY ACCOUNT") : QStringLiteral("DELETE MY DATA");
}

DeleteConfirmationDialog::DeleteConfirmationDialog(Kind kind, AccountDeletionDeps deps, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_deps(std::move(deps)) {
    const bool account = kind == Kind::account;
    setObjectName(account ? QStringLiteral("delete-account-dialog") : QStringLiteral("delete-data-dialog"));
    const QString phrase = phraseOf(kind);
    SettingsFieldConfig fc;
    fc.label = QStringLiteral("Type ") + phrase + QStringLiteral(" to confirm");
    fc.hint = phrase;
    fc.tabular = true;
    m_input = new SettingsField(fc);
    m_input->setObjectName(QStringLiteral("delete-confirmation-field"));
    // The typed text lives in the field from here on; the provider keeps the trimmed copy the
    // buttons test.
    if (m_deps.auth && !m_deps.auth->deleteConfirmationInput().isEmpty()) m_input->setText(m_deps.auth->deleteConfirmationInput());
    // A guarded copy for the lambda below. The connection is made after the field got its initial
    // text, so filling it in doesn't write back to the provider.
    QPointer<AuthProvider> auth = m_deps.auth;
    connect(m_input, &SettingsField::textChanged, this, [auth](const QString& t) {
        if (auth) auth->updateDeleteConfirmationInput(t);
    });
    m_goBack = CustomButton::text(QStringLiteral("Go back"), [this] { close(); });
    m_goBack->setObjectName(QStringLiteral("delete-go-back"));
    // Starts without an action; the rebuild() at the end of the constructor decides whether it
    // gets one.
    m_confirm = destructiveButton(account ? QStringLiteral("Delete account") : QStringLiteral("Delete data"), {});
    m_confirm->setObjectName(QStringLiteral("delete-confirm"));
    SettingsDialogConfig dc;
    dc.eyebrow = account ? QStringLiteral("ACCOUNT") : QStringLiteral("YOUR DATA");
    dc.title = account ? QStringLiteral("Delete your account?") : QStringLiteral("Delete your data?");
    dc.body = account ? QStringLiteral("This will permanently delete your account and all associated data. This action cannot be undone.")
                      : kDataRowText;
    dc.content = m_input;
    dc.actions = {m_goBack, m_confirm};
    dc.width = 440;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsDialog(dc));
    // The dialog is the receiver, so Qt drops the connection when it is destroyed and a later
    // change can't reach a dead dialog.
    if (m_deps.auth) connect(m_deps.auth, &AuthProvider::changed, this, &DeleteConfirmationDialog::rebuild);
    rebuild();
}

// Derives the field, the error and both buttons afresh from the provider, keeping no copy of its
// own. Typing a letter comes back here too: the field updates the provider, and the provider's
// changed signal leads to this method.
void DeleteConfirmationDialog::rebuild() {
    AuthProvider* auth = m_deps.auth;
    const bool account = m_kind == Kind::account;
    // Deleting data sends no request, so that kind never shows a running deletion.
    const bool deleting = account && auth && auth->isDeletingAccount();
    const QString typed = auth ? auth->deleteConfirmationInput() : QString();
    // An exact comparison, case included: "delete my account" doesn't unlock the button. Without a
    // provider the text is empty and the button stays off.
    const bool phraseTyped = typed == phraseOf(m_kind);
    m_input->setEnabled(!deleting);
    m_input->setError(auth ? auth->deleteAccountError() : std::nullopt);
    // While a deletion runs, "Go back" loses its action, which also stops Escape, since
    // goBackByKey() asks whether this button is enabled.
    setAction(m_goBack, QStringLiteral("Go back"), deleting ? std::function<void()>() : [this] { close(); });
    const QString label = account ? (deleting ? QStringLiteral("Deleting\u2026") : QStringLiteral("Delete account")) : QStringLiteral("Delete data");
    // Needs the phrase and no running deletion, so a second press can't send the request twice.
    setAction(m_confirm, label, phraseTyped && !deleting ? std::function<void()>([this] { submit(); }) : std::function<void()>());
}

void DeleteConfirmationDialog::goBackByKey() {
    if (m_goBack->isEnabled()) close();
}

void DeleteConfirmationDialog::close() {
    // The route is a guarded pointer, so closing after it has gone is harmless and does nothing.
    if (m_route) m_route->close();
}

void DeleteConfirmationDialog::submit() {
    // Copied out of the dialog first, because the data branch goes on using them after close(),
    // when the dialog may no longer exist.
    QPointer<AuthProvider> auth = m_deps.auth;
    QPointer<PerformanceProvider> performance = m_deps.performance;
    QPointer<ProfileProvider> profile = m_deps.profile;
    if (m_kind == Kind::data) {
        // Checked here as well as in rebuild(), since submit() is public and can be called without
        // the button.
        if (!auth || auth->deleteConfirmationInput() != phraseOf(m_kind)) return;
        // In this order and without waiting: close, clear the local state, sign out.
        close();
        if (performance) performance->reset();
        if (profile) profile->reset();
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // being awaited.
        auth->clearAccountFlags();
        return;
    }
    QPointer<DeleteConfirmationDialog> self(this);
    // Copied so the callback below can still navigate after it has closed the dialog that owned
    // the original.
    auto go = m_deps.go;
    runAccountDeletion(auth, performance, profile, self, [self, go] {
        // Navigates only from a dialog that is still open. If the player has moved on in the
        // meantime, the sign-out stands but the page isn't changed under them.
        if (!self || !self->m_route || !self->m_route->isOpen()) return;
        self->close();
        if (go) go(QStringLiteral("/login"));
    });
}

// ---- rows ----

DeleteMyAccountWidget::DeleteMyAccountWidget(AccountDeletionDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("delete-my-account"));
    auto* button = CustomButton::outlined([this] { open(); }, QStringLiteral("Delete account"), false, ButtonSize::small);
    button->setObjectName(QStringLiteral("delete-account-open"));
    SettingsRowConfig cfg;
    cfg.title = QStringLiteral("Delete my account");
    cfg.subtitle = QStringLiteral("Permanently remove your account and data.");
    cfg.trailing = button;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsRow(cfg));
}

void DeleteMyAccountWidget::open() {
    // One dialog per row: a second press while it is open does nothing.
    if (m_route && m_route->isOpen()) return;
    // Has to come before the dialog is built, as its constructor fills the field from the
    // provider; a phrase left there would unlock the red button straight away.
    if (m_deps.auth) m_deps.auth->resetDeleteConfirmation();
    m_route = showConfirmation(this, new DeleteConfirmationDialog(DeleteConfirmationDialog::Kind::account, m_deps));
    if (!m_route) return;
    // The route's finished signal covers every way the dialog ends, so the cleanup sits here and
    // not in the dialog's own buttons.
    QPointer<DeleteMyAccountWidget> self(this);
    connect(m_route, &OverlayRoute::finished, this, [self] {
        // A half-typed phrase or an error never outlives the dialog.
        if (self && self->m_deps.auth) self->m_deps.auth->resetDeleteConfirmation();
    });
}

DeleteMyDataWidget::DeleteMyDataWidget(AccountDeletionDeps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps)) {
    setObjectName(QStringLiteral("delete-my-data"));
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* text = new KitText(kDataRowText, [](const UiMetrics& m) {
        return AppTheme::caption11(m.textScale()).withColor(c(SettingsColors::soft));
    });
    col->addWidget(text);
    auto* gap = new QWidget(content);
    // The gap is a widget so its height can follow the interface scale; layout spacing would be a
    // fixed number.
    watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedHeight(qRound(m.px(4))); });
    col->addWidget(gap);
    CustomButtonConfig review;
    review.variant = ButtonVariant::text;
    review.size = ButtonSize::small;
    review.text = QStringLiteral("Review deletion");
    review.textColor = c(SettingsColors::accent);
    review.padding = QMarginsF(0, 0, 0, 0);
    review.onPressed = [this] { reviewDeletion(); };
    auto* reviewButton = new CustomButton(review);
    reviewButton->setObjectName(QStringLiteral("delete-data-review"));
    col->addWidget(reviewButton, 0, Qt::AlignLeft);
    auto* button = CustomButton::outlined([this] { open(); }, QStringLiteral("Delete data"), false, ButtonSize::small);
    button->setObjectName(QStringLiteral("delete-data-open"));
    SettingsRowConfig cfg;
    cfg.title = QStringLiteral("Delete my data");
    cfg.subtitleContent = content;
    cfg.trailing = button;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SettingsRow(cfg));
}

void DeleteMyDataWidget::open() {
    if (m_route && m_route->isOpen()) return;
    // Clears what the other dialog may have left, since both kinds share the provider's single
    // input.
    if (m_deps.auth) m_deps.auth->resetDeleteConfirmation();
    m_route = showConfirmation(this, new DeleteConfirmationDialog(DeleteConfirmationDialog::Kind::data, m_deps));
}

void DeleteMyDataWidget::reviewDeletion() {
    // Without a provider of its own the row falls back to the app-wide one; all it needs from it
    // is the function that opens links.
    AuthProvider* auth = m_deps.auth ? m_deps.auth : AuthProvider::appInstance();
    if (!auth) return;
    // The lambda captures nothing and takes opener and url as parameters: those are copied into
    // the coroutine's frame, while the lambda object itself is gone at the end of this statement.
    // A capture would dangle as soon as the opener suspends.
    [](AuthProvider::UrlOpener opener, QUrl url) -> QCoro::Task<void> {
        try {
            const bool opened = co_await opener(url, UrlLaunchMode::externalApplication);
            (void)opened;
        } catch (...) {
        }
    }(auth->urlOpener(), QUrl(dataDeletionPageUrl()));
}
