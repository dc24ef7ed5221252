/*
 * Leads the player through connecting the game as a chain of dialogs and coroutines. The
 * permission dialog opens after the first frame; each button closes its dialog and starts
 * runAutomatic(), chooseFolder() or finish(), and each of these ends by showing the next dialog or
 * by going to the performance profile. The provider does the actual work, and its changed signal
 * drives refresh(), which shows the loader independently of the dialogs. m_route and m_dialog
 * describe the one open dialog. After each co_await the screen may be gone, so the coroutines
 * check for that before they touch a member.
 */
#include "presentation/screens/gsi_setup/gsi_setup_screen.h"

#include "core/services/gsi/gsi_service.h"
#include "presentation/providers/gsi_setup_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/page_headers.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QDir>
#include <QPainter>
#include <QVBoxLayout>

namespace {
using argb::c;

const QString kNoteText = QStringLiteral(
    "Live coaching needs match data sharing turned on in Dota 2:\n\n1. Launch Dota 2.\n2. Open Settings, then Social, then "
    "Options.\n3. Tick Expose Public Match Data.\n\nLive coaching does not work until this is on.");

// A dialog's 32-unit icon in the neutral colour.
class DialogIcon : public QWidget {
public:
    DialogIcon(QString path, QWidget* parent = nullptr) : QWidget(parent), m_path(std::move(path)) {
        ensureKitResources();
        setObjectName(QStringLiteral("gsi-dialog-icon"));
        // Reads m_path, because the path parameter has already been moved from.
        setProperty("iconPath", m_path);
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(QSize(qRound(m.logical(32)), qRound(m.logical(32)))); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        IconCache::instance().paint(p, m_path, rect(), c(AppPalette::muted));
    }

private:
    QString m_path;
};

// The connected dialog's note: a raised panel with an amber left edge.
class StepNote : public QWidget {
public:
    explicit StepNote(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("gsi-connected-note"));
        auto* col = new QVBoxLayout(this);
        col->setSpacing(0);
        watchUiScale(this, [col](const UiMetrics& m) {
            // The 16-unit left margin includes the 3-unit edge drawn in paintEvent(), which leaves
            // 13 units between the edge and the text.
            col->setContentsMargins(qRound(m.logical(16)), qRound(m.logical(12)), qRound(m.logical(14)), qRound(m.logical(12)));
            col->setSpacing(qRound(m.logical(8)));
        });
        auto* eyebrow = new KitText(QStringLiteral("One more step").toUpper(), KitText::fixed(AppTheme::eyebrow11Fixed(c(AppPalette::caution))),
                                    KitTextOptions{}, this);
        eyebrow->setObjectName(QStringLiteral("gsi-connected-note-eyebrow"));
        col->addWidget(eyebrow);
        auto* body = new KitText(kNoteText, KitText::fixed(AppTheme::body13Fixed()), KitTextOptions{}, this);
        body->setObjectName(QStringLiteral("gsi-connected-note-text"));
        col->addWidget(body);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const UiMetrics m = UiMetrics::of(this);
        // The panel fill goes first, since it covers the whole rectangle and would hide the edge
        // if it were drawn after it.
        p.fillRect(rect(), c(AppPalette::raised));
        p.fillRect(QRectF(0, 0, m.logical(3), height()), c(AppPalette::caution));
    }
};

// The fixed parts of one dialog. The key becomes the dialog's object name; its buttons are added
// in showDialog().
struct DialogSpec {
    const char* key;
    QString icon;
    QString title;
    QString body;
};

