#pragma once
// The table of resources compiled into the program from resources/ (see cmake/EmbedResources.cmake).
#include <string_view>
#include <vector>

namespace quorvel {

struct TResource {
  std::string_view name;  // document name with "." and "/" as "_", upper case: "CSS_A_CSS"
  std::string_view path;  // document name below resources/: "css/a.css"
  std::string_view data;  // the file's bytes; lives as long as the program
};

// Every embedded resource, in path order. Defined by the generated table.
std::vector<TResource> embeddedResources();

// The bytes of the resource whose name equals name ignoring case, or nullptr when absent.
const std::string_view* findResource(std::string_view name);

}  // namespace quorvel
