#include "options.h"
#include "server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

int main(int argc, char **argv)
{
    const char *environmentKey = std::getenv("MALTROVE_ADMIN_KEY");
    const auto parsed = devserver::parseArguments(std::vector<std::string>(argv + 1, argv + argc),
                                                  environmentKey ? environmentKey : "");
    if (parsed.helpRequested) {
        std::fputs(devserver::usageText().c_str(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "maltrove-devserver: %s\n\n%s", parsed.error.c_str(), devserver::usageText().c_str());
        return 2;
    }
    const devserver::Options &options = *parsed.options;
    const bool generatedKey = options.adminKey.empty(); // the server makes one up

    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a client that went away must not end the server

    devserver::Server server(options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "maltrove-devserver: %s\n", error.c_str());
        return 1;
    }
    std::printf("maltrove-devserver listening on %s/\n", server.baseUrl().c_str());
    if (generatedKey) {
        // Printed once so that the operator can sign in; never written anywhere else.
        std::printf("admin key: %s\n", server.adminKey().c_str());
    }
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}
