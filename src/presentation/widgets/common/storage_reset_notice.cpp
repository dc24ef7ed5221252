/*
 * Words the notice about a reset store and puts it on the window's overlay, at most once per file
 * path while the program runs.
 */
#include "presentation/widgets/common/storage_reset_notice.h"

#include "presentation/widgets/common/overlay_host.h"

#include <QSet>

namespace StorageResetNotice {

QString text(const QString& movedAsidePath) {
    return QStringLiteral("Your saved data could not be read and was reset: sign in again and redo the agreement, "
                          "the GSI set-up and your settings. The old file was kept at %1")
        .arg(movedAsidePath);
}

bool showIfReset(QWidget* window, const QString& movedAsidePath) {
    static QSet<QString> shown;
    if (!window || movedAsidePath.isEmpty() || shown.contains(movedAsidePath)) return false;
    OverlayHost* host = OverlayHost::of(window);
    if (!host) return false;
    // Remembered only once an overlay was found, so a call that came too early returns false and
    // can be repeated.
    shown.insert(movedAsidePath);
    host->showSnackBar(text(movedAsidePath), kShownMs);
    return true;
}

} // namespace StorageResetNotice
