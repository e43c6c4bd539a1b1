/*
 * Hashing through CNG calls, carried out by OpenSSL's EVP digests. An algorithm handle is a heap
 * object owning a fetched EVP_MD; a hash handle is built inside the caller's hash object and owns
 * an EVP_MD_CTX. Both carry a magic word that each call checks and that destroy or close clears.
 * Calls go: open the provider, query the object and hash lengths, create a hash in a large enough
 * buffer, hash data, finish, destroy the hash, close the provider. A failed library call empties
 * OpenSSL's error queue before the status is returned.
 */
#include "platform/bcrypt.h"

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace win {

namespace {

// Worker threads still run when the process leaves through exit(); the crypto library must not
// tear its tables down under them, so its clean-up is left to the end of the process. This runs
// during static initialisation, before any thread exists.
struct crypto_library_without_exit_cleanup {
    crypto_library_without_exit_cleanup() {
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    }
};
// Priority 110 runs this ahead of static objects with a larger priority or none.
__attribute__((init_priority(110))) crypto_library_without_exit_cleanup g_crypto_library;

// Marks live handles, so that a null, closed or foreign handle is refused instead of used.
constexpr uint32_t k_algorithm_magic = 0x41474c4b; // "KLGA"
constexpr uint32_t k_hash_magic = 0x48534b4b;      // "KKSH"

struct algorithm_t {
    uint32_t magic;
    // Only BCRYPT_HASH_REUSABLE_FLAG can be set here; it makes every hash created from this
    // provider reusable.
    uint32_t flags;
    EVP_MD* md;
    // From EVP_MD_get_size, reported as BCRYPT_HASH_LENGTH.
    uint32_t digest_length;
};

struct hash_t {
    uint32_t magic;
    // A reusable hash is reset after each finish so new data starts a fresh digest.
    bool reusable;
    // Set after a non-reusable finish or a failed reset; further data and finish calls are then
    // refused.
    bool finished;
    EVP_MD_CTX* ctx;
    // Not owned: the provider's digest, freed by BCryptCloseAlgorithmProvider.
    const EVP_MD* md;
};

// The caller's object need not be aligned: the hash sits at the first aligned place in it.
constexpr uint32_t k_hash_object_length = sizeof(hash_t) + alignof(hash_t) - 1;

struct algorithm_name_t {
    const wchar_t* cng;
    const char* evp;
};

constexpr algorithm_name_t k_algorithms[] = {
    {L"MD2", "MD2"},       {L"MD4", "MD4"},       {L"MD5", "MD5"},       {L"SHA1", "SHA1"},
    {L"SHA256", "SHA256"}, {L"SHA384", "SHA384"}, {L"SHA512", "SHA512"},
};

// Linear search on the exact, case-sensitive CNG name; null for anything else, which the caller
// reports as STATUS_NOT_FOUND.
const char* evp_name_of(const wchar_t* alg_id) {
    for (const algorithm_name_t& entry : k_algorithms) {
        if (std::wcscmp(entry.cng, alg_id) == 0)
            return entry.evp;
    }
    return nullptr;
}

// Null for a null handle or one whose magic is not the live algorithm marker, so a closed provider
// or a hash handle is refused.
algorithm_t* algorithm_of(BCRYPT_ALG_HANDLE handle) {
    auto* algorithm = static_cast<algorithm_t*>(handle);
    return algorithm != nullptr && algorithm->magic == k_algorithm_magic ? algorithm : nullptr;
}

hash_t* hash_of(BCRYPT_HASH_HANDLE handle) {
    auto* hash = static_cast<hash_t*>(handle);
    return hash != nullptr && hash->magic == k_hash_magic ? hash : nullptr;
}

// A failed library call leaves its reasons in the thread's error queue; TLS code on the same
// thread reads that queue, so nothing may be left behind.
NTSTATUS library_failure(NTSTATUS status) {
    ERR_clear_error();
    return status;
}

} // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, const wchar_t* alg_id,
                                     const wchar_t* implementation, uint32_t flags) {
    if (algorithm == nullptr || alg_id == nullptr || (flags & ~BCRYPT_HASH_REUSABLE_FLAG) != 0)
        return STATUS_INVALID_PARAMETER;
    *algorithm = nullptr;
    // Only the default (null) or the primitive provider is offered.
    if (implementation != nullptr && std::wcscmp(implementation, MS_PRIMITIVE_PROVIDER) != 0)
        return STATUS_NOT_FOUND;
    const char* name = evp_name_of(alg_id);
    if (name == nullptr)
        return STATUS_NOT_FOUND;
    // Fails for a digest the loaded OpenSSL providers do not offer, even one listed in
    // k_algorithms.
    EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr)
        return library_failure(STATUS_NOT_FOUND);
    auto* opened = new (std::nothrow)
        algorithm_t{k_algorithm_magic, flags, md, static_cast<uint32_t>(EVP_MD_get_size(md))};
    if (opened == nullptr) {
        EVP_MD_free(md);
        return STATUS_NO_MEMORY;
    }
    *algorithm = opened;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptGetProperty(BCRYPT_ALG_HANDLE handle, const wchar_t* property, uint8_t* output,
                           uint32_t output_size, uint32_t* result_size, uint32_t) {
    algorithm_t* algorithm = algorithm_of(handle);
    if (algorithm == nullptr)
        return STATUS_INVALID_HANDLE;
    if (property == nullptr || result_size == nullptr)
        return STATUS_INVALID_PARAMETER;
    uint32_t value = 0;
    if (std::wcscmp(property, BCRYPT_OBJECT_LENGTH) == 0) {
        value = k_hash_object_length;
    } else if (std::wcscmp(property, BCRYPT_HASH_LENGTH) == 0) {
        value = algorithm->digest_length;
    } else {
        return STATUS_NOT_SUPPORTED;
    }
    *result_size = sizeof value;
    // A null output is a size query: *result_size is already 4 and success is returned.
    if (output == nullptr)
        return STATUS_SUCCESS;
    if (output_size < sizeof value)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(output, &value, sizeof value);
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE handle, BCRYPT_HASH_HANDLE* hash, uint8_t* hash_object,
                          uint32_t hash_object_size, const uint8_t* secret, uint32_t secret_size,
                          uint32_t flags) {
    algorithm_t* algorithm = algorithm_of(handle);
    if (algorithm == nullptr)
        return STATUS_INVALID_HANDLE;
    // Keyed hashing is not offered: a secret with a nonzero size is refused, while a secret
    // pointer with size 0 is accepted.
    if (hash == nullptr || hash_object == nullptr || (secret != nullptr && secret_size != 0) ||
        (flags & ~BCRYPT_HASH_REUSABLE_FLAG) != 0)
        return STATUS_INVALID_PARAMETER;
    *hash = nullptr;
    // Checked against the padded size, so std::align below always finds room.
    if (hash_object_size < k_hash_object_length)
        return STATUS_BUFFER_TOO_SMALL;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr)
        return library_failure(STATUS_NO_MEMORY);
    if (EVP_DigestInit_ex(ctx, algorithm->md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return library_failure(STATUS_INTERNAL_ERROR);
    }
    void* place = hash_object;
    size_t space = hash_object_size;
    // Moves place forward to the first suitably aligned byte; the hash object needs no destructor,
    // since BCryptDestroyHash frees the context.
    std::align(alignof(hash_t), sizeof(hash_t), place, space);
    // Reusable when either the create flags or the provider's flags ask for it.
    bool reusable = ((flags | algorithm->flags) & BCRYPT_HASH_REUSABLE_FLAG) != 0;
    *hash = new (place) hash_t{k_hash_magic, reusable, false, ctx, algorithm->md};
    return STATUS_SUCCESS;
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE handle, const uint8_t* input, uint32_t input_size,
                        uint32_t flags) {
    hash_t* hash = hash_of(handle);
    if (hash == nullptr || hash->finished)
        return STATUS_INVALID_HANDLE;
    if ((input == nullptr && input_size != 0) || flags != 0)
        return STATUS_INVALID_PARAMETER;
    // Zero-length input skips the library call.
    if (input_size != 0 && EVP_DigestUpdate(hash->ctx, input, input_size) != 1)
        return library_failure(STATUS_INTERNAL_ERROR);
    return STATUS_SUCCESS;
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE handle, uint8_t* output, uint32_t output_size,
                          uint32_t flags) {
    hash_t* hash = hash_of(handle);
    if (hash == nullptr || hash->finished)
        return STATUS_INVALID_HANDLE;
    // The output must be exactly the digest size, not merely large enough.
    if (output == nullptr || flags != 0 ||
        output_size != static_cast<uint32_t>(EVP_MD_get_size(hash->md)))
        return STATUS_INVALID_PARAMETER;
    if (EVP_DigestFinal_ex(hash->ctx, output, nullptr) != 1)
        return library_failure(STATUS_INTERNAL_ERROR);
    if (!hash->reusable) {
        hash->finished = true;
        return STATUS_SUCCESS;
    }
    // Resets a reusable hash; if that fails the hash is marked finished, as a spent one would be.
    if (EVP_DigestInit_ex(hash->ctx, hash->md, nullptr) != 1) {
        hash->finished = true;
        return library_failure(STATUS_INTERNAL_ERROR);
    }
    return STATUS_SUCCESS;
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE handle) {
    hash_t* hash = hash_of(handle);
    if (hash == nullptr)
        return STATUS_INVALID_HANDLE;
    EVP_MD_CTX_free(hash->ctx);
    // With the magic cleared, a second destroy or any later use of the handle returns
    // STATUS_INVALID_HANDLE; the caller's buffer is left for the caller.
    hash->magic = 0;
    hash->ctx = nullptr;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE handle, uint32_t flags) {
    algorithm_t* algorithm = algorithm_of(handle);
    if (algorithm == nullptr)
        return STATUS_INVALID_HANDLE;
    if (flags != 0)
        return STATUS_INVALID_PARAMETER;
    algorithm->magic = 0;
    EVP_MD_free(algorithm->md);
    delete algorithm;
    return STATUS_SUCCESS;
}

} // namespace win
