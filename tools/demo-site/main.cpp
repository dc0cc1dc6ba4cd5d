// tarvo-demo-site: serves the bundled demo album site on 127.0.0.1 until SIGTERM or SIGINT.
#include "tools/demo-site/DemoSite.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <pthread.h>

int main(int argc, char** argv) {
    int port = tarvo::demo::kDefaultPort;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A "--port" at the end has no value, fails this test and falls through to the usage text
        // with status 2.
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // The end pointer catches a text without digits and one with something after them; a
            // number too large for a long comes back as its limit and fails the range test.
            if (end == argv[i] || *end != '\0' || value < 0 || value > 65535) {
                std::fprintf(stderr, "tarvo-demo-site: bad port \"%s\"\n", argv[i]);
                return 2;
            }
            port = static_cast<int>(value);
        } else {
            std::fprintf(stderr, "usage: tarvo-demo-site [--port N]   (default %d, 0: any)\n",
                         tarvo::demo::kDefaultPort);
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    // The signals are taken by sigwait below; the server threads inherit the mask.
    sigset_t signals;
    // Blocked before Start, because a thread inherits the mask of its creator: a server thread
    // with the signals open could be given one, and the process would end without Stop.
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    tarvo::demo::DemoSite site;
    if (!site.Start(port)) {
        std::fprintf(stderr, "tarvo-demo-site: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("Tarvo demo site listening on %s/\n", site.BaseUrl().c_str());
    for (const char* home :
         {"/big5/demo/", "/utf8/demo/", "/xuite/demo", "/wretch/demo/", "/today/wanderer/"})
        std::printf("  %s%s\n", site.BaseUrl().c_str(), home);
    std::printf("  its pictures on %s/today/img/\n", site.PictureHostUrl().c_str());
    // Needed when the output is a pipe or file, where the lines would otherwise stay buffered
    // during sigwait, and with port 0 they tell the caller which port was taken.
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    site.Stop();
    std::printf("Stopped (%s), %lld requests served.\n", strsignal(received),
                static_cast<long long>(site.RequestCount()));
    return 0;
}
