#pragma once
// Makes the main layout the router's shell: the layout is built with the shell stack, follows the
// router's location while a shell page shows, and places every shell page in its scroll area.
#include "presentation/screens/main_layout/main_layout_screen.h"

#include <functional>

class Router;

// `configFor` is asked once, when the shell is first needed. `onBuilt` sees the new layout.
void installMainLayoutShell(Router& router, std::function<MainLayoutConfig()> configFor,
                            std::function<void(MainLayoutScreen*)> onBuilt = {});
