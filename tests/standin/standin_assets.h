// standin_assets.h: the stand-in page's files, built into the server
// (standin_assets.cpp is generated from page.html, page.css and page.js).
#pragma once

#include <span>
#include <string_view>

namespace standin {

struct Asset {
  std::string_view name;  // "page.html"
  std::string_view content;
};

// Every file; the list lives as long as the program.
std::span<const Asset> assets();

}  // namespace standin
