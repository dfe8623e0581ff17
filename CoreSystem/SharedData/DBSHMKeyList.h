#pragma once
// A list of variable keys for the store's multi-key operations: each member passes the list's
// size and data to the operation of the same name (DBSHM.h).

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace DBSHM {

class KeyList {
public:
    KeyList() = default;
    KeyList(std::initializer_list<uint32_t> keys) : keys_(keys) {}
    explicit KeyList(std::vector<uint32_t> keys) : keys_(std::move(keys)) {}

    std::vector<uint32_t>& keys() { return keys_; }
    const std::vector<uint32_t>& keys() const { return keys_; }
    uint32_t size() const { return static_cast<uint32_t>(keys_.size()); }

    // The arrays hold size() elements.
    void SetMany(double* values) const;
    void GetMany(double* values) const;
    void GetManyWithValidity(double* values, uint32_t* flags) const;
    void InvalidateMany() const;

private:
    std::vector<uint32_t> keys_;
};

}  // namespace DBSHM
