/*
 * Answers whether a write or a detection may go ahead, letting everything through outside the test
 * harness. Under it, write paths are brought to one textual form and compared with the temporary
 * directory, and each kind of refusal is logged once per run.
 */
#include "core/utils/side_effect_guard.h"

#include "core/utils/console_log.h"
#include "core/utils/test_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <atomic>

namespace {
bool isInside(const QString& path, const QString& dir) {
    if (dir.isEmpty()) return false;
    if (dir == QLatin1String("/")) return true;
    // The added slash keeps "/tmpfiles" from counting as inside "/tmp".
    return path == dir || path.startsWith(dir + QLatin1Char('/'));
}

void noticeOnce(std::atomic_bool& said, const QString& line) {
    // The exchange lets one caller alone see false, so threads refused together still log one
    // line.
    if (!said.exchange(true)) consoleLog(line);
}
}  // namespace

// Works on the text alone, so the path need not exist yet.
QString SideEffectGuard::normalForm(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(QLatin1Char('/'))) p = QDir::currentPath() + QLatin1Char('/') + p;
    QStringList out;
    for (const QString& seg : p.split(QLatin1Char('/'))) {
        if (seg.isEmpty() || seg == QLatin1String(".")) continue;
        if (seg == QLatin1String("..")) {
            // At the root there is nothing left to remove: "/../a" becomes "/a".
            if (!out.isEmpty()) out.removeLast();
            continue;
        }
        out << seg;
    }
    return QLatin1Char('/') + out.join(QLatin1Char('/'));
}

bool SideEffectGuard::allowsWrite(const QString& path) {
    if (!isTestHarness()) return true;
    const QString target = normalForm(path);
    const QString temp = normalForm(QDir::tempPath());
    // Empty when the directory does not exist; then only the unresolved form is compared.
    const QString resolved = QFileInfo(QDir::tempPath()).canonicalFilePath();
    const bool ok = isInside(target, temp) || (!resolved.isEmpty() && isInside(target, normalForm(resolved)));
    if (!ok) {
        static std::atomic_bool said{false};
        noticeOnce(said, QStringLiteral("[GSI] test harness: writes outside the temporary directory are refused"));
    }
    return ok;
}

bool SideEffectGuard::allowsDetection() {
    if (!isTestHarness()) return true;
    static std::atomic_bool said{false};
    noticeOnce(said, QStringLiteral("[GSI] test harness: skipping real Dota 2 detection"));
    return false;
}
