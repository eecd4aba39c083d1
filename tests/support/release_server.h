// A local HTTPS release service for the update tests: tests/support/release_server.py run as a child
// process on 127.0.0.1, with a certificate authority made for it at start. The engine reaches it
// through TARVO_RELEASES_API (api(mode)) and trusts it through SSL_CERT_FILE (ca_file()); the mode
// picks the case served (good, digest, badsum, nosum, slow, stall, short, ratelimit, error500,
// prerelease; see the script).
#pragma once

#include <string>

#include "test_support.h"

namespace testing_support {

struct ReleaseServer {
    // Serves `app` as the AppImage asset of the release `tag`. Throws when the server does not start.
    ReleaseServer(const fs::path& app, const std::string& tag);
    ~ReleaseServer();  // stops the server
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    std::string api(const std::string& mode) const;  // https://127.0.0.1:<port>/<mode>
    void stop();
    fs::path ca_file() const { return dir / "ca.pem"; }
    std::string requests() const { return read_file(dir / "requests.log"); }  // one JSON line each

    TempDir dir;
    int pid = 0;
    int port = 0;
};

}  // namespace testing_support
