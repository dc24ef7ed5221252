/*
 * Decides from a URL's scheme and host whether it may be contacted.
 */
#include "core/network/url_rule.h"

#include "core/utils/test_harness.h"

#include <QHostAddress>

bool isAllowedRemoteUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    const bool loopback = host == QStringLiteral("localhost") || QHostAddress(host).isLoopback();
    if (scheme == QStringLiteral("https")) return !loopback || isTestHarness();
    return scheme == QStringLiteral("http") && loopback && isTestHarness();
}
