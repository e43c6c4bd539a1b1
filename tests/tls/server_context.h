// Server contexts built the way the program builds its own: the context set-up, then a
// certificate file loaded with load_cer.
#pragma once

#include "tests/support/capture.h"
#include "tests/tls/certificates.h"
#include "tls/stream.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <string>

// A fresh directory under the system's temporary directory, removed with everything in it.
struct temp_dir {
    std::filesystem::path path;
    temp_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kt_tls_XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        path = pattern;
    }
    ~temp_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

inline std::u16string to_u16(const std::string& ascii) {
    return {ascii.begin(), ascii.end()};
}

// A context with a self-signed leaf and extra_chain further certificates sent with it.
inline SSL_CTX* make_server_context(int extra_chain = 0) {
    temp_dir dir;
    pkey_ptr key = make_key();
    x509_ptr leaf = make_certificate(key.get(), "localhost", 86400);
    std::vector<x509_ptr> others;
    std::vector<X509*> chain{leaf.get()};
    for (int i = 0; i < extra_chain; ++i) {
        pkey_ptr other_key = make_key();
        others.push_back(make_certificate(other_key.get(), "intermediate", 86400));
        chain.push_back(others.back().get());
    }
    write_pem(dir.file("server.pem"), chain, key.get());
    print_capture swallow;
    ssl_ctx_server = nullptr;
    tls_server_context_setup();
    std::u16string path = to_u16(dir.file("server.pem"));
    EXPECT_EQ(stream_t::load_cer(path.c_str(), path.c_str()), 0);
    return ssl_ctx_server;
}
