/*
 * Parses and prints texture keys as hex digits, and implements TextureKeyMap as a linear-probing
 * table of 64-bit slots over dense key and value vectors. Insertion probes from the hash's low
 * bits and checks the high 32-bit fingerprint before comparing whole keys. New keys are appended,
 * so their indices stay fixed. Callers may hash and prefetch ahead, then insert with the saved
 * hash.
 */
#include "mods/texture_keys.h"

#include <cstring>

namespace app {

namespace {

// Value of each byte as a hexadecimal digit, 0xff for anything else.
constexpr std::array<uint8_t, 256> hex_values = [] {
    std::array<uint8_t, 256> table{};
    table.fill(0xff);
    for (int c = 0; c < 10; ++c) table['0' + c] = uint8_t(c);
    for (int c = 0; c < 6; ++c) table['a' + c] = table['A' + c] = uint8_t(10 + c);
    return table;
}();

uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

}  // namespace

// Keys are usually digests already, but a pack may name anything: mix every word in.
uint64_t TextureKeyMap::hash(const TextureKey& key) {
    uint64_t w[4];
    std::memcpy(w, key.bytes.data(), sizeof w);
    return mix(w[0] ^ mix(w[1] ^ mix(w[2] ^ mix(w[3]))));
}

void TextureKeyMap::prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[probe_start(hash)]); }

std::optional<TextureKey> parse_texture_key(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    TextureKey key;
    for (size_t i = 0; i < 32; ++i) {
        uint8_t hi = hex_values[uint8_t(text[2 * i])];
        uint8_t lo = hex_values[uint8_t(text[2 * i + 1])];
        // Valid digits are 0 to 15, so the OR equals 0xff only when either digit is not hex.
        if ((hi | lo) == 0xff) return std::nullopt;
        key.bytes[i] = uint8_t(hi << 4 | lo);
    }
    return key;
}

std::string texture_key_hex(const TextureKey& key) {
    static const char digits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (size_t i = 0; i < 32; ++i) {
        hex[2 * i] = digits[key.bytes[i] >> 4];
        hex[2 * i + 1] = digits[key.bytes[i] & 15];
    }
    return hex;
}

TextureKeyMap::TextureKeyMap(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    keys_.reserve(expected);
    values_.reserve(expected);
}

size_t TextureKeyMap::insert_hashed(const TextureKey& key, uint64_t hash, uint32_t value, bool& inserted) {
    // The table stays at most half full, so an empty slot always exists and the probe loop ends.
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    uint64_t print = hash >> 32 << 32;
    size_t mask = slots_.size() - 1;
    for (size_t i = probe_start(hash);; i = (i + 1) & mask) {
        uint64_t slot = slots_[i];
        if (slot == 0) {
            keys_.push_back(key);
            values_.push_back(value);
            // The slot stores index + 1, so that zero can mean an empty slot.
            slots_[i] = print | uint64_t(keys_.size());
            inserted = true;
            return keys_.size() - 1;
        }
        size_t index = size_t(uint32_t(slot)) - 1;
        // The fingerprint check skips most 32-byte key comparisons.
        if ((slot & ~0xffffffffull) == print && keys_[index] == key) {
            inserted = false;
            return index;
        }
    }
}

void TextureKeyMap::grow() {
    slots_.assign(slots_.size() * 2, 0);
    size_t mask = slots_.size() - 1;
    for (size_t index = 0; index < keys_.size(); ++index) {
        // Slots keep only half of the hash, so each key is hashed again.
        uint64_t hash = TextureKeyMap::hash(keys_[index]);
        size_t i = probe_start(hash);
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = hash >> 32 << 32 | uint64_t(index + 1);
    }
}

}  // namespace app
