#pragma once
// Runs the whole application: deep-link hand-off, start-up, and the window it ends in.
#include <QStringList>

// Returns the process exit code.
int runVexarinApp(const QStringList& arguments);
