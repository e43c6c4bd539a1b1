/*
 * Checks hasher_t against known MD5 and SHA1 digests, and against the layout and error behaviour
 * of its state, which is built on the Windows BCrypt API. Each test picks an algorithm by passing
 * init an index into Q_CRYPT_ALG_ID. It then feeds context 0 with update, reads the digest from
 * txt_hashes[0] after finish, and calls destroy last. The same state is reused across finish calls
 * and across a second init. The failure tests use print_capture and expect the output to begin
 * with the failing call's source text, followed by its status in decimal.
 */
#include "tests/support/capture.h"
#include "tests/support/hex.h"
#include "tests/support/wine.h"
#include "ws/hasher.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs one whole hash on context 0 and returns the first digest as hex text, txt_length bytes
// long; for MD5 that is 16 bytes, or 32 characters.
std::string digest_of(hasher_t& hasher, const std::string& text) {
    EXPECT_EQ(hasher.update(0, text.data(), text.size()), 0);
    EXPECT_EQ(hasher.finish(), 0);
    return hex(hasher.txt_hashes[0], hasher.txt_length);
}

// True only when every byte of the state matches a value-initialized hasher_t, so destroy must
// clear all fields as well as release its handles.
bool is_empty(const hasher_t& hasher) {
    hasher_t zero{};
    return std::memcmp(&hasher, &zero, sizeof hasher) == 0;
}

// Positions in Q_CRYPT_ALG_ID; the algorithm_table test pins index 2 to MD5 and index 3 to SHA1.
constexpr uint32_t k_md5 = 2;
constexpr uint32_t k_sha1 = 3;

// init picks an algorithm by its position in this table, so the order of the seven names matters
// as much as their spelling.
TEST(hasher, algorithm_table) {
    const wchar_t* expected[] = {L"MD2", L"MD4", L"MD5", L"SHA1", L"SHA256", L"SHA384", L"SHA512"};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_STREQ(Q_CRYPT_ALG_ID[i], expected[i]) << i;
}

TEST(hasher, md5_test_suite) {
    struct {
        std::string text;
        const char* digest;
    } const cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    hasher_t hasher{};
    ASSERT_EQ(hasher.init(k_md5), 0);
    // An MD5 digest is 16 bytes, so every expected digest below is 32 hex characters.
    EXPECT_EQ(hasher.txt_length, 16u);
    // The hash is reusable: each vector starts from a fresh state after the previous finish.
    for (const auto& c : cases)
        EXPECT_EQ(digest_of(hasher, c.text), c.digest) << c.text;
    hasher.destroy();
}

// The last vector, one million 'a' bytes, goes in through a single update call, so one call must
// cover many 64-byte blocks.
TEST(hasher, sha1_test_vectors) {
    struct {
        std::string text;
        const char* digest;
    } const cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    hasher_t hasher{};
    ASSERT_EQ(hasher.init(k_sha1), 0);
    // A SHA1 digest is 20 bytes.
    EXPECT_EQ(hasher.txt_length, 20u);
    for (const auto& c : cases)
        EXPECT_EQ(digest_of(hasher, c.text), c.digest) << c.text.size();
    hasher.destroy();
}

// Feeds the 56-byte vector one byte per update call; the digest must equal the one-call result in
// sha1_test_vectors.
TEST(hasher, data_fed_in_pieces_gives_the_same_digest) {
    hasher_t hasher{};
    ASSERT_EQ(hasher.init(k_sha1), 0);
    const char* text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    for (size_t i = 0; text[i] != 0; ++i)
        ASSERT_EQ(hasher.update(0, text + i, 1), 0);
    ASSERT_EQ(hasher.finish(), 0);
    EXPECT_EQ(hex(hasher.txt_hashes[0], 20), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    hasher.destroy();
}

// init is expected to place everything in one allocation starting at txt_hashes. For SHA1 with one
// context, that is 8 bytes of digest pointers, then 8 bytes of context handles at block + 8, then
// obj_length bytes of hash object from block + 16, then the 20-byte digest. This gives all_length
// = 20 + 16 + obj_length.
TEST(hasher, block_holds_pointers_handles_object_and_digest) {
    if (under_wine())
        GTEST_SKIP() << "Wine differs from Windows here: Wine keeps the hash outside the caller's "
                        "hash object";
    hasher_t hasher{};
    ASSERT_EQ(hasher.init(k_sha1), 0);
    EXPECT_TRUE(hasher.ready);
    EXPECT_EQ(hasher.alg_id, k_sha1);
    // 0x20 is the flag that the missing-algorithm test expects to be dropped on the second open
    // attempt.
    EXPECT_EQ(hasher.flags, 0x20u);
    EXPECT_EQ(hasher.ctx_count, 1u);
    EXPECT_NE(hasher.h_prov, nullptr);

    uint32_t reported = 0;
    uint32_t size = 0;
    // Reads the hash object size from the provider itself, so obj_length must be the provider's
    // figure rather than a fixed one.
    ASSERT_EQ(win::BCryptGetProperty(hasher.h_prov, win::BCRYPT_OBJECT_LENGTH,
                                     reinterpret_cast<uint8_t*>(&reported), 4, &size, 0),
              0);
    EXPECT_EQ(hasher.obj_length, reported);
    EXPECT_EQ(hasher.ptrs_length, 8u);
    EXPECT_EQ(hasher.txt_length_all, 20u);
    EXPECT_EQ(hasher.all_length, 20u + 16u + hasher.obj_length);

    auto* block = reinterpret_cast<uint8_t*>(hasher.txt_hashes);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(hasher.ctx), block + 8);
    EXPECT_EQ(hasher.txt_hashes[0], block + 16 + hasher.obj_length);
    // The hash handle lies in the hash object, which lies in the block.
    auto* handle = static_cast<uint8_t*>(hasher.ctx[0]);
    EXPECT_GE(handle, block + 16);
    EXPECT_LT(handle, block + 16 + hasher.obj_length);
    hasher.destroy();
}

