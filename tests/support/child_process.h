#pragma once
// A child a test starts (the sandbox, the app) ends when the test process ends, however it ends: a
// test the framework aborts on its time limit, or one that crashes, leaves no sandbox and no coach
// running. The child is sent SIGTERM, so it still takes its own quit path and stops its coach.
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

namespace vexarin::test {

inline void endWithThisProcess(QProcess& child) {
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

}  // namespace vexarin::test
