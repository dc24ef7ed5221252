// The settings kit and the call-out editor controls in each of their states, as a render page.
#include "page_registry.h"

#include "presentation/widgets/settings/settings_kit_gallery.h"

namespace {
const RenderPageRegistrar regPageSettingsKit("settings-kit", "Settings kit and call-out editor controls in their states", [] { return makeSettingsKitGallery(); });
}  // namespace
