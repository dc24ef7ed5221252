#pragma once
// The player is told, once and inside the window, that the local store could not be read and was
// started afresh: what that cost them and where the old file was kept.
#include <QString>

class QWidget;

namespace StorageResetNotice {
// How long the snack bar stays: long enough to read a path.
inline constexpr int kShownMs = 15000;
QString text(const QString& movedAsidePath);
// Shows the notice on `window`'s overlay when `movedAsidePath` is not empty and it has not been
// shown for that file yet; true when it was shown now.
bool showIfReset(QWidget* window, const QString& movedAsidePath);
}
