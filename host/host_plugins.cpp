/*
 * Gives each plugin the registrar that the engine returns for its name, so the engine must already
 * be running its setup.
 */
#include "host_plugins.h"

#include "engine/engine.h"
#include "engine/url_launcher_plugin.h"
#include "engine/webview/web_view_plugin.h"

void registerHostPlugins(engine::Engine &engine)
{
    engine::UrlLauncherPlugin::registerWithRegistrar(engine.registrarForPlugin(engine::UrlLauncherPlugin::kPluginName));
    engine::WebViewPlugin::registerWithRegistrar(engine.registrarForPlugin(engine::WebViewPlugin::kPluginName));
}