// The switch has no default, so a compiler can warn when a new Dialog value lacks a case. none
// leaves the switch and gets the empty spec.
DialogSpec descFor(GsiSetupScreen::Dialog d) {
    switch (d) {
    case GsiSetupScreen::Dialog::permission:
        return {"gsi-dialog-permission", QStringLiteral(":/icons/folder-open.svg"), QStringLiteral("Allow file access"),
                QStringLiteral("Vexarin adds one configuration file to your Dota 2 folder so it can read live game data. Live coaching "
                               "depends on it.")};
    case GsiSetupScreen::Dialog::notFound:
        return {"gsi-dialog-not-found", QStringLiteral(":/icons/error-outline.svg"), QStringLiteral("Dota 2 not found"),
                QStringLiteral("Vexarin could not find your Dota 2 folder. Select it yourself, or check that Dota 2 is installed through "
                               "Steam.")};
    case GsiSetupScreen::Dialog::wrongFolder:
        return {"gsi-dialog-wrong-folder", QStringLiteral(":/icons/folder-off.svg"), QStringLiteral("Not a Dota 2 folder"),
                QStringLiteral("That folder is not a Dota 2 installation. Select the \"dota 2 beta\" folder.")};
    case GsiSetupScreen::Dialog::connected:
        return {"gsi-dialog-connected", QStringLiteral(":/icons/check-circle-outline.svg"), QStringLiteral("Dota 2 is connected"),
                QStringLiteral("The configuration file is in place.")};
    case GsiSetupScreen::Dialog::none: break;
    }
    return {"", {}, {}, {}};
}

// Hands back the same button, so it can be named inside an action list.
CustomButton* named(CustomButton* b, const char* key) {
    b->setObjectName(QLatin1String(key));
    return b;
}
}  // namespace

// An empty chooser is replaced here by the built-in picker, so chooseFolder() can call m_chooser
// without testing it.
GsiSetupScreen::GsiSetupScreen(GsiSetupProvider* provider, ScreenGo go, FolderChooser chooser, QWidget* parent)
    : QWidget(parent), m_provider(provider), m_go(std::move(go)), m_chooser(chooser ? std::move(chooser) : FolderChooser(&pickFolderWithDialog)) {
    setObjectName(QStringLiteral("GsiSetupScreen"));
    QVBoxLayout* outer = pageBackgroundColumn(this);
    // The helper returns only the column; its parent widget is the background that the scroll
    // column is parented to.
    QWidget* background = outer->parentWidget();

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    HeaderBandConfig header;
    header.eyebrow = QStringLiteral("Game state integration");
    header.title = QStringLiteral("Connect Vexarin to Dota 2");
    header.subtitle = QStringLiteral("Vexarin reads live game data from Dota 2 to coach you during a match.");
    header.revealId = QStringLiteral("gsi-setup.header");
    header.centred = true;
    auto* band = new HeaderBand(header, content);
    // The anchor key is the header's identity until the tour attaches its anchors.
    band->setObjectName(QStringLiteral("gsi-setup.header"));
    col->addWidget(band);

    m_busy = new QWidget(content);
    m_busy->setObjectName(QStringLiteral("gsi-setup-busy"));
    auto* busyCol = new QVBoxLayout(m_busy);
    busyCol->setContentsMargins(0, 0, 0, 0);
    busyCol->setSpacing(0);
    busyCol->addWidget(scaledGap(m_busy, [](const UiMetrics& m) { return m.logical(48); }));
    m_loader = new MarkLoader(std::nullopt, 40, m_busy);
    m_loader->setObjectName(QStringLiteral("gsi-setup-loader"));
    busyCol->addWidget(m_loader, 0, Qt::AlignHCenter);
    col->addWidget(m_busy);

    outer->addWidget(new CentredScrollColumn(content, CentredScrollColumn::Config{640, 0, std::nullopt, QStringLiteral("gsi-setup-column")},
                                             background));

    if (m_provider) connect(m_provider, &GsiSetupProvider::changed, this, &GsiSetupScreen::refresh);
    // Has to follow the building of m_busy and m_loader, which refresh() uses without a check. It
    // also picks up a state the provider was already in before the connection was made.
    refresh();

    QPointer<GsiSetupScreen> self(this);
    // The page can be left before the first frame is over, so the screen, the provider and the
    // mounted state are all checked before the question is asked.
    afterNextFrame(this, [self] {
        if (!self || !self->m_provider || !self->stillOpen()) return;
        self->m_provider->requestPermission();
        self->showDialog(Dialog::permission);
    });
}

