#pragma once
// Whether the HTTP client's transient-retry step gives up at once right now: it does while the
// app hibernates (a match is being played), so no retry keeps the network busy during the game.
bool transientRetriesPaused();
