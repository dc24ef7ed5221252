// Runs the real Dota 2 detection and game-process check outside the test harness, in a process of
// its own (the harness variable is read once per process). The test that starts it removes the
// variable and points HOME into its temporary directory. Prints one line per answer:
//   detected=<folder or empty>
//   running=<true|false>
//   written=<file or error>
#include "core/services/game_monitor.h"
#include "core/services/gsi/gsi_service.h"
#include "core/utils/test_harness.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <cstdio>

namespace {
class NoStore final : public GsiAuthTokenStore {
public:
    std::optional<QString> read() override { return std::nullopt; }
    bool write(const QString&) override { return false; }
};

void out(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (isTestHarness()) {
        out(QStringLiteral("error=harness set"));
        return 2;
    }
    GsiService gsi(std::make_shared<NoStore>(), [] { return GameMonitor::isDotaRunning(); });
    const std::optional<QString> folder = gsi.detectDotaInstallation();
    out(QStringLiteral("detected=") + folder.value_or(QString()));
    out(QStringLiteral("running=") + (GameMonitor::scanProcessList() ? QStringLiteral("true") : QStringLiteral("false")));
    if (folder) {
        const GsiResult r = gsi.createGsiConfig(*folder);
        out(QStringLiteral("written=") + (r.success ? r.configPath.value_or(QString()) : r.errorMessage.value_or(QString())));
    }
    return 0;
}
