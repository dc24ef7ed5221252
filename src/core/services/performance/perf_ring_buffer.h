#pragma once
// Fixed-capacity ring for the monitor's series: it never grows past its capacity and overwrites the
// oldest element instead of allocating, so a whole run stays in bounded memory.
#include <QList>
#include <cstddef>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <vector>

template <typename T>
class RingBuffer {
public:
    explicit RingBuffer(int capacity) : m_slots(static_cast<std::size_t>(capacity < 1 ? 1 : capacity)) {}

    int capacity() const { return static_cast<int>(m_slots.size()); }
    int length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }

    void add(T item) {
        const int cap = capacity();
        if (m_length < cap) {
            m_slots[static_cast<std::size_t>((m_start + m_length) % cap)] = std::move(item);
            ++m_length;
            return;
        }
        m_slots[static_cast<std::size_t>(m_start)] = std::move(item);
        m_start = (m_start + 1) % cap;
    }

    // The newest element; an empty ring is a caller's mistake and fails loudly.
    const T& last() const {
        if (m_length == 0) throw std::logic_error("No element");
        return *m_slots[static_cast<std::size_t>((m_start + m_length - 1) % capacity())];
    }

    void clear() {
        for (auto& slot : m_slots) slot.reset();
        m_start = 0;
        m_length = 0;
    }

    // Walks oldest first.
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        Iterator(const RingBuffer* ring, int position) : m_ring(ring), m_position(position) {}
        reference operator*() const {
            return *m_ring->m_slots[static_cast<std::size_t>((m_ring->m_start + m_position) % m_ring->capacity())];
        }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            ++m_position;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_position;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_ring == other.m_ring && m_position == other.m_position; }
        bool operator!=(const Iterator& other) const { return !(*this == other); }

    private:
        const RingBuffer* m_ring;
        int m_position;
    };

    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, m_length); }

    QList<T> toList() const {
        QList<T> out;
        out.reserve(m_length);
        for (const T& item : *this) out.append(item);
        return out;
    }

    // Slot index the next add writes to; lets tests see that a cleared ring starts again at slot 0.
    int nextSlot() const { return m_length < capacity() ? (m_start + m_length) % capacity() : m_start; }

private:
    std::vector<std::optional<T>> m_slots;
    int m_start = 0;
    int m_length = 0;
};
