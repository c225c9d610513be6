/*
 * Appends pairs in arrival order and searches them linearly, so a lookup's cost grows with the
 * number of entries held.
 */
#include "httpserver/nameValueList.h"

#include "httpserver/textFunctions.h"

namespace kiv {

void TnameValueList::add(std::string name, std::string value) {
    items.push_back({std::move(name), std::move(value)});
}

const std::string* TnameValueList::find(std::string_view name) const {
    for (const auto& item : items)
        if (sameIgnoringCase(item.name, name)) return &item.value;
    return nullptr;
}

} // namespace kiv
