// json_fields.h: reading fields of protocol messages without exceptions.
// A missing field or one of another type reads as empty (null, "", 0).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmore {

// The field `key` of `object`, or null when `object` is no object or lacks it.
inline const nlohmann::json& field(const nlohmann::json& object, std::string_view key) {
  static const nlohmann::json null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

inline std::string stringField(const nlohmann::json& object, std::string_view key) {
  const auto& value = field(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

inline double numberField(const nlohmann::json& object, std::string_view key) {
  const auto& value = field(object, key);
  return value.is_number() ? value.get<double>() : 0.0;
}

inline long long integerField(const nlohmann::json& object, std::string_view key) {
  const auto& value = field(object, key);
  return value.is_number_integer() ? value.get<long long>() : 0;
}

}  // namespace quillmore
