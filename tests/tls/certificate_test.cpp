/*
 * Tests stream_t::load_cer, which loads a server certificate chain and key into the global TLS
 * server context, and tests the setup of that context. The fixture saves the context, tls_enabled
 * and the working directory, moves into a temporary directory and builds a new context, restoring
 * all three afterwards. write_file makes PEM files of a chosen kind from keys and certificates
 * generated on the spot. The cases check return codes, printed messages and tls_enabled. A success
 * sets tls_enabled, and later failures leave it set.
 */
#include "tests/support/capture.h"
#include "tests/tls/certificates.h"
#include "tests/tls/server_context.h"
#include "tls/stream.h"

#include <gtest/gtest.h>
#include <map>
#include <openssl/ssl.h>
#include <string>
#include <unistd.h>

namespace {

// valid pairs a 30-day certificate with its key. other_key pairs it with an unrelated key.
// chain_only has no key, and garbage is an unparsable PEM block.
enum class pem { valid, other_key, expired_3_days, expired_5_hours, chain_only, garbage };

// Each case runs in an empty working directory with a new context, as a fresh start would.
class certificate_loading : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_context = ssl_ctx_server;
        saved_enabled = tls_enabled.load();
        ASSERT_NE(::getcwd(saved_cwd, sizeof saved_cwd), nullptr);
        ASSERT_EQ(::chdir(dir.path.c_str()), 0);
        // Cleared first so that new_context, which frees the current context, leaves the saved one
        // alone.
        ssl_ctx_server = nullptr;
        new_context();
    }
    void TearDown() override {
        SSL_CTX_free(ssl_ctx_server);
        ssl_ctx_server = saved_context;
        tls_enabled = saved_enabled;
        EXPECT_EQ(::chdir(saved_cwd), 0);
    }

    void new_context() {
        SSL_CTX_free(ssl_ctx_server);
        ssl_ctx_server = nullptr;
        tls_enabled = 0;
        // Discards the version line that setup prints.
        print_capture swallow;
        tls_server_context_setup();
        ASSERT_NE(ssl_ctx_server, nullptr);
    }

    void write_file(const std::u16string& name, pem kind) {
        // Each char16_t becomes one char, which keeps the ASCII names used here.
        std::string path(name.begin(), name.end());
        pkey_ptr key = make_key();
        long not_after = 30L * 86400;
        if (kind == pem::expired_3_days)
            not_after = -3L * 86400 - 600;
        if (kind == pem::expired_5_hours)
            not_after = -5L * 3600;
        x509_ptr certificate = make_certificate(key.get(), "localhost", not_after);
        if (kind == pem::garbage) {
            FILE* file = std::fopen(path.c_str(), "w");
            std::fputs("-----BEGIN CERTIFICATE-----\nnot base64\n", file);
            std::fclose(file);
            return;
        }
        pkey_ptr other = make_key();
        EVP_PKEY* with_key = kind == pem::other_key ? other.get() : key.get();
        write_pem(path, {certificate.get()}, kind == pem::chain_only ? nullptr : with_key);
    }

    temp_dir dir;
    SSL_CTX* saved_context = nullptr;
    uint8_t saved_enabled = 0;
    char saved_cwd[4096];
};

TEST_F(certificate_loading, the_two_file_names_in_the_working_directory) {
    const std::u16string first = tls_cer_file_1;
    const std::u16string second = tls_cer_file_2;
    struct {
        const char* name;
        std::map<std::u16string, pem> files;
        int first_result;
        int second_result;
        const char* printed;
        uint8_t enabled;
    } cases[] = {
        {"no certificate file", {}, -1, -1, "", 0},
        {"only the second file", {{second, pem::valid}}, -1, 0, "", 1},
        {"both files", {{first, pem::valid}, {second, pem::valid}}, 0, 0, "", 1},
        {"key does not match the certificate", {{first, pem::other_key}}, -1, -1, "", 0},
        {"chain without a key", {{first, pem::chain_only}}, -1, -1, "", 0},
        {"expired 3 days ago",
         {{first, pem::expired_3_days}},
         0,
         -1,
         "certificate expired 3 days ago\n\n",
         1},
        {"expired 5 hours ago",
         {{first, pem::expired_5_hours}},
         0,
         -1,
         "certificate expired 0 days ago\n\n",
         1},
        {"broken first file, expired second",
         {{first, pem::garbage}, {second, pem::expired_3_days}},
         -1,
         0,
         "certificate expired 3 days ago\n\n",
         1},
    };
    // Each case gets a new context, so nothing loaded by an earlier case is held.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        new_context();
        for (const auto& [name, kind] : c.files)
            write_file(name, kind);
        print_capture out;
        // Both paths name the same file because it holds the chain and the key together.
        EXPECT_EQ(stream_t::load_cer(tls_cer_file_1, tls_cer_file_1), c.first_result);
        EXPECT_EQ(stream_t::load_cer(tls_cer_file_2, tls_cer_file_2), c.second_result);
        EXPECT_EQ(out.text(), c.printed);
        EXPECT_EQ(tls_enabled.load(), c.enabled) << "a later failure never clears it";
        // Removed so that the next case starts in an empty directory.
        for (const auto& [name, kind] : c.files)
            ::unlink(std::string(name.begin(), name.end()).c_str());
    }
}

