/*
 * Looks up embedded resources by name, ignoring case, through an index built on first use.
 */
#include "util/resources.h"

#include <string>
#include <unordered_map>

#include "util/textcase.h"

namespace quorvel {
namespace {

const std::unordered_map<std::string, std::string_view>& index() {
  // Built once and never deleted, so it stays usable during static destruction. Keys are
  // upper-cased; with duplicate names, the first one is kept.
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string, std::string_view>;
    for (const TResource& r : embeddedResources()) m->emplace(upperText(r.name), r.data);
    return m;
  }();
  return *map;
}

}  // namespace

const std::string_view* findResource(std::string_view name) {
  const auto& m = index();
  auto it = m.find(upperText(name));
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace quorvel
