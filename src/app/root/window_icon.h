#pragma once
// The window's icon: the app's mark, drawn from its SVG at each size the desktop asks for.
#include <QIcon>
#include <QString>

// An icon of the SVG at `path`, drawn with QtSvg by an engine of the app's own. QIcon's own file
// loader would open the SVG icon plugin for it (a library found, mapped and relocated) while the
// window is made, before its first frame.
QIcon svgWindowIcon(const QString& path);
