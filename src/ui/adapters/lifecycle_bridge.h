#pragma once
// Feeds AppLifecycle from the window system: active -> resumed, inactive -> inactive,
// hidden/suspended -> hidden, and every window minimised -> hidden (X11 itself only reports the
// focus going away).
void installLifecycleBridge();
