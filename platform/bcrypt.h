// The CNG hash provider calls, over OpenSSL 3 EVP digests. Statuses are NTSTATUS values: 0 is
// success, anything else a failure.
#pragma once

#include <cstdint>

namespace win {

using NTSTATUS = int32_t;
using BCRYPT_ALG_HANDLE = void*;
using BCRYPT_HASH_HANDLE = void*;

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_INVALID_HANDLE = static_cast<NTSTATUS>(0xC0000008u);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);
constexpr NTSTATUS STATUS_NO_MEMORY = static_cast<NTSTATUS>(0xC0000017u);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023u);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BBu);
constexpr NTSTATUS STATUS_INTERNAL_ERROR = static_cast<NTSTATUS>(0xC00000E5u);
constexpr NTSTATUS STATUS_NOT_FOUND = static_cast<NTSTATUS>(0xC0000225u);

constexpr uint32_t BCRYPT_HASH_REUSABLE_FLAG = 0x20;
constexpr const wchar_t* BCRYPT_OBJECT_LENGTH = L"ObjectLength";
constexpr const wchar_t* BCRYPT_HASH_LENGTH = L"HashDigestLength";
constexpr const wchar_t* MS_PRIMITIVE_PROVIDER = L"Microsoft Primitive Provider";

// Algorithms: "MD2", "MD4", "MD5", "SHA1", "SHA256", "SHA384", "SHA512". One the crypto library
// does not offer fails with STATUS_NOT_FOUND.
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, const wchar_t* alg_id,
                                     const wchar_t* implementation, uint32_t flags);
// BCRYPT_OBJECT_LENGTH and BCRYPT_HASH_LENGTH of an algorithm handle, as 32-bit values. A null
// output only reports the size.
NTSTATUS BCryptGetProperty(BCRYPT_ALG_HANDLE algorithm, const wchar_t* property, uint8_t* output,
                           uint32_t output_size, uint32_t* result_size, uint32_t flags);
// The hash lives in the caller's object of BCRYPT_OBJECT_LENGTH bytes until BCryptDestroyHash.
// With BCRYPT_HASH_REUSABLE_FLAG (here or when the algorithm was opened) a finished hash starts
// over; without it, a finished hash only takes BCryptDestroyHash.
NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash,
                          uint8_t* hash_object, uint32_t hash_object_size, const uint8_t* secret,
                          uint32_t secret_size, uint32_t flags);
NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, const uint8_t* input, uint32_t input_size,
                        uint32_t flags);
// output_size must be the digest length.
NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, uint8_t* output, uint32_t output_size,
                          uint32_t flags);
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, uint32_t flags);

constexpr uint32_t BCRYPT_USE_SYSTEM_PREFERRED_RNG = 0x2;
// Fills the buffer from the system's random source; only the system-preferred generator (no
// algorithm handle, that flag) is offered.
NTSTATUS BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, uint8_t* buffer, uint32_t size,
                         uint32_t flags);

} // namespace win
