/*
 * Tests BCrypt hashing as reached through platform/bcrypt.h: the digest of "abc" for each
 * algorithm, reusable against one-shot hashes, a hash object at an odd address, property queries,
 * and the status returned for each bad argument. open_hash runs the open-and-create sequence and
 * keeps the first failing status for the test to check; its destructor destroys and closes
 * whatever was opened. property reads a 4-byte property and expects exactly 4 bytes back. Tests
 * that check statuses or layouts where Wine behaves differently skip under Wine.
 */
#include "platform/bcrypt.h"
#include "tests/support/hex.h"
#include "tests/support/wine.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace win;

uint32_t property(BCRYPT_ALG_HANDLE algorithm, const wchar_t* name) {
    uint32_t value = 0;
    uint32_t size = 0;
    // A failure here is recorded without ending the test, and 0 is returned.
    EXPECT_EQ(BCryptGetProperty(algorithm, name, reinterpret_cast<uint8_t*>(&value), sizeof value,
                                &size, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(size, 4u);
    return value;
}

const uint8_t* bytes(const char* text) {
    return reinterpret_cast<const uint8_t*>(text);
}

// One algorithm opened, with one hash in an object of the reported size.
class open_hash {
  public:
    open_hash(const wchar_t* alg_id, uint32_t open_flags, uint32_t create_flags) {
        // On a failed open, the early return leaves algorithm null and status holding the open's
        // error; tests read that null, and the destructor skips it.
        status = BCryptOpenAlgorithmProvider(&algorithm, alg_id, nullptr, open_flags);
        if (status != STATUS_SUCCESS)
            return;
        // The hash state goes into this caller-owned buffer of BCRYPT_OBJECT_LENGTH bytes. The
        // destructor destroys the hash in its body, before members are torn down, so the buffer
        // outlives the hash.
        object.resize(property(algorithm, BCRYPT_OBJECT_LENGTH));
        digest_length = property(algorithm, BCRYPT_HASH_LENGTH);
        // status now takes the create's result, and hash stays null if the create fails.
        status = BCryptCreateHash(algorithm, &hash, object.data(),
                                  static_cast<uint32_t>(object.size()), nullptr, 0, create_flags);
    }
    ~open_hash() {
        if (hash != nullptr) {
            EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);
        }
        if (algorithm != nullptr) {
            EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
        }
    }
    // Each call hashes text and then finishes. A second call starts from fresh state only if the
    // hash is reusable; otherwise the hash is spent after the first.
    std::string digest_of(const char* text) {
        EXPECT_EQ(BCryptHashData(hash, bytes(text), static_cast<uint32_t>(std::strlen(text)), 0),
                  STATUS_SUCCESS);
        std::vector<uint8_t> out(digest_length);
        EXPECT_EQ(BCryptFinishHash(hash, out.data(), digest_length, 0), STATUS_SUCCESS);
        return hex(out.data(), out.size());
    }

    NTSTATUS status = STATUS_SUCCESS;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<uint8_t> object;
    uint32_t digest_length = 0;
};

TEST(bcrypt, digests_of_abc_for_every_offered_algorithm) {
    struct {
        const wchar_t* alg_id;
        uint32_t length;
        const char* digest;
    } const cases[] = {
        {L"MD5", 16, "900150983cd24fb0d6963f7d28e17f72"},
        {L"SHA1", 20, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {L"SHA256", 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {L"SHA384", 48,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baec"
         "a134c825a7"},
        {L"SHA512", 64,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c"
         "23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const auto& c : cases) {
        // Each algorithm is opened twice, plainly and with the reusable flag, and each time the
        // result must be the same digest.
        for (uint32_t flags : {0u, BCRYPT_HASH_REUSABLE_FLAG}) {
            open_hash h(c.alg_id, flags, 0);
            ASSERT_EQ(h.status, STATUS_SUCCESS);
            EXPECT_EQ(h.digest_length, c.length);
            // The reported object length must be at least the size of a pointer.
            EXPECT_GE(h.object.size(), sizeof(void*));
            EXPECT_EQ(h.digest_of("abc"), c.digest);
        }
    }
}

TEST(bcrypt, md2_and_md4_open_only_where_the_library_has_them) {
    struct {
        const wchar_t* alg_id;
        const char* digest_of_abc;
    } const cases[] = {
        {L"MD2", "da853b0d3f88d99b30283a69e6ded6bb"},
        {L"MD4", "a448017aaf21d8525fc10ae87aa6729d"},
    };
    for (const auto& c : cases) {
        open_hash h(c.alg_id, BCRYPT_HASH_REUSABLE_FLAG, 0);
        // MD2 and MD4 may be missing, and then the open must fail with STATUS_NOT_FOUND and
        // nothing else.
        if (h.algorithm == nullptr) {
            EXPECT_EQ(h.status, STATUS_NOT_FOUND);
            continue;
        }
        ASSERT_EQ(h.status, STATUS_SUCCESS);
        EXPECT_EQ(h.digest_of("abc"), c.digest_of_abc);
    }
}

TEST(bcrypt, reusable_hash_starts_over_after_finish) {
    // The flag works both when the algorithm is opened and when the hash is created.
    for (auto [open_flags, create_flags] :
         {std::array<uint32_t, 2>{BCRYPT_HASH_REUSABLE_FLAG, 0},
          std::array<uint32_t, 2>{0, BCRYPT_HASH_REUSABLE_FLAG}}) {
        open_hash h(L"SHA1", open_flags, create_flags);
        ASSERT_EQ(h.status, STATUS_SUCCESS);
        EXPECT_EQ(h.digest_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
        // The second digest is that of the empty string, so the state after finishing restarted
        // instead of carrying "abc" forward.
        EXPECT_EQ(h.digest_of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    }
}

TEST(bcrypt, hash_without_reusable_flag_is_spent_after_finish) {
    if (under_wine())
        GTEST_SKIP() << "Wine differs from Windows here: Wine lets a finished hash without the "
                        "reusable flag go on";
    open_hash h(L"MD5", 0, 0);
    ASSERT_EQ(h.status, STATUS_SUCCESS);
    EXPECT_EQ(h.digest_of(""), "d41d8cd98f00b204e9800998ecf8427e");
    uint8_t out[16];
    // Once a non-reusable hash is finished, its handle is refused with STATUS_INVALID_HANDLE, both
    // for more data and for a second finish.
    EXPECT_EQ(BCryptHashData(h.hash, bytes("a"), 1, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptFinishHash(h.hash, out, sizeof out, 0), STATUS_INVALID_HANDLE);
}

TEST(bcrypt, hash_lives_in_an_unaligned_caller_object) {
    if (under_wine())
        GTEST_SKIP() << "Wine differs from Windows here: Wine keeps the hash outside the caller's "
                        "hash object";
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    ASSERT_EQ(BCryptOpenAlgorithmProvider(&algorithm, L"SHA1", nullptr, 0), STATUS_SUCCESS);
    uint32_t object_length = property(algorithm, BCRYPT_OBJECT_LENGTH);
    // One spare byte lets the object start one byte in, at an odd address, and still have its full
    // object_length bytes.
    std::vector<uint8_t> storage(object_length + 1);
    BCRYPT_HASH_HANDLE hash = nullptr;
    ASSERT_EQ(BCryptCreateHash(algorithm, &hash, storage.data() + 1, object_length, nullptr, 0, 0),
              STATUS_SUCCESS);
    EXPECT_GE(static_cast<uint8_t*>(hash), storage.data() + 1);
    // The handle itself must point inside the caller's storage.
    EXPECT_LT(static_cast<uint8_t*>(hash), storage.data() + storage.size());
    uint8_t out[20];
    ASSERT_EQ(BCryptHashData(hash, bytes("abc"), 3, 0), STATUS_SUCCESS);
    ASSERT_EQ(BCryptFinishHash(hash, out, sizeof out, 0), STATUS_SUCCESS);
    EXPECT_EQ(hex(out, sizeof out), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);
    // Destroying the same handle a second time is refused.
    EXPECT_EQ(BCryptDestroyHash(hash), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
}

TEST(bcrypt, property_size_query_and_short_buffers) {
    if (under_wine())
        GTEST_SKIP() << "Wine differs from Windows here: Wine's statuses for size queries and "
                        "short buffers differ";
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    ASSERT_EQ(BCryptOpenAlgorithmProvider(&algorithm, L"MD5", nullptr, 0), STATUS_SUCCESS);
    uint32_t size = 0;
    // A null buffer with length 0 is a size query: it succeeds and reports 4 bytes.
    EXPECT_EQ(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, nullptr, 0, &size, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(size, 4u);
    uint8_t two[2] = {0xAA, 0xAA};
    EXPECT_EQ(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, two, sizeof two, &size, 0),
              STATUS_BUFFER_TOO_SMALL);
    // A buffer too small is left untouched.
    EXPECT_EQ(two[0], 0xAA);
    uint32_t value = 0;
    // KeyLength is no property of a hash algorithm.
    EXPECT_EQ(BCryptGetProperty(algorithm, L"KeyLength", reinterpret_cast<uint8_t*>(&value),
                                sizeof value, &size, 0),
              STATUS_NOT_SUPPORTED);
    // The size out-parameter is required even when the buffer is big enough.
    EXPECT_EQ(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH, reinterpret_cast<uint8_t*>(&value),
                                sizeof value, nullptr, 0),
              STATUS_INVALID_PARAMETER);

    uint32_t object_length = property(algorithm, BCRYPT_OBJECT_LENGTH);
    std::vector<uint8_t> object(object_length);
    BCRYPT_HASH_HANDLE hash = nullptr;
    // An object one byte short of object_length is refused, and no handle is written.
    EXPECT_EQ(BCryptCreateHash(algorithm, &hash, object.data(), object_length - 1, nullptr, 0, 0),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(hash, nullptr);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
}

TEST(bcrypt, bad_arguments_fail_with_a_status) {
    if (under_wine())
        GTEST_SKIP()
            << "Wine's statuses for unknown algorithms and bad arguments differ from Windows";
    // The handle starts at 1, so the next check shows that a failed open writes null.
    BCRYPT_ALG_HANDLE algorithm = reinterpret_cast<BCRYPT_ALG_HANDLE>(1);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, L"SHA3", nullptr, 0), STATUS_NOT_FOUND);
    EXPECT_EQ(algorithm, nullptr);
    // Algorithm ids are matched case-sensitively: "sha1" is not found, though "SHA1" is.
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, L"sha1", nullptr, 0), STATUS_NOT_FOUND);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, L"SHA1", L"Other Provider", 0),
              STATUS_NOT_FOUND);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, nullptr, nullptr, 0),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(nullptr, L"SHA1", nullptr, 0), STATUS_INVALID_PARAMETER);
    // Flag 0x1 is not accepted on open.
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&algorithm, L"SHA1", nullptr, 0x1),
              STATUS_INVALID_PARAMETER);

    // Naming the primitive provider explicitly is accepted, where an unknown provider name is not
    // found.
    ASSERT_EQ(BCryptOpenAlgorithmProvider(&algorithm, L"SHA1", MS_PRIMITIVE_PROVIDER, 0),
              STATUS_SUCCESS);
    uint32_t object_length = property(algorithm, BCRYPT_OBJECT_LENGTH);
    std::vector<uint8_t> object(object_length);
    BCRYPT_HASH_HANDLE hash = nullptr;
    const uint8_t secret[] = {1, 2, 3};
    EXPECT_EQ(
        BCryptCreateHash(algorithm, &hash, object.data(), object_length, secret, sizeof secret, 0),
        STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptCreateHash(algorithm, &hash, nullptr, object_length, nullptr, 0, 0),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptCreateHash(nullptr, &hash, object.data(), object_length, nullptr, 0, 0),
              STATUS_INVALID_HANDLE);
    ASSERT_EQ(BCryptCreateHash(algorithm, &hash, object.data(), object_length, nullptr, 0, 0),
              STATUS_SUCCESS);
    uint8_t out[20];
    EXPECT_EQ(BCryptHashData(hash, nullptr, 5, 0), STATUS_INVALID_PARAMETER);
    // Null data is refused only when its length is nonzero.
    EXPECT_EQ(BCryptHashData(hash, nullptr, 0, 0), STATUS_SUCCESS);
    EXPECT_EQ(BCryptHashData(nullptr, bytes("a"), 1, 0), STATUS_INVALID_HANDLE);
    // An output length other than SHA-1's 20 bytes, here 16, is refused.
    EXPECT_EQ(BCryptFinishHash(hash, out, 16, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptFinishHash(hash, nullptr, 20, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptFinishHash(hash, out, sizeof out, 0), STATUS_SUCCESS);
    // The failed calls added no data and did not spend the hash, so finishing now gives the SHA-1
    // of nothing.
    EXPECT_EQ(hex(out, sizeof out), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);
    EXPECT_EQ(BCryptDestroyHash(nullptr), STATUS_INVALID_HANDLE);
    // Nonzero close flags are refused, and the algorithm stays open for the next close.
    EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(algorithm, 0), STATUS_SUCCESS);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(nullptr, 0), STATUS_INVALID_HANDLE);
}

} // namespace
