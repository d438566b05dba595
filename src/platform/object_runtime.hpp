#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <variant>

namespace vemra::platform {

class RuntimeObject;
using RuntimeObjectRef = std::shared_ptr<RuntimeObject>;

// What a method takes and returns: nothing (nil), an object or an integer.
using RuntimeValue = std::variant<std::monostate, RuntimeObjectRef, std::uint32_t>;

// A method's implementation, already bound to its receiver.
using RuntimeMethod = std::function<RuntimeValue(std::span<const RuntimeValue> arguments)>;

// An object of the platform's object runtime; a class is an object whose
// methods are its class methods. Methods are found by selector name at run
// time, so every step can be missing and must be checked.
class RuntimeObject {
public:
  virtual ~RuntimeObject() = default;
  // Empty when the object does not respond to the selector.
  virtual RuntimeMethod method(std::string_view selector) const = 0;
};

// Classes by name. Abstract so readers of private classes can be tested with
// classes that lack any step.
class ObjectRuntime {
public:
  virtual ~ObjectRuntime() = default;
  // Null when no class of that name is loaded.
  virtual RuntimeObjectRef classNamed(std::string_view name) const = 0;
};

} // namespace vemra::platform