// A dialog that outlived the screen could not be closed any more: its buttons do nothing once
// their pointer to the screen is null.
GsiSetupScreen::~GsiSetupScreen() { closeDialog(); }

// Takes the state as an int, which keeps the provider's enum out of the header. A state without a
// caption gives an empty string, and refresh() reads that as not busy.
QString GsiSetupScreen::captionFor(int state) {
    switch (GsiSetupState(state)) {
    case GsiSetupState::searching: return QStringLiteral("Looking for Dota 2");
    case GsiSetupState::creatingConfig: return QStringLiteral("Writing the configuration file");
    case GsiSetupState::verifying: return QStringLiteral("Checking the setup");
    default: return {};
    }
}

QString GsiSetupScreen::busyCaption() const { return m_provider ? captionFor(int(m_provider->state())) : QString(); }

// The route is asked as well as m_dialog, because a route can close or be destroyed without
// passing through closeDialog(), and m_dialog would then still hold the old value.
GsiSetupScreen::Dialog GsiSetupScreen::openDialog() const { return m_route && m_route->isOpen() ? m_dialog : Dialog::none; }

// The caption doubles as the busy flag. The loader keeps its last label while it is hidden.
void GsiSetupScreen::refresh() {
    const QString caption = busyCaption();
    m_busy->setVisible(!caption.isEmpty());
    if (!caption.isEmpty()) m_loader->setLabel(caption);
}

bool GsiSetupScreen::stillOpen() const { return isPageMounted(this); }

// Both fields are reset at once, so openDialog() says none even if the route object lives on for a
// while. m_route is a QPointer and is null when the route has already been destroyed.
void GsiSetupScreen::closeDialog() {
    if (m_route) m_route->close();
    m_route = nullptr;
    m_dialog = Dialog::none;
}

void GsiSetupScreen::showDialog(Dialog dialog) {
    closeDialog();
    const DialogSpec desc = descFor(dialog);
    QPointer<GsiSetupScreen> self(this);
    // Every button closes its dialog first, then takes its step.
    auto then = [self](std::function<void(GsiSetupScreen&)> step) {
        return [self, step] {
            if (!self) return;
            self->closeDialog();
            step(*self);
        };
    };
    NonDismissibleDialogConfig cfg;
    cfg.icon = new DialogIcon(desc.icon);
    cfg.title = desc.title;
    cfg.message = desc.body;
    switch (dialog) {
    case Dialog::permission:
        // The task that the step returns is dropped. A QCoro task starts at once and runs on
        // without its handle, so the work continues after the click handler has returned.
        cfg.actions = {named(CustomButton::filled(then([](GsiSetupScreen& s) { s.runAutomatic(); }), QStringLiteral("Allow")), "gsi-allow")};
        break;
    case Dialog::notFound:
        cfg.actions = {named(CustomButton::text(QStringLiteral("Try again"), then([](GsiSetupScreen& s) { s.runAutomatic(); }), false,
                                                ButtonSize::medium),
                             "gsi-try-again"),
                       named(CustomButton::filled(then([](GsiSetupScreen& s) { s.chooseFolder(); }), QStringLiteral("Select folder")),
                             "gsi-select-folder")};
        break;
    case Dialog::wrongFolder:
        cfg.actions = {named(CustomButton::filled(then([](GsiSetupScreen& s) { s.chooseFolder(); }), QStringLiteral("Select again")),
                             "gsi-select-again")};
        break;
    case Dialog::connected:
        cfg.content = new StepNote;
        cfg.actions = {named(CustomButton::filled(then([](GsiSetupScreen& s) { s.finish(); }), QStringLiteral("I understand")),
                             "gsi-understand")};
        break;
    case Dialog::none: return;
    }
    auto* box = new NonDismissibleDialog(cfg);
    box->setObjectName(QLatin1String(desc.key));
    // closeDialog() above reset both fields, so the kind and the route are set here together and
    // openDialog() can read them as a pair.
    m_dialog = dialog;
    m_route = NonDismissibleDialog::show(this, box);
}

