#pragma once
// The one rule for addresses of outside hosts (images, release manifests, artifacts, coach
// bundles): https with a host. Plain http is admitted only to a loopback host and only while the
// test harness runs; https to a loopback host likewise only under the harness. No production
// switch admits http.
#include <QUrl>

bool isAllowedRemoteUrl(const QUrl& url);
