/*
 * Wraps the platform hash provider for hashing with an algorithm chosen from the table. init opens
 * the provider for the given table index, reads its hash-object and digest sizes, and carves one
 * zeroed allocation into digest pointers, hash handles, hash objects and digest bytes, one context
 * per slot. update feeds bytes to one context, finish writes every digest into txt_hashes, and
 * destroy releases handles, wipes and frees the block and resets every field. The order is init,
 * update as often as needed, finish, then read the digest before destroy.
 */
#include "ws/hasher.h"

#include "platform/last_error.h"
#include "platform/print.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

// The index is the algorithm id that init takes: 3 gives SHA1 and 2 gives MD5.
const wchar_t* const Q_CRYPT_ALG_ID[7] = {L"MD2",    L"MD4",    L"MD5",   L"SHA1",
                                          L"SHA256", L"SHA384", L"SHA512"};

namespace {

constexpr uint32_t k_fallback_txt_length = 256;

void report(const wchar_t* call, uint32_t code) {
    win::print_error_line(win::std_stream::out, call, code);
}

// One 32-bit length property of an algorithm provider.
win::NTSTATUS length_property(win::BCRYPT_ALG_HANDLE provider, const wchar_t* name,
                              uint32_t& value) {
    // size goes in as the buffer's capacity and comes back as the number of bytes written.
    uint32_t size = sizeof value;
    return win::BCryptGetProperty(provider, name, reinterpret_cast<uint8_t*>(&value), size, &size,
                                  0);
}

} // namespace

int hasher_t::init(uint32_t id) {
    // Releases anything left from an earlier init and zeroes every field, so flags starts from 0
    // here.
    destroy();
    flags |= win::BCRYPT_HASH_REUSABLE_FLAG;
    alg_id = id;
    ctx_count = 1;

    // An index outside the table names no algorithm; the provider refuses it like any other.
    const wchar_t* name = id < std::size(Q_CRYPT_ALG_ID) ? Q_CRYPT_ALG_ID[id] : nullptr;
    win::NTSTATUS status = win::BCryptOpenAlgorithmProvider(&h_prov, name, nullptr, flags);
    // When the provider refuses reusable hashes, it is opened again without that flag, and the
    // same flags then go to every hash created.
    if (status != win::STATUS_SUCCESS) {
        flags &= ~win::BCRYPT_HASH_REUSABLE_FLAG;
        status = win::BCryptOpenAlgorithmProvider(&h_prov, name, nullptr, flags);
    }
    if (status != win::STATUS_SUCCESS) {
        report(L"BCryptOpenAlgorithmProvider(&h_prov, Q_CRYPT_ALG_ID[alg_id], NULL, flags)",
               static_cast<uint32_t>(status));
        return status;
    }

    status = length_property(h_prov, win::BCRYPT_OBJECT_LENGTH, obj_length);
    if (status != win::STATUS_SUCCESS) {
        report(L"BCryptGetProperty(h_prov, BCRYPT_OBJECT_LENGTH, (uint8_t *)&obj_length_all, "
               L"obj_length_size, &obj_length_size, 0)",
               static_cast<uint32_t>(status));
        return status;
    }

    status = length_property(h_prov, win::BCRYPT_HASH_LENGTH, txt_length);
    if (status != win::STATUS_SUCCESS) {
        report(L"BCryptGetProperty(h_prov, BCRYPT_HASH_LENGTH, (uint8_t *)&txt_length, "
               L"txt_length_size, &txt_length_size, 0)",
               static_cast<uint32_t>(status));
        // This is not fatal: init goes on with a 256-byte digest slot.
        txt_length = k_fallback_txt_length;
    }

    // The block holds ctx_count digest pointers, then ctx_count hash handles, then the hash
    // objects, then the digests. For ctx_count 1, txt_length 20 and obj_length 300, all_length is
    // 20 + 16 + 300 = 336, with ctx at offset 8, the object at 16 and the digest at 316.
    txt_length_all = uint64_t{txt_length} * ctx_count;
    ptrs_length = 8 * ctx_count;
    all_length = txt_length_all + 2 * ptrs_length + uint64_t{obj_length} * ctx_count;

    txt_hashes = static_cast<uint8_t**>(std::malloc(all_length));
    if (txt_hashes == nullptr) {
        // The C library's allocator leaves no system code behind; this is the one Windows gives.
        win::SetLastError(win::ERROR_NOT_ENOUGH_MEMORY);
        uint32_t code = win::GetLastError();
        report(L"Q_CRYPT::init(){ txt_hashes = malloc(all_length); }", code);
        return static_cast<int>(code);
    }
    auto* block = reinterpret_cast<uint8_t*>(txt_hashes);
    // Zeroed so that handles not yet created read as null, which destroy skips.
    std::memset(block, 0, all_length);
    ctx = reinterpret_cast<win::BCRYPT_HASH_HANDLE*>(block + ptrs_length);
    uint8_t* obj = block + 2 * ptrs_length;

    for (uint64_t i = 0; i < ctx_count; ++i) {
        status = win::BCryptCreateHash(h_prov, &ctx[i], &obj[i * obj_length], obj_length, nullptr,
                                       0, flags);
        if (status != win::STATUS_SUCCESS) {
            report(L"BCryptCreateHash(h_prov, &ctx[i], &obj[i * obj_length], obj_length, NULL, 0, "
                   L"flags)",
                   static_cast<uint32_t>(status));
            // Destroys the handles created so far in reverse order and nulls them, so destroy does
            // not destroy them a second time before it frees the block and closes the provider.
            for (uint64_t j = i; j-- > 0;) {
                win::BCryptDestroyHash(ctx[j]);
                ctx[j] = nullptr;
            }
            destroy();
            return status;
        }
    }

    uint8_t* digest = obj + uint64_t{obj_length} * ctx_count;
    for (uint64_t i = 0; i < ctx_count; ++i)
        txt_hashes[i] = digest + uint64_t{txt_length} * i;
    // Set only once every context exists; until then update does nothing and finish fails.
    ready = true;
    return 0;
}