// A null path keeps the path held from the previous call. The stranger's chain is therefore
// checked against the key from key.pem.
TEST_F(certificate_loading, chain_and_key_in_two_files_and_an_absent_path_keeps_the_held_one) {
    pkey_ptr key = make_key();
    x509_ptr certificate = make_certificate(key.get(), "localhost", 86400);
    write_pem("chain.pem", {certificate.get()}, nullptr);
    write_pem("key.pem", {}, key.get());
    pkey_ptr stranger = make_key();
    x509_ptr strangers = make_certificate(stranger.get(), "stranger", 86400);
    write_pem("stranger.pem", {strangers.get()}, nullptr);

    EXPECT_EQ(stream_t::load_cer(u"chain.pem", u"key.pem"), 0);
    EXPECT_EQ(stream_t::load_cer(nullptr, nullptr), 0) << "both paths held from before";
    EXPECT_EQ(stream_t::load_cer(u"stranger.pem", nullptr), -1)
        << "the key held from before does not match the new chain";
}

TEST_F(certificate_loading, paths_too_long_are_refused_with_a_message) {
    write_file(u"localhost.pem", pem::valid);
    // 65535 characters is the longest path held, and one more is refused with a message giving
    // both lengths. The longest path names no file and fails without a message.
    std::u16string longest(65535, u'a');
    std::u16string too_long(65536, u'a');
    struct {
        const char* name;
        const char16_t* cer;
        const char16_t* key;
        const char* printed;
    } cases[] = {
        {"certificate path", too_long.c_str(), u"localhost.pem",
         "q_tls_t::load_cer()  tls_cer too long  65536/65535\n"},
        {"key path", u"localhost.pem", too_long.c_str(),
         "q_tls_t::load_cer()  tls_key too long  65536/65535\n"},
        {"longest path that is held", longest.c_str(), u"localhost.pem", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        print_capture out;
        EXPECT_EQ(stream_t::load_cer(c.cer, c.key), -1);
        EXPECT_EQ(out.text(), c.printed);
    }
    EXPECT_EQ(tls_enabled.load(), 0);
    // No refusal enabled TLS, and the context still loads a valid file afterwards.
    EXPECT_EQ(stream_t::load_cer(u"localhost.pem", u"localhost.pem"), 0);
}

TEST_F(certificate_loading, without_a_context_nothing_loads) {
    write_file(u"localhost.pem", pem::valid);
    // With the context freed and cleared, load_cer has nothing to load into.
    SSL_CTX_free(ssl_ctx_server);
    ssl_ctx_server = nullptr;
    EXPECT_EQ(stream_t::load_cer(tls_cer_file_1, tls_cer_file_1), -1);
    EXPECT_EQ(tls_enabled.load(), 0);
}

TEST_F(certificate_loading, empty_path_is_refused) {
    EXPECT_EQ(stream_t::load_cer(u"", u""), -1);
}

TEST(server_context, prints_the_library_version_and_is_configured) {
    // Setup replaces the global context. The new one is freed at the end and the saved one put
    // back.
    SSL_CTX* saved = ssl_ctx_server;
    print_capture out;
    tls_server_context_setup();
    EXPECT_EQ(out.text(), std::string(OpenSSL_version(OPENSSL_VERSION)) + "\n");
    SSL_CTX* context = ssl_ctx_server;
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
    // A maximum of 0 leaves the highest protocol version unbounded.
    EXPECT_EQ(SSL_CTX_get_max_proto_version(context), 0);
    EXPECT_NE(SSL_CTX_get_options(context) & SSL_OP_CIPHER_SERVER_PREFERENCE, 0u);
    EXPECT_EQ(SSL_CTX_get_security_level(context), 2);
    EXPECT_EQ(SSL_CTX_get_verify_mode(context), SSL_VERIFY_NONE);
    std::string names;
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
    // Names are joined with a trailing space, so a find can match whole names in their order.
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
        names += std::string(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i))) + " ";
    // The list must start with these two TLS 1.3 suites in this order. No AES-128, CAMELLIA or
    // TLS_AES_128 suite may appear, and the ECDHE ChaCha20 and AES-256-GCM suites must be present.
    EXPECT_EQ(names.find("TLS_CHACHA20_POLY1305_SHA256 TLS_AES_256_GCM_SHA384 "), 0u) << names;
    EXPECT_EQ(names.find("TLS_AES_128"), std::string::npos) << names;
    EXPECT_NE(names.find("ECDHE-ECDSA-CHACHA20-POLY1305"), std::string::npos) << names;
    EXPECT_NE(names.find("ECDHE-RSA-AES256-GCM-SHA384"), std::string::npos) << names;
    EXPECT_EQ(names.find("AES128"), std::string::npos) << names;
    EXPECT_EQ(names.find("CAMELLIA"), std::string::npos) << names;
    SSL_CTX_free(context);
    ssl_ctx_server = saved;
}

} // namespace
