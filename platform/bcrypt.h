// The CNG hash provider calls, over OpenSSL 3 EVP digests. Statuses are NTSTATUS values: 0 is
// success, anything else a failure.
#pragma once

#include <cstdint>

namespace win {

using NTSTATUS = int32_t;
using BCRYPT_ALG_HANDLE = void*;
using BCRYPT_HASH_HANDLE = void*;

constexpr uint32_t BCRYPT_HASH_REUSABLE_FLAG = 0x20;
constexpr const wchar_t* BCRYPT_OBJECT_LENGTH = L"ObjectLength";
constexpr const wchar_t* BCRYPT_HASH_LENGTH = L"HashDigestLength";

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, const wchar_t* alg_id,
                                     const wchar_t* implementation, uint32_t flags);
NTSTATUS BCryptGetProperty(BCRYPT_ALG_HANDLE algorithm, const wchar_t* property, uint8_t* output,
                           uint32_t output_size, uint32_t* result_size, uint32_t flags);
NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE* hash,
                          uint8_t* hash_object, uint32_t hash_object_size, const uint8_t* secret,
                          uint32_t secret_size, uint32_t flags);
NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, const uint8_t* input, uint32_t input_size,
                        uint32_t flags);
NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, uint8_t* output, uint32_t output_size,
                          uint32_t flags);
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, uint32_t flags);

} // namespace win
