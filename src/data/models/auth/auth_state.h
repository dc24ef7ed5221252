#pragma once
// Sign-in states of AuthProvider. The provider never enters `initializing`; the route guard makes
// no decision while it is.
enum class AuthState { initializing, unauthenticated, authenticating, checkingEligibility, authenticated, restricted, error };
