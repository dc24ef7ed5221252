#include "test_registry.h"

#include "core/utils/console_log.h"
#include "ui/adapters/frame_timing.h"

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    qputenv("VEXARIN_TEST_HARNESS", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    FrameTimingApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vexarin"));
    if (qEnvironmentVariableIsEmpty("VEXARIN_TEST_ECHO")) setConsoleEcho(false);

    QStringList args = app.arguments();
    QString onlyClass;
    const int classIdx = args.indexOf(QStringLiteral("-class"));
    if (classIdx >= 0 && classIdx + 1 < args.size()) {
        onlyClass = args.at(classIdx + 1);
        args.remove(classIdx, 2);
    }

    auto& entries = vexarin::test::registry();
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return std::strcmp(a.name, b.name) < 0; });
    int failedClasses = 0;
    int ran = 0;
    for (const auto& e : entries) {
        if (!onlyClass.isEmpty() && onlyClass != QLatin1String(e.name)) continue;
        auto obj = e.make();
        ++ran;
        if (QTest::qExec(obj.get(), args) != 0) ++failedClasses;
    }
    std::printf("%d test classes run, %d failed\n", ran, failedClasses);
    if (ran == 0) return 2;
    return failedClasses == 0 ? 0 : 1;
}
