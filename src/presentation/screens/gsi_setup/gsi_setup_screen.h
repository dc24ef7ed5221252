#pragma once
// "/gsi-setup": with the player's permission Vexarin finds Dota 2 (or takes the folder the player
// picks), writes the GSI file and records the setup, then leads to the performance profile. Every
// question and outcome is a dialog that only its own buttons close.
#include "presentation/widgets/common/page_kit.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class GsiSetupProvider;
class QFileDialog;
class MarkLoader;
#include "presentation/widgets/common/overlay_host.h"

class GsiSetupScreen : public QWidget {
    Q_OBJECT
public:
    // Asks for a directory with the given title; none when cancelled.
    using FolderChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, QString title)>;
    enum class Dialog { none, permission, notFound, wrongFolder, connected };

    static constexpr const char* kPickerTitle = "Select your Dota 2 folder";

    // `chooser` defaults to the app's folder picker (a non-native file dialog).
    GsiSetupScreen(GsiSetupProvider* provider, ScreenGo go, FolderChooser chooser = {}, QWidget* parent = nullptr);
    ~GsiSetupScreen() override;

    Dialog openDialog() const;
    OverlayRoute* dialogRoute() const { return m_route; }
    // The loader's caption while the provider is busy, else empty.
    QString busyCaption() const;
    static QString captionFor(int state);

    // Closes the open dialog and shows `dialog` (the flow's own steps, previews).
    void showDialog(Dialog dialog);

    // The app's picker: a non-native directory dialog, awaited without a nested event loop.
    static QCoro::Task<std::optional<QString>> pickFolderWithDialog(QWidget* parent, QString title);
    // That dialog, not yet opened: directories only, hidden ones shown, at the first Steam root.
    static QFileDialog* makeFolderDialog(QWidget* parent, const QString& title);

private:
    void refresh();
    void closeDialog();
    bool stillOpen() const;
    QCoro::Task<void> runAutomatic();
    QCoro::Task<void> chooseFolder();
    QCoro::Task<void> finish();

    QPointer<GsiSetupProvider> m_provider;
    ScreenGo m_go;
    FolderChooser m_chooser;
    QWidget* m_busy = nullptr;
    MarkLoader* m_loader = nullptr;
    QPointer<OverlayRoute> m_route;
    Dialog m_dialog = Dialog::none;
};
