/*
 * Reads the harness switch and judges hosts by their text, without a name lookup.
 */
#include "core/utils/test_harness.h"

#include <QHostAddress>
#include <QUrl>
#include <QtGlobal>

bool isTestHarness() {
    // The first call fixes the answer for the run; an empty value counts as unset.
    static const bool set = !qEnvironmentVariableIsEmpty("VEXARIN_TEST_HARNESS");
    return set;
}

bool isStandInHost(const QUrl& url) {
    const QString host = url.host().toLower();
    if (host.isEmpty()) return false;
    if (host == QLatin1String("localhost") || QHostAddress(host).isLoopback()) return true;
    return host.endsWith(QLatin1String(".test"));
}
