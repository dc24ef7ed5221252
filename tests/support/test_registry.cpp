/*
 * Builds the shared list on first use, so static registrars can run in any order.
 */
#include "test_registry.h"

namespace vexarin::test {
std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}
} // namespace vexarin::test
