#pragma once
// While VEXARIN_TEST_HARNESS is set, side effects outside the temporary directory are refused:
// process sweeps, real Dota 2 detection, GSI writes, live network.
bool isTestHarness();
