#pragma once

#include "platform/object_runtime.hpp"

#include <optional>
#include <string>

namespace vemra::platform::sim {

// Walks SimulatorKit's screen class the way the orientation reader does and
// names the first step that fails ("class", "alloc", "init", "init result",
// "screen", "screen result", "screenProperties", "screenProperties result",
// "uiOrientation", "uiOrientation result"), or gives the raw orientation.
struct ScreenClassWalk {
  std::string failedAt;
  std::optional<std::uint32_t> raw = std::nullopt;
};

inline RuntimeObjectRef objectOf(const RuntimeValue& value) {
  const auto* object = std::get_if<RuntimeObjectRef>(&value);
  return object ? *object : nullptr;
}

inline ScreenClassWalk walkScreenClass(const ObjectRuntime& runtime, const RuntimeValue& device,
                                       std::uint32_t screenID = 1) {
  const auto screenClass = runtime.classNamed("SimulatorKit.SimDeviceScreen");
  if (!screenClass) return {"class"};
  const auto alloc = screenClass->method("alloc");
  if (!alloc) return {"alloc"};
  const auto allocated = objectOf(alloc({}));
  if (!allocated) return {"alloc"};
  const auto init = allocated->method("initWithDevice:screenID:");
  if (!init) return {"init"};
  const RuntimeValue arguments[] = {device, RuntimeValue{screenID}};
  const auto initialised = objectOf(init(arguments));
  if (!initialised) return {"init result"};
  const auto screenMethod = initialised->method("screen");
  if (!screenMethod) return {"screen"};
  const auto screen = objectOf(screenMethod({}));
  if (!screen) return {"screen result"};
  const auto propertiesMethod = screen->method("screenProperties");
  if (!propertiesMethod) return {"screenProperties"};
  const auto properties = objectOf(propertiesMethod({}));
  if (!properties) return {"screenProperties result"};
  const auto orientation = properties->method("uiOrientation");
  if (!orientation) return {"uiOrientation"};
  const auto raw = orientation({});
  if (const auto* number = std::get_if<std::uint32_t>(&raw)) return {"", *number};
  return {"uiOrientation result"};
}

} // namespace vemra::platform::sim