TEST(hasher, init_again_releases_the_old_state) {
    // The sanitizer build reports a leak if the first provider or block were kept.
    hasher_t hasher{};
    ASSERT_EQ(hasher.init(k_sha1), 0);
    ASSERT_EQ(hasher.update(0, "xyz", 3), 0);
    // This second init comes while SHA1 holds "xyz"; the MD5 of "abc" below must still be the
    // standard digest.
    ASSERT_EQ(hasher.init(k_md5), 0);
    EXPECT_EQ(hasher.alg_id, k_md5);
    EXPECT_EQ(hasher.txt_length, 16u);
    EXPECT_EQ(digest_of(hasher, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    hasher.destroy();
}

TEST(hasher, destroy_leaves_the_state_empty_and_repeats_harmlessly) {
    hasher_t hasher{};
    // Here destroy runs on a state that never had init, and must leave it as zeroed as before.
    hasher.destroy();
    EXPECT_TRUE(is_empty(hasher));
    ASSERT_EQ(hasher.init(k_md5), 0);
    hasher.destroy();
    EXPECT_TRUE(is_empty(hasher));
    hasher.destroy();
    EXPECT_TRUE(is_empty(hasher));
}

TEST(hasher, missing_algorithm_is_reported_and_later_steps_do_nothing) {
    // MD2 is missing from most builds of the crypto library; an index past the table names none.
    struct {
        uint32_t alg_id;
        uint32_t status;
        const char* code_text;
    } const cases[] = {{0, 0xC0000225u, "3221226021"}, {7, 0xC000000Du, "3221225485"}};
    for (const auto& c : cases) {
        hasher_t hasher{};
        print_capture out;
        int status = hasher.init(c.alg_id);
        // Where the library does provide MD2, index 0 succeeds; only that index may succeed, and
        // the rest of that case is skipped.
        if (status == 0) {
            EXPECT_EQ(c.alg_id, 0u);
            hasher.destroy();
            continue;
        }
        EXPECT_EQ(static_cast<uint32_t>(status), c.status);
        EXPECT_FALSE(hasher.ready);
        EXPECT_EQ(hasher.flags, 0u) << "the second attempt goes without the reusable flag";
        // rfind with position 0 can only match at offset 0, so this checks that the output starts
        // with the call text, the caret line and the decimal status.
        EXPECT_EQ(out.text().rfind(std::string("BCryptOpenAlgorithmProvider(&h_prov, "
                                               "Q_CRYPT_ALG_ID[alg_id], NULL, flags)\n"
                                               "   ^ERROR: ") +
                                       c.code_text + ", ",
                                   0),
                  0u)
            << out.text();

        // After a failed init, update returns 0 and prints nothing, so the output is compared
        // before and after the call.
        std::string before = out.text();
        EXPECT_EQ(hasher.update(0, "abc", 3), 0);
        EXPECT_EQ(out.text(), before);
        // Finishing contexts that were never made fails instead of handing out a null digest.
        EXPECT_NE(hasher.finish(), 0);
        hasher.destroy();
        EXPECT_TRUE(is_empty(hasher));
    }
}

TEST(hasher, failing_provider_calls_are_reported_with_their_call_text) {
    hasher_t hasher{};
    ASSERT_EQ(hasher.init(k_md5), 0);
    print_capture out;
    // A finished hash of a mismatched length is refused by the provider.
    hasher.txt_length = 15;
    int status = hasher.finish();
    EXPECT_EQ(static_cast<uint32_t>(status), 0xC000000Du);
    EXPECT_EQ(out.text().rfind("BCryptFinishHash(ctx[i], txt_hashes[i], txt_length, 0)\n"
                               "   ^ERROR: 3221225485, ",
                               0),
              0u)
        << out.text();
    // Puts back the length init computed before the state is used again.
    hasher.txt_length = 16;

    print_capture out2;
    // The layout test shows init making a single context, so index 1 names no handle; the status
    // 0xC0000008 is printed as 3221225480.
    EXPECT_EQ(static_cast<uint32_t>(hasher.update(1, "a", 1)), 0xC0000008u);
    EXPECT_EQ(out2.text().rfind("BCryptHashData(ctx[index], data, (ULONG)length, 0)\n"
                                "   ^ERROR: 3221225480, ",
                                0),
              0u)
        << out2.text();
    hasher.destroy();
}

} // namespace
