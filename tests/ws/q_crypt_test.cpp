/*
 * Exercises Q_CRYPT, a hash state built on the Windows BCrypt API, through init, update, finish
 * and destroy. Known MD5 and SHA1 vectors check the digests, including reuse after finish and a
 * second init with another algorithm. A layout test checks that pointers, handles, hash object and
 * digest share one block. Error tests capture printed output, checking that a failed provider call
 * is reported with its call text and decimal status, and that a state whose open failed stays
 * inert.
 */
#include "tests/support/capture.h"
#include "tests/support/wine.h"
#include "ws/q_crypt.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Writes two lowercase digits per byte, high nibble first: byte 0x9f gives "9f", so a 16-byte MD5
// digest becomes 32 characters.
std::string hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}

// Runs one whole hash on context 0; finish leaves txt_length digest bytes at txt_hashes[0].
std::string digest_of(Q_CRYPT& crypt, const std::string& text) {
    EXPECT_EQ(crypt.update(0, text.data(), text.size()), 0);
    EXPECT_EQ(crypt.finish(), 0);
    return hex(crypt.txt_hashes[0], crypt.txt_length);
}

// Compares with memcmp against a value-initialized Q_CRYPT, so any byte that destroy leaves
// nonzero makes this false.
bool is_empty(const Q_CRYPT& crypt) {
    Q_CRYPT zero{};
    return std::memcmp(&crypt, &zero, sizeof crypt) == 0;
}

// Positions in Q_CRYPT_ALG_ID, as algorithm_table checks: 2 is MD5 and 3 is SHA1.
constexpr uint32_t k_md5 = 2;
constexpr uint32_t k_sha1 = 3;

// init selects an algorithm by index, so the order of these seven names is part of its interface.
TEST(q_crypt, algorithm_table) {
    const wchar_t* expected[] = {L"MD2", L"MD4", L"MD5", L"SHA1", L"SHA256", L"SHA384", L"SHA512"};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_STREQ(Q_CRYPT_ALG_ID[i], expected[i]) << i;
}

TEST(q_crypt, md5_test_suite) {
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
    Q_CRYPT crypt{};
    ASSERT_EQ(crypt.init(k_md5), 0);
    // An MD5 digest is 16 bytes.
    EXPECT_EQ(crypt.txt_length, 16u);
    // The hash is reusable: each vector starts from a fresh state after the previous finish.
    for (const auto& c : cases)
        EXPECT_EQ(digest_of(crypt, c.text), c.digest) << c.text;
    crypt.destroy();
}

// The 1000000-byte vector goes in as one update, so a single call must handle far more than one
// 64-byte block.
TEST(q_crypt, sha1_test_vectors) {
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
    Q_CRYPT crypt{};
    ASSERT_EQ(crypt.init(k_sha1), 0);
    // A SHA1 digest is 20 bytes.
    EXPECT_EQ(crypt.txt_length, 20u);
    for (const auto& c : cases)
        EXPECT_EQ(digest_of(crypt, c.text), c.digest) << c.text.size();
    crypt.destroy();
}

// Splitting the input into 56 one-byte updates must not change the digest.
TEST(q_crypt, data_fed_in_pieces_gives_the_same_digest) {
    Q_CRYPT crypt{};
    ASSERT_EQ(crypt.init(k_sha1), 0);
    const char* text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    for (size_t i = 0; text[i] != 0; ++i)
        ASSERT_EQ(crypt.update(0, text + i, 1), 0);
    ASSERT_EQ(crypt.finish(), 0);
    EXPECT_EQ(hex(crypt.txt_hashes[0], 20), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    crypt.destroy();
}

// One allocation holds, in order, ptrs_length bytes of digest pointers (8 for one context), 8
// bytes of context handles, obj_length bytes of hash object and txt_length_all bytes of digest.
// For SHA1 that comes to 20 + 16 + obj_length, the figure all_length must hold.
TEST(q_crypt, block_holds_pointers_handles_object_and_digest) {
    if (under_wine())
        GTEST_SKIP() << "Wine differs from Windows here: Wine keeps the hash outside the caller's "
                        "hash object";
    Q_CRYPT crypt{};
    ASSERT_EQ(crypt.init(k_sha1), 0);
    EXPECT_TRUE(crypt.ready);
    EXPECT_EQ(crypt.alg_id, k_sha1);
    EXPECT_EQ(crypt.flags, 0x20u);
    EXPECT_EQ(crypt.ctx_count, 1u);
    EXPECT_NE(crypt.h_prov, nullptr);

    uint32_t reported = 0;
    uint32_t size = 0;
    // Reads the hash object size back from the provider to confirm that init sized the object from
    // it.
    ASSERT_EQ(win::BCryptGetProperty(crypt.h_prov, win::BCRYPT_OBJECT_LENGTH,
                                     reinterpret_cast<uint8_t*>(&reported), 4, &size, 0),
              0);
    EXPECT_EQ(crypt.obj_length, reported);
    EXPECT_EQ(crypt.ptrs_length, 8u);
    EXPECT_EQ(crypt.txt_length_all, 20u);
    EXPECT_EQ(crypt.all_length, 20u + 16u + crypt.obj_length);

    auto* block = reinterpret_cast<uint8_t*>(crypt.txt_hashes);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(crypt.ctx), block + 8);
    EXPECT_EQ(crypt.txt_hashes[0], block + 16 + crypt.obj_length);
    // The hash handle lies in the hash object, which lies in the block.
    auto* handle = static_cast<uint8_t*>(crypt.ctx[0]);
    EXPECT_GE(handle, block + 16);
    EXPECT_LT(handle, block + 16 + crypt.obj_length);
    crypt.destroy();
}

