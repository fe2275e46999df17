#pragma once

#include <memory>
#include <vector>

class QWidget;

namespace engine {

class BinaryMessenger;

// Base of the objects a plugin keeps alive for the engine's lifetime (its channels, its state).
class Plugin {
public:
    virtual ~Plugin() = default;
};

// What a host plugin's registration function receives: the messenger to open its channels on, the view,
// and a place to keep its objects. Plugins are destroyed with the engine, before its messenger.
class PluginRegistrar {
public:
    PluginRegistrar(BinaryMessenger *messenger, QWidget *view) : mMessenger(messenger), mView(view) { }

    BinaryMessenger *messenger() const { return mMessenger; }
    QWidget *view() const { return mView; }
    void addPlugin(std::unique_ptr<Plugin> plugin) { mPlugins.push_back(std::move(plugin)); }

private:
    BinaryMessenger *mMessenger;
    QWidget *mView;
    std::vector<std::unique_ptr<Plugin>> mPlugins;
};

} // namespace engine
