#pragma once
// While VEXARIN_TEST_HARNESS is set, side effects outside the temporary directory are refused:
// process sweeps, real Dota 2 detection, GSI writes, live network.
bool isTestHarness();

class QUrl;
// A host that cannot be a public one: a loopback address, or a name under the reserved ".test"
// domain (the sandbox routes those to its own loopback servers). The only hosts read under the
// harness.
bool isStandInHost(const QUrl& url);