TEST(q_crypt, init_again_releases_the_old_state) {
    // The sanitizer build reports a leak if the first provider or block were kept.
    Q_CRYPT crypt{};
    ASSERT_EQ(crypt.init(k_sha1), 0);
    ASSERT_EQ(crypt.update(0, "xyz", 3), 0);
    // This re-init comes while SHA1 holds "xyz"; the standard MD5 of "abc" below shows that
    // nothing of the first state carries over.
    ASSERT_EQ(crypt.init(k_md5), 0);
    EXPECT_EQ(crypt.alg_id, k_md5);
    EXPECT_EQ(crypt.txt_length, 16u);
    EXPECT_EQ(digest_of(crypt, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    crypt.destroy();
}

TEST(q_crypt, destroy_leaves_the_state_empty_and_repeats_harmlessly) {
    Q_CRYPT crypt{};
    // The first destroy runs on a zeroed state that never had init; the last one repeats on a
    // state already destroyed.
    crypt.destroy();
    EXPECT_TRUE(is_empty(crypt));
    ASSERT_EQ(crypt.init(k_md5), 0);
    crypt.destroy();
    EXPECT_TRUE(is_empty(crypt));
    crypt.destroy();
    EXPECT_TRUE(is_empty(crypt));
}

TEST(q_crypt, missing_algorithm_is_reported_and_later_steps_do_nothing) {
    // MD2 is missing from most builds of the crypto library; an index past the table names none.
    struct {
        uint32_t alg_id;
        uint32_t status;
        const char* code_text;
    } const cases[] = {{0, 0xC0000225u, "3221226021"}, {7, 0xC000000Du, "3221225485"}};
    for (const auto& c : cases) {
        Q_CRYPT crypt{};
        print_capture out;
        int status = crypt.init(c.alg_id);
        // A library that has MD2 lets index 0 succeed; the check makes sure no other index does.
        if (status == 0) {
            EXPECT_EQ(c.alg_id, 0u);
            crypt.destroy();
            continue;
        }
        EXPECT_EQ(static_cast<uint32_t>(status), c.status);
        EXPECT_FALSE(crypt.ready);
        EXPECT_EQ(crypt.flags, 0u) << "the second attempt goes without the reusable flag";
        // rfind with position 0 only matches at the start, which makes this a prefix test on the
        // captured output.
        EXPECT_EQ(out.text().rfind(std::string("BCryptOpenAlgorithmProvider(&h_prov, "
                                               "Q_CRYPT_ALG_ID[alg_id], NULL, flags)\n"
                                               "   ^ERROR: ") +
                                       c.code_text + ", ",
                                   0),
                  0u)
            << out.text();

        std::string before = out.text();
        // After a failed init, update neither fails nor prints.
        EXPECT_EQ(crypt.update(0, "abc", 3), 0);
        EXPECT_EQ(out.text(), before);
        // Finishing contexts that were never made fails instead of handing out a null digest.
        EXPECT_NE(crypt.finish(), 0);
        crypt.destroy();
        EXPECT_TRUE(is_empty(crypt));
    }
}

TEST(q_crypt, failing_provider_calls_are_reported_with_their_call_text) {
    Q_CRYPT crypt{};
    ASSERT_EQ(crypt.init(k_md5), 0);
    print_capture out;
    // A finished hash of a mismatched length is refused by the provider.
    crypt.txt_length = 15;
    int status = crypt.finish();
    EXPECT_EQ(static_cast<uint32_t>(status), 0xC000000Du);
    EXPECT_EQ(out.text().rfind("BCryptFinishHash(ctx[i], txt_hashes[i], txt_length, 0)\n"
                               "   ^ERROR: 3221225485, ",
                               0),
              0u)
        << out.text();
    // Restores the length init computed before the state is used again.
    crypt.txt_length = 16;

    print_capture out2;
    // init made a single context, so index 1 addresses no handle; 0xC0000008 prints as 3221225480.
    EXPECT_EQ(static_cast<uint32_t>(crypt.update(1, "a", 1)), 0xC0000008u);
    EXPECT_EQ(out2.text().rfind("BCryptHashData(ctx[index], data, (ULONG)length, 0)\n"
                                "   ^ERROR: 3221225480, ",
                                0),
              0u)
        << out2.text();
    crypt.destroy();
}

} // namespace
