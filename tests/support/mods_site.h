// A local stand-in of the community mod site (tests/support/mods_site.py) for the time of a test:
// HTTPS on 127.0.0.1 with a certificate authority made for it, serving a private copy of the
// build's demo catalogue (build/mods-site) that the test may change.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

namespace fs = std::filesystem;

struct ModsSite {
    ModsSite();   // starts the server and waits until it answers (throws when it does not start)
    ~ModsSite();  // stops it and removes its folder
    ModsSite(const ModsSite&) = delete;
    ModsSite& operator=(const ModsSite&) = delete;

    // The answers: {"list": ..., "download": ...} (see mods_site.py).
    void control(const std::string& json) const;
    // Every request so far, one line each ("<path> if-none-match=<tag>").
    std::string requests() const;
    // Stops the server for good (the site is down).
    void stop();

    fs::path root;       // private folder (mkdtemp) holding the catalogue and the server's files
    fs::path catalogue;  // packages.json and the ZIPs
    fs::path ca;         // the certificate authority to trust (SSL_CERT_FILE)
    std::string url;     // https://127.0.0.1:<port>
    int pid = -1;
};

}  // namespace testing_support
