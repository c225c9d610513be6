#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TnameValue {
    std::string name;
    std::string value;
};

// An ordered list of name/value pairs, as the request keeps for its header lines and cookies.
// Names may repeat; lookups compare names ignoring ASCII case and take the first match, so the
// first of two equal header lines wins.
class TnameValueList {
public:
    void add(std::string name, std::string value);
    void clear() { items.clear(); }

    // The value of the first entry named `name`, or nullptr. The pointer stays valid until the
    // list is changed.
    const std::string* find(std::string_view name) const;

    bool empty() const { return items.empty(); }
    std::size_t size() const { return items.size(); }
    const TnameValue& operator[](std::size_t i) const { return items[i]; }
    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }

private:
    std::vector<TnameValue> items;
};

} // namespace kiv
