#include "presentation/providers/sign_out.h"

#include "presentation/providers/auth_provider.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"

void SignOut::run(PerformanceProvider* performance, ProfileProvider* profile, AuthProvider* auth) {
    if (performance) performance->reset();
    if (profile) profile->reset();
    // Runs on its own; its failures are reported by the provider.
    if (auth) auth->clearAccountFlags();
}