int hasher_t::update(uint64_t index, const void* data, uint64_t length) {
    if (!ready)
        return 0;
    // An index past the contexts names no hash; the provider refuses the missing handle.
    win::BCRYPT_HASH_HANDLE hash = index < ctx_count ? ctx[index] : nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The provider takes 32-bit counts: longer data goes in pieces rather than cut short.
    do {
        // Data longer than 4,294,967,295 bytes goes in several calls: 5,368,709,120 bytes go as
        // 4,294,967,295 and then 1,073,741,825. Zero-length data still makes one call.
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(length, UINT32_MAX));
        win::NTSTATUS status = win::BCryptHashData(hash, bytes, piece, 0);
        if (status != win::STATUS_SUCCESS) {
            report(L"BCryptHashData(ctx[index], data, (ULONG)length, 0)",
                   static_cast<uint32_t>(status));
            return status;
        }
        bytes += piece;
        length -= piece;
    } while (length > 0);
    return 0;
}

int hasher_t::finish() {
    // Without contexts there is nothing to deliver: a digest pointer would be null.
    if (!ready) {
        report(L"BCryptFinishHash(ctx[i], txt_hashes[i], txt_length, 0)",
               static_cast<uint32_t>(win::STATUS_INVALID_HANDLE));
        return win::STATUS_INVALID_HANDLE;
    }
    int result = 0;
    // Every context is finished even after a failure; only the first failure is reported and
    // returned.
    for (uint64_t i = 0; i < ctx_count; ++i) {
        win::NTSTATUS status = win::BCryptFinishHash(ctx[i], txt_hashes[i], txt_length, 0);
        if (status != win::STATUS_SUCCESS && result == 0) {
            report(L"BCryptFinishHash(ctx[i], txt_hashes[i], txt_length, 0)",
                   static_cast<uint32_t>(status));
            result = status;
        }
    }
    return result;
}

void hasher_t::destroy() {
    ready = false;
    if (ctx != nullptr) {
        for (uint64_t i = 0; i < ctx_count; ++i) {
            if (ctx[i] != nullptr)
                win::BCryptDestroyHash(ctx[i]);
        }
    }
    if (txt_hashes != nullptr) {
        // The digests and the rest of the block are wiped before the memory is handed back.
        std::memset(txt_hashes, 0, all_length);
        std::free(txt_hashes);
    }
    if (h_prov != nullptr)
        win::BCryptCloseAlgorithmProvider(h_prov, 0);
    *this = hasher_t{};
}
