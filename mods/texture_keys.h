// texture_keys: the 64-hex-digit names of original textures that a texture pack replaces, held as
// 32 raw bytes, and a flat hash map from key to a small number (used to drop duplicates while a
// manifest is read and to find which active pack ends up owning each texture).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

struct TextureKey {
    std::array<uint8_t, 32> bytes{};
    auto operator<=>(const TextureKey&) const = default;
};

// The key named by exactly 64 hexadecimal digits of either case; nullopt for anything else.
std::optional<TextureKey> parse_texture_key(std::string_view text);

// The key as 64 lower-case hexadecimal digits.
std::string texture_key_hex(const TextureKey& key);

// Open-addressing map from TextureKey to uint32_t. Keys are stored densely in insertion order.
class TextureKeyMap {
public:
    explicit TextureKeyMap(size_t expected = 0);

    // The index of `key` in keys(); a new key is appended with `value` and `inserted` is set.
    size_t insert(const TextureKey& key, uint32_t value, bool& inserted) {
        return insert_hashed(key, hash(key), value, inserted);
    }

    // For callers that insert many keys: hash them first and prefetch their slots, so the table's
    // memory is on its way while earlier keys are inserted.
    static uint64_t hash(const TextureKey& key);
    void prefetch(uint64_t hash) const;
    size_t insert_hashed(const TextureKey& key, uint64_t hash, uint32_t value, bool& inserted);

    size_t size() const { return keys_.size(); }
    uint32_t& value_at(size_t index) { return values_[index]; }
    const std::vector<TextureKey>& keys() const { return keys_; }

private:
    void grow();
    size_t probe_start(uint64_t hash) const { return size_t(hash) & (slots_.size() - 1); }

    // Each slot: upper 32 bits a fingerprint of the hash, lower 32 bits index + 1 (0 = empty).
    std::vector<uint64_t> slots_;
    std::vector<TextureKey> keys_;
    std::vector<uint32_t> values_;
};

}  // namespace app
