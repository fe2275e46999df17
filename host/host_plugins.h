#pragma once

namespace engine {
class Engine;
}

// Registers the plugins the application library uses, each with the registrar of its name:
// the URL launcher first, then the web view.
void registerHostPlugins(engine::Engine &engine);
