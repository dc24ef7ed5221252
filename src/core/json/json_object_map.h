/*
 * Lookups by key go through indexOf, which scans the vector or probes the slot table, and appends
 * go through emplace or operator[], which then call noteAppended. The table is either empty or
 * holds exactly one slot for each item, and whatever changes item positions must restore that.
 * Iterators and references point into the vector, so an append that reallocates it, or an erase
 * before them, invalidates them.
 */
#pragma once
// The object storage behind `Json`. Documents are written back in the order their keys were read,
// so the keys live in one vector in insertion order. Backend documents carry objects with thousands
// of keys (item timings, per-minute maps); a plain scan would make every insertion while parsing,
// and every lookup after it, linear in the object's size. Objects past a handful of keys therefore
// also keep an open-addressing table of positions into the vector; small ones (nearly all) are
// scanned, which is faster for them and costs no memory.
#include "core/json/json_fwd.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vx {

// IgnoredLess fills the comparator place that nlohmann::basic_json passes to its object type;
// nothing here sorts.
template <class Key, class T, class IgnoredLess, class Allocator>
class JsonObjectMap {
public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = std::pair<const Key, T>;
    using Container = std::vector<value_type, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using allocator_type = Allocator;
    using reference = value_type&;
    using const_reference = const value_type&;
    // Transparent, so the JSON type looks keys up by `const char*` and string views without copies.
    using key_compare = std::equal_to<>;

    JsonObjectMap() = default;
    explicit JsonObjectMap(const Allocator& alloc) : m_items(alloc) {}
    template <class It>
    JsonObjectMap(It first, It last, const Allocator& alloc = Allocator()) : m_items(alloc) {
        // Goes through insert so that repeated keys are dropped: from a=1, a=2 the map keeps a=1.
        insert(first, last);
    }
    JsonObjectMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : m_items(alloc) {
        insert(init.begin(), init.end());
    }

    iterator begin() noexcept { return m_items.begin(); }
    iterator end() noexcept { return m_items.end(); }
    const_iterator begin() const noexcept { return m_items.begin(); }
    const_iterator end() const noexcept { return m_items.end(); }
    const_iterator cbegin() const noexcept { return m_items.cbegin(); }
    const_iterator cend() const noexcept { return m_items.cend(); }
    size_type size() const noexcept { return m_items.size(); }
    bool empty() const noexcept { return m_items.empty(); }
    size_type max_size() const noexcept { return m_items.max_size(); }
    // Sizes the item vector only; the slot table grows in rebuildIndex.
    void reserve(size_type n) { m_items.reserve(n); }
    // Both members must be emptied together, since leftover slots would send indexOf to items that
    // are gone.
    void clear() noexcept {
        m_items.clear();
        m_slots.clear();
    }

    template <class K, class... Args>
        requires std::convertible_to<const K&, std::string_view>
    std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
        // An existing key keeps its value and the arguments stay unused; the false tells the
        // caller that nothing was added.
        if (const size_type i = indexOf(key); i != npos) return {m_items.begin() + difference_type(i), false};
        // Key and value are built in place from their own arguments, so neither needs a temporary
        // pair.
        m_items.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                             std::forward_as_tuple(std::forward<Args>(args)...));
        noteAppended();
        return {std::prev(m_items.end()), true};
    }

    std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
    // The key is const and is therefore copied; only the value is moved.
    std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
    template <class InputIt>
        requires std::input_iterator<InputIt>
    void insert(InputIt first, InputIt last) {
        for (; first != last; ++first) insert(*first);
    }

    // A missing key is appended with a default-constructed value, so reading through the non-const
    // form can grow the map. The reference holds until the vector next reallocates.
    template <class K>
        requires std::convertible_to<const K&, std::string_view>
    T& operator[](K&& key) {
        if (const size_type i = indexOf(key); i != npos) return m_items[i].second;
        m_items.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)), std::forward_as_tuple());
        noteAppended();
        return m_items.back().second;
    }
    template <class K>
        requires std::convertible_to<const K&, std::string_view>
    const T& operator[](const K& key) const {
        // A const map cannot add the key, so a missing one throws std::out_of_range.
        return at(key);
    }

    template <class K>
        requires std::convertible_to<const K&, std::string_view>
    T& at(const K& key) {
        const size_type i = indexOf(key);
        if (i == npos) throw std::out_of_range("key not found");
        return m_items[i].second;
    }
    template <class K>
        requires std::convertible_to<const K&, std::string_view>
    const T& at(const K& key) const {
        const size_type i = indexOf(key);
        if (i == npos) throw std::out_of_range("key not found");
        return m_items[i].second;
    }

    template <class K>
        requires std::convertible_to<const K&, std::string_view>
    iterator find(const K& key) {
        const size_type i = indexOf(key);
        return i == npos ? m_items.end() : m_items.begin() + difference_type(i);
    }
    template <class K>
        requires std::convertible_to<const K&, std::string_view>
    const_iterator find(const K& key) const {
        const size_type i = indexOf(key);
        return i == npos ? m_items.end() : m_items.begin() + difference_type(i);
    }
    template <class K>
        requires std::convertible_to<const K&, std::string_view>
    size_type count(const K& key) const {
        return indexOf(key) == npos ? 0 : 1;
    }

    template <class K>
        requires std::convertible_to<const K&, std::string_view>
    size_type erase(const K& key) {
        const size_type i = indexOf(key);
        if (i == npos) return 0;
        // Costs time linear in the map's size, because the tail moves up and the table is rebuilt.
        erase(m_items.begin() + difference_type(i));
        return 1;
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        const difference_type removed = std::distance(first, last);
        // Kept as a number so that the returned iterator can be formed again once the vector has
        // changed.
        const difference_type offset = std::distance(m_items.begin(), first);
        // Keys are const, so the tail is re-constructed in place rather than assigned.
        for (auto it = first; std::next(it, removed) != m_items.end(); ++it) {
            // Erasing b from a, b, c, d puts c in b's place and d in c's. The old d is left
            // moved-from at the end and the resize drops it. When the range reaches the end, the
            // loop does not run at all.
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, removed))};
        }
        m_items.resize(m_items.size() - size_type(removed));
        // Items behind the gap have new positions, so their old slots would point to the wrong
        // keys.
        rebuildIndex();
        return m_items.begin() + offset;
    }

    // Order counts: the same keys and values inserted in another order compare as different.
    friend bool operator==(const JsonObjectMap& a, const JsonObjectMap& b) { return a.m_items == b.m_items; }
    friend bool operator<(const JsonObjectMap& a, const JsonObjectMap& b) { return a.m_items < b.m_items; }