QCoro::Task<void> GsiSetupScreen::runAutomatic() {
    if (!m_provider) co_return;
    // These weak copies live in the coroutine's own frame. After the wait, this may be dangling,
    // so self has to be tested before a member is read or called.
    QPointer<GsiSetupScreen> self(this);
    QPointer<GsiSetupProvider> provider = m_provider;
    co_await provider->startSetup();
    if (!self || !provider || !self->stillOpen()) co_return;
    // Every end state other than success leads to the not-found dialog, where the player can try
    // again or pick a folder.
    showDialog(provider->state() == GsiSetupState::success ? Dialog::connected : Dialog::notFound);
}

// Asks for a folder, validates it, then writes the file, with the same three checks after each
// wait. Every way out with the screen still open shows a dialog, so the player is not left on a
// page without a next step.
QCoro::Task<void> GsiSetupScreen::chooseFolder() {
    if (!m_provider) co_return;
    QPointer<GsiSetupScreen> self(this);
    QPointer<GsiSetupProvider> provider = m_provider;
    const std::optional<QString> folder = co_await m_chooser(this, QString::fromLatin1(kPickerTitle));
    if (!self || !provider || !self->stillOpen()) co_return;
    // A cancelled picker counts like an empty path and returns to the not-found dialog, which
    // offers both ways on.
    if (!folder || folder->isEmpty()) {
        showDialog(Dialog::notFound);
        co_return;
    }
    // Validation comes before anything is written. A folder that fails leads to a dialog whose
    // single button starts this method again.
    const bool valid = co_await provider->validateManualPath(*folder);
    if (!self || !provider || !self->stillOpen()) co_return;
    if (!valid) {
        showDialog(Dialog::wrongFolder);
        co_return;
    }
    co_await provider->createConfigAt(*folder);
    if (!self || !provider || !self->stillOpen()) co_return;
    // The result of writing is read from the provider's state, as in runAutomatic(), not from a
    // return value.
    showDialog(provider->state() == GsiSetupState::success ? Dialog::connected : Dialog::notFound);
}

QCoro::Task<void> GsiSetupScreen::finish() {
    if (!m_provider) co_return;
    QPointer<GsiSetupScreen> self(this);
    QPointer<GsiSetupProvider> provider = m_provider;
    // False means the setup was not recorded: the screen then stays and shows a dialog instead of
    // moving on.
    const bool recorded = co_await provider->completeSetup();
    if (!self || !self->stillOpen()) co_return;
    if (!recorded) {
        showDialog(Dialog::notFound);
        co_return;
    }
    // Navigation is the last act, since it can take this screen away and nothing may use a member
    // afterwards.
    if (m_go) m_go(QStringLiteral("/performance-profile"), {});
}

QFileDialog* GsiSetupScreen::makeFolderDialog(QWidget* parent, const QString& title) {
    auto* dialog = new QFileDialog(parent ? parent->window() : nullptr, title);
    // The dialog has to survive its own closing: pickFolderWithDialog() reads the selection after
    // finished and then deletes the dialog itself.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Chosen ahead of the other properties, because Qt wants this option settled before the dialog
    // is set up further.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setFileMode(QFileDialog::Directory);
    // Steam lives under dot-folders ("~/.steam", "~/.local/share", "~/.var/app"): hidden ones are
    // shown, and the dialog starts in the first Steam root there is.
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    // Without a Steam root the dialog starts in the home directory.
    dialog->setDirectory(GsiService::steamRoot().value_or(qEnvironmentVariable("HOME")));
    return dialog;
}

QCoro::Task<std::optional<QString>> GsiSetupScreen::pickFolderWithDialog(QWidget* parent, QString title) {
    QPointer<QFileDialog> dialog = makeFolderDialog(parent, title);
    // open() returns at once and the wait is on the finished signal, so the rest of the program
    // keeps running while the player browses.
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The dialog belongs to the window and can be destroyed with it during the wait; that counts
    // as cancelled.
    if (!dialog) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    // The result code is tested as well as the list, because a rejected dialog can still report a
    // selection.
    if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}
