/*
 * Builds the one shared set of hooks on first use.
 */
#include "app/root/shell_services.h"

ShellServices& ShellServices::instance() {
    static ShellServices services;
    return services;
}
