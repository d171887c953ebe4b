#include "util/resources.h"

#include <string>
#include <unordered_map>

namespace quorvel {
namespace {

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

const std::unordered_map<std::string, std::string_view>& index() {
  static const auto* map = [] {
    auto* m = new std::unordered_map<std::string, std::string_view>;
    for (const TResource& r : embeddedResources()) m->emplace(upper(r.name), r.data);
    return m;
  }();
  return *map;
}

}  // namespace

const std::string_view* findResource(std::string_view name) {
  const auto& m = index();
  auto it = m.find(upper(name));
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace quorvel
