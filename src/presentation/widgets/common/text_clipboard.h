#pragma once
// Where copied text goes: the system clipboard, or a test's own sink so tests never touch the
// desktop's clipboard.
#include <QString>
#include <functional>

namespace TextClipboard {
void setText(const QString& text);
// Installs `sink` in place of the system clipboard; an empty function restores it.
void setSinkForTest(std::function<void(const QString&)> sink);
}
