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
    PluginRegistrar(BinaryMessenger* messenger, QWidget* view) : messenger_(messenger), view_(view) {}

    BinaryMessenger* messenger() const { return messenger_; }
    QWidget* view() const { return view_; }
    void addPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

private:
    BinaryMessenger* messenger_;
    QWidget* view_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace engine
