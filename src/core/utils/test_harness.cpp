#include "core/utils/test_harness.h"

#include <QtGlobal>

bool isTestHarness() {
    static const bool set = !qEnvironmentVariableIsEmpty("VEXARIN_TEST_HARNESS");
    return set;
}
