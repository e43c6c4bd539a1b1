// The CNG hash provider itself.
#include "platform/bcrypt.h"

#include <windows.h>
// Declared only after windows.h.
#include <bcrypt.h>

namespace win {

namespace {

::ULONG* native(uint32_t* size) {
    return reinterpret_cast<::ULONG*>(size);
}

} // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, const wchar_t* alg_id,
                                     const wchar_t* implementation, uint32_t flags) {
    return ::BCryptOpenAlgorithmProvider(algorithm, alg_id, implementation, flags);
}

NTSTATUS BCryptGetProperty(BCRYPT_ALG_HANDLE algorithm, const wchar_t* property, uint8_t* output,
                           uint32_t output_size, uint32_t* result_size, uint32_t flags) {
    return ::BCryptGetProperty(algorithm, property, output, output_size, native(result_size),
                               flags);
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash,
                          uint8_t* hash_object, uint32_t hash_object_size, const uint8_t* secret,
                          uint32_t secret_size, uint32_t flags) {
    return ::BCryptCreateHash(algorithm, hash, hash_object, hash_object_size,
                              const_cast<uint8_t*>(secret), secret_size, flags);
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, const uint8_t* input, uint32_t input_size,
                        uint32_t flags) {
    return ::BCryptHashData(hash, const_cast<uint8_t*>(input), input_size, flags);
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, uint8_t* output, uint32_t output_size,
                          uint32_t flags) {
    return ::BCryptFinishHash(hash, output, output_size, flags);
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash) {
    return ::BCryptDestroyHash(hash);
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, uint32_t flags) {
    return ::BCryptCloseAlgorithmProvider(algorithm, flags);
}

NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, uint8_t* buffer, uint32_t size,
                         uint32_t flags) {
    return ::BCryptGenRandom(algorithm, buffer, size, flags);
}

} // namespace win
