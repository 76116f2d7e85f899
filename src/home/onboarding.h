#pragma once

// The end of onboarding, by its skip or its start button: stores
// "onboarding_done" = true (not awaited), logs the analytics event
// "onboarding_complete" without parameters and replaces the whole route
// stack with "/splash", where the boot sequence starts.
void completeOnboarding();

inline constexpr char kOnboardingDoneKey[] = "onboarding_done";
inline constexpr char kOnboardingCompleteEvent[] = "onboarding_complete";
