// Keys and certificates made on the spot, and PEM files holding a chain and a key.
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

struct pkey_free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct x509_free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;
using x509_ptr = std::unique_ptr<X509, x509_free>;

inline pkey_ptr make_key() {
    return pkey_ptr(EVP_EC_gen("P-256"));
}

// A certificate for the key, signed by the issuer's key (its own when none), valid from ten days
// ago until not_after_seconds from now (negative: already expired).
inline x509_ptr make_certificate(EVP_PKEY* key, const char* common_name, long not_after_seconds,
                                 EVP_PKEY* issuer_key = nullptr, const char* issuer = nullptr) {
    x509_ptr certificate(X509_new());
    X509_set_version(certificate.get(), 2);
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -10L * 86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), not_after_seconds);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509_NAME* issuer_name = X509_NAME_new();
    const char* issuer_cn = issuer != nullptr ? issuer : common_name;
    X509_NAME_add_entry_by_txt(issuer_name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(issuer_cn), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), issuer_name);
    X509_NAME_free(issuer_name);
    EXPECT_GT(X509_sign(certificate.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()),
              0);
    return certificate;
}

// Writes the chain (leaf first) and, when given, the key into one PEM file.
inline void write_pem(const std::string& path, const std::vector<X509*>& chain, EVP_PKEY* key) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    for (X509* certificate : chain)
        PEM_write_X509(file, certificate);
    if (key != nullptr)
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}
