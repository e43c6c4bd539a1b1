// Hash state over the platform hash provider: SHA-1 and MD5 for the opening handshake.
#pragma once

#include "platform/bcrypt.h"

#include <cstdint>

extern const wchar_t* const Q_CRYPT_ALG_ID[7];

struct hasher_t {
    uint64_t all_length;
    uint64_t ptrs_length;
    uint64_t txt_length_all;
    uint32_t obj_length;
    win::BCRYPT_HASH_HANDLE* ctx;
    win::BCRYPT_ALG_HANDLE h_prov;
    uint32_t flags;
    bool ready;
    uint32_t alg_id;
    uint8_t** txt_hashes;
    uint32_t txt_length;
    uint64_t ctx_count;

    int init(uint32_t alg_id);
    int update(uint64_t index, const void* data, uint64_t length);
    int finish();
    void destroy();
};

// Standard Base64 with padding; writes a NUL and returns the characters written (0 for n <= 0).
int64_t base64_encode(const uint8_t* data, int64_t n, char* out);
