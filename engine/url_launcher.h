#pragma once

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace engine {

inline constexpr const char *kUrlLauncherChannel = "maltrove/url_launcher";
inline constexpr const char *kUrlLauncherLaunchMethod = "launch";

struct UrlLaunchResult {
    bool launched = false; // the platform opened the address
    std::optional<std::string> error; // asking failed: the error's text (launched is then false)
};

// The application's side of the URL launcher: "open this address in the browser, tell me whether it could".
// The callback always runs on a later event-loop turn.
class UrlLauncher {
public:
    explicit UrlLauncher(BinaryMessenger *messenger);

    void launch(const std::string &url, std::function<void(UrlLaunchResult)> done);

    // The application's plugin registration: installs the process-wide launcher on `messenger`.
    // Throws std::invalid_argument without a messenger.
    static void registerWith(BinaryMessenger *messenger);
    // The launcher installed by registerWith, or null before that.
    static UrlLauncher *instance();

private:
    MethodChannel mChannel;
};

} // namespace engine
