#include "host_plugins.h"

#include "engine/engine.h"
#include "engine/url_launcher_plugin.h"

void registerHostPlugins(engine::Engine &engine)
{
    engine::UrlLauncherPlugin::registerWithRegistrar(engine.registrarForPlugin(engine::UrlLauncherPlugin::kPluginName));
    // The web-view plugin registers here, after the URL launcher, once it exists.
}
