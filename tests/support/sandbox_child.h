#pragma once
// What the tests that start the real app (the sandbox, the binary) as a child need around it: a
// block of loopback ports for its servers and a check that a process it left has really ended.
#include "free_port_block.h"
#include "request_contract.h"

#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace vexarin::test {

// Gone, or a zombie that only waits for its new parent to reap it.
inline bool processGone(qint64 pid) {
    if (pid <= 0) return true;
    if (::kill(pid_t(pid), 0) != 0) return errno == ESRCH;
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return true;
    const QByteArray line = status.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

// Fails the running test when any fake of the run refused a request as off its protocol: the
// sandbox's own fakes print such a line as it happens, and the sandbox lists every one (the fake
// coach's included) as it ends. Every driver of the sandbox calls this once its child has ended.
inline void failOnRefusedRequests(const QString& output, const char* file, int line) {
    const std::vector<std::string> refused = contractLinesIn(output.toStdString());
    if (refused.empty()) return;
    std::string all = "the run sent requests off the protocol:";
    for (const std::string& l : refused) all += "\n  " + l;
    QTest::qFail(all.c_str(), file, line);
}

}  // namespace vexarin::test
