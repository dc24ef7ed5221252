#pragma once
// The JSON value type by name only. Headers that just declare `fromJson(const Json&)` or
// `Json toJson() const` include this; the code that builds or reads values includes json_read.h.
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace vx {
// Object storage of `Json`: keys kept in insertion order, found through a hash index once an
// object is large (defined in json_object_map.h).
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class JsonObjectMap;
} // namespace vx

using Json = nlohmann::basic_json<vx::JsonObjectMap>;

// A present value of a kind its strict rule does not allow; aborts the whole root document.
class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
