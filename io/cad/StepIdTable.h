#pragma once

// A table keyed by STEP instance id. Ids of real files are nearly dense, so entries live in a
// vector in insertion order with a direct index for ids up to a few times the entry count; ids
// beyond that go through an open-addressing hash table. Iteration is in insertion order (file order).

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Position by id for the ids a dense index cannot hold: linear probing over a power-of-two table
// kept at most half full, so that a lookup is a few probes and clearing frees one array.
class StepSparseIndex {
public:
    void clear()
    {
        slots_.clear();
        used_ = 0;
    }
    // The position stored for the id, or -1.
    std::int32_t find(std::int32_t id) const
    {
        if (slots_.empty()) return -1;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t k = hash(id) & mask;; k = (k + 1) & mask) {
            const Slot& s = slots_[k];
            if (s.id == id) return s.position;
            if (s.id < 0) return -1;
        }
    }
    // Stores a position for an id not yet present.
    void insert(std::int32_t id, std::int32_t position)
    {
        if (2 * (used_ + 1) > slots_.size()) grow();
        place(id, position);
        ++used_;
    }

    // The bytes of the table's arrays as allocated.
    std::size_t heldBytes() const { return slots_.capacity() * sizeof(Slot); }

private:
    struct Slot {
        std::int32_t id = -1;  // ids are never negative; -1 marks a free slot
        std::int32_t position = 0;
    };
    // Fibonacci hashing; the high half of the product mixes all the bits of the id.
    static std::size_t hash(std::int32_t id)
    {
        return std::size_t((std::uint64_t(std::uint32_t(id)) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    void place(std::int32_t id, std::int32_t position)
    {
        const std::size_t mask = slots_.size() - 1;
        std::size_t k = hash(id) & mask;
        while (slots_[k].id >= 0) k = (k + 1) & mask;
        slots_[k] = {id, position};
    }
    void grow()
    {
        std::vector<Slot> old(slots_.empty() ? 0 : slots_.size());
        old.swap(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot());
        for (const Slot& s : old)
            if (s.id >= 0) place(s.id, s.position);
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

template <typename T>
class StepIdTable {
public:
    using value_type = std::pair<std::int32_t, T>;

    void reserve(std::size_t n) { items_.reserve(n); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear()
    {
        items_.clear();
        dense_.clear();
        sparse_.clear();
    }

    // Gives back the room reserved beyond the entries (once the table is filled). Where the ids
    // spread far wider than the entries (a table of a few of a file's instances, a file numbering
    // its instances sparsely), the hash index alone costs less than the direct one.
    void releaseSlack()
    {
        items_.shrink_to_fit();
        std::size_t end = 0;
        for (const value_type& item : items_) end = std::max(end, std::size_t(item.first) + 1);
        if (dense_.size() > end) dense_.resize(end);
        if (dense_.size() > 8 * items_.size() + 1024) {
            std::vector<std::int32_t>().swap(dense_);
            sparse_.clear();
            for (std::size_t i = 0; i < items_.size(); ++i) sparse_.insert(items_[i].first, std::int32_t(i));
        }
        dense_.shrink_to_fit();
    }
    // The bytes of the table's arrays as allocated, not counting what the values hold elsewhere.
    std::size_t heldBytes() const
    {
        return items_.capacity() * sizeof(value_type) + dense_.capacity() * sizeof(std::int32_t) + sparse_.heldBytes();
    }

    typename std::vector<value_type>::const_iterator begin() const { return items_.begin(); }
    typename std::vector<value_type>::const_iterator end() const { return items_.end(); }
    // The values may change in place; the ids may not.
    template <typename F>
    void forEachValue(F f)
    {
        for (value_type& item : items_) f(item.first, item.second);
    }

    const T* find(std::int32_t id) const
    {
        if (id < 0) return nullptr;
        if (std::size_t(id) < dense_.size()) {
            const std::int32_t at = dense_[std::size_t(id)];
            if (at) return &items_[std::size_t(at - 1)].second;
        }
        // Also the ids the dense index has grown over since they were stored (a large id early in
        // the file, before the many small ones).
        const std::int32_t at = sparse_.find(id);
        return at < 0 ? nullptr : &items_[std::size_t(at)].second;
    }
    bool contains(std::int32_t id) const { return find(id) != nullptr; }

    // Stores the value under the id; a later value for the same id replaces the earlier one.
    void set(std::int32_t id, T value)
    {
        if (id < 0) return;
        if (T* existing = const_cast<T*>(find(id))) {
            *existing = std::move(value);
            return;
        }
        const std::size_t limit = 4 * (items_.size() + 4096);
        if (std::size_t(id) >= dense_.size() && std::size_t(id) < limit) dense_.resize(std::max(std::size_t(id) + 1, 2 * dense_.size()), 0);
        if (std::size_t(id) < dense_.size()) {
            dense_[std::size_t(id)] = std::int32_t(items_.size() + 1);
        } else {
            sparse_.insert(id, std::int32_t(items_.size()));
        }
        items_.emplace_back(id, std::move(value));
    }

private:
    std::vector<value_type> items_;
    std::vector<std::int32_t> dense_;  // id -> position + 1, 0 when absent
    StepSparseIndex sparse_;
};
