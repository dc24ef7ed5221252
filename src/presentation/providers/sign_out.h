#pragma once
// The one sign-out sequence of the app (the app bar's confirmation and the profile page): the
// performance and profile state are cleared first, then the full sign-out of the account runs.
// The router's guard then leaves the signed-in pages.
class AuthProvider;
class PerformanceProvider;
class ProfileProvider;

namespace SignOut {
// Null providers are skipped.
void run(PerformanceProvider* performance, ProfileProvider* profile, AuthProvider* auth);
}
