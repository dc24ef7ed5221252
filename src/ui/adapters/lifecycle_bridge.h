#pragma once
// Feeds AppLifecycle from the window system: active -> resumed, inactive -> inactive,
// hidden/suspended -> hidden.
void installLifecycleBridge();