#if defined(__cpp_lib_three_way_comparison)
    friend auto operator<=>(const JsonObjectMap& a, const JsonObjectMap& b) { return a.m_items <=> b.m_items; }
#endif

private:
    static constexpr size_type npos = size_type(-1);
    // Below this many keys a scan beats hashing.
    static constexpr size_type kIndexFrom = 12;

    static std::size_t hashOf(std::string_view k) noexcept { return std::hash<std::string_view>{}(k); }

    // Returns the key's position, or npos when it is not there. With a table, it starts at the
    // hash's slot and walks forward until it meets the key or a free slot.
    size_type indexOf(std::string_view key) const noexcept {
        if (m_slots.empty()) {
            for (size_type i = 0; i < m_items.size(); ++i)
                if (std::string_view(m_items[i].first) == key) return i;
            return npos;
        }
        // The table size is a power of two, so the mask acts as a modulo. With 64 slots, a hash of
        // 127 starts at slot 63 and the next step wraps to 0.
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t s = hashOf(key) & mask;; s = (s + 1) & mask) {
            const std::uint32_t slot = m_slots[s];
            // A free slot proves the key absent, because erasing rebuilds the table and never
            // leaves a hole in a probe chain. The table is at most half full, so the loop always
            // ends.
            if (slot == 0) return npos;
            if (std::string_view(m_items[slot - 1].first) == key) return slot - 1;
        }
    }

    // Does not look for duplicates: the caller must know that the key is new and that a slot is
    // free.
    void place(size_type i) noexcept {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t s = hashOf(m_items[i].first) & mask;
        while (m_slots[s] != 0) s = (s + 1) & mask;
        m_slots[s] = std::uint32_t(i + 1);
    }

    // Call it once after each append. The 12th key builds a table of 64 slots, keys 13 to 32 are
    // placed one by one, and the 33rd (66 > 64) triggers a rebuild to 256.
    void noteAppended() {
        if (m_slots.empty() ? m_items.size() >= kIndexFrom : m_items.size() * 2 > m_slots.size())
            rebuildIndex();
        else if (!m_slots.empty())
            place(m_items.size() - 1);
    }

    void rebuildIndex() {
        m_slots.clear();
        // After erasures leave fewer than 12 keys, the table stays empty and lookups scan again.
        if (m_items.size() < kIndexFrom) return;
        // Doubles until there are at least four slots per key: 12 keys need 48, which gives 64. A
        // fresh table is thus at most a quarter full and has room before the next rebuild.
        std::size_t capacity = 32;
        while (capacity < m_items.size() * 4) capacity *= 2;
        m_slots.assign(capacity, 0);
        for (size_type i = 0; i < m_items.size(); ++i) place(i);
    }

    Container m_items;
    std::vector<std::uint32_t> m_slots; // 0 is free, otherwise a position in m_items plus one
};

} // namespace vx
