/*
 * Implements in-memory doubles for the simulator-control interfaces: a test sets state, failures
 * and hooks through the fakes, and the code under test meets them through the platform types. A
 * library creates control objects that hand out simulators, and each simulator owns one
 * framebuffer and one HID channel. Mutable state sits behind a mutex or in an atomic, so tests and
 * worker threads can use a fake together. Hooks are copied under the lock and run after it is
 * released, because they may call back into the same fake. Configured failures are thrown as
 * LibraryError after the attempt has been counted.
 */
#include "support/fake_simulator_library.hpp"

#include "platform/library_error.hpp"

namespace vemra::test {

using platform::RuntimeValue;

// --- FakeFramebuffer

platform::SurfaceRef FakeFramebuffer::attach(std::shared_ptr<platform::FramebufferConsumer> consumer,
                                             std::shared_ptr<platform::DispatchQueue> queue) {
  platform::SurfaceRef surface;
  std::function<void()> hook;
  {
    std::lock_guard guard(lock_);
    ++attaches_;
    // A screen with no surface still counts the attach, but stores no consumer and skips the hook;
    // an earlier attachment stays as it was.
    if (!surface_) return nullptr;
    consumer_ = std::move(consumer);
    queue_ = std::move(queue);
    surface = surface_;
    hook = onAttach_;
  }
  // lock_ is not recursive, so it must be free here: a hook that fires a callback takes it again
  // in queue(). The consumer and queue are already stored, so that callback reaches the new
  // consumer.
  if (hook) hook();
  return surface;
}

void FakeFramebuffer::onAttach(std::function<void()> hook) {
  std::lock_guard guard(lock_);
  onAttach_ = std::move(hook);
}

void FakeFramebuffer::detach(const platform::FramebufferConsumer& consumer) {
  std::function<void()> hook;
  {
    std::lock_guard guard(lock_);
    hook = onDetach_;
  }
  if (hook) hook();
  // Declared outside the block so that they outlive both guards. Locals are destroyed in reverse
  // order, so the queue reference is dropped before the consumer reference.
  std::shared_ptr<platform::FramebufferConsumer> releasedConsumer;
  std::shared_ptr<platform::DispatchQueue> releasedQueue;
  {
    // Waits until a callback running on the queue's thread has finished. The mutex is recursive so
    // that a consumer can detach from inside its own callback without blocking itself.
    // callbackLock_ is taken before lock_, the same order as in fire(); reversing it could
    // deadlock the two.
    std::lock_guard waitForCallback(callbackLock_);
    std::lock_guard guard(lock_);
    ++detaches_;
    // Consumers are matched by address. A detach for any other consumer, or a second one for the
    // same consumer, is counted but leaves the current attachment alone.
    if (consumer_.get() != &consumer) return;
    releasedConsumer = std::move(consumer_);
    releasedQueue = std::move(queue_);
  }
  // Released outside the locks: the queue joins its thread, which may be
  // waiting for callbackLock_ to run a callback that now finds nothing.
}

void FakeFramebuffer::onDetach(std::function<void()> hook) {
  std::lock_guard guard(lock_);
  onDetach_ = std::move(hook);
}

// Affects later attaches only: an attached consumer hears nothing until the test calls
// fireSurfaceChanged.
void FakeFramebuffer::setSurface(platform::SurfaceRef surface) {
  std::lock_guard guard(lock_);
  surface_ = std::move(surface);
}

int FakeFramebuffer::attachCount() const {
  std::lock_guard guard(lock_);
  return attaches_;
}

int FakeFramebuffer::detachCount() const {
  std::lock_guard guard(lock_);
  return detaches_;
}

bool FakeFramebuffer::attached() const {
  std::lock_guard guard(lock_);
  return consumer_ != nullptr;
}

std::shared_ptr<platform::DispatchQueue> FakeFramebuffer::queue() const {
  std::lock_guard guard(lock_);
  return queue_;
}

// Passes the surface to the consumer without storing it, so the next attach still returns what
// setSurface or the constructor gave.
bool FakeFramebuffer::fireSurfaceChanged(platform::SurfaceRef surface) {
  return fire([surface](platform::FramebufferConsumer& consumer) { consumer.surfaceChanged(surface); });
}

bool FakeFramebuffer::fireDamaged() {
  return fire([](platform::FramebufferConsumer& consumer) { consumer.damaged(); });
}

bool FakeFramebuffer::fireScreenGone() {
  return fire([](platform::FramebufferConsumer& consumer) { consumer.screenGone(); });
}

bool FakeFramebuffer::fire(std::function<void(platform::FramebufferConsumer&)> callback) {
  // This local copy keeps the queue alive during the call even if a detach drops the member
  // meanwhile.
  const auto queue = this->queue();
  if (!queue) return false;
  return queue->sync([&] {
    // Held for the whole callback, which is what makes detach wait for it.
    std::lock_guard running(callbackLock_);
    std::shared_ptr<platform::FramebufferConsumer> consumer;
    {
      std::lock_guard guard(lock_);
      // Read again on the queue, since a detach may have happened after the check above; then
      // nothing is called and the result is false. lock_ is released before the callback so that
      // the consumer can call attach, detach or the getters.
      consumer = consumer_;
    }
    if (!consumer) return false;
    callback(*consumer);
    return true;
  });
}

// --- FakeHidConnection

void FakeHidConnection::send(const platform::HidEvent& event) {
  std::lock_guard guard(lock_);
  // Counted before the checks, so failed sends show up too: one good send followed by one after
  // failSends gives sendCount() 2 and one entry in events().
  ++sends_;
  // disconnects_ never goes back down, so one disconnect closes the channel for good, and this
  // error takes precedence over the one from failSends.
  if (disconnects_ > 0) throw platform::LibraryError("The HID connection is closed.");
  if (sendError_) throw platform::LibraryError(*sendError_);
  events_.push_back(event);
}

void FakeHidConnection::disconnect() {
  std::lock_guard guard(lock_);
  ++disconnects_;
}

void FakeHidConnection::failSends(std::optional<std::string> description) {
  std::lock_guard guard(lock_);
  sendError_ = std::move(description);
}

std::vector<platform::HidEvent> FakeHidConnection::events() const {
  std::lock_guard guard(lock_);
  return events_;
}

int FakeHidConnection::sendCount() const {
  std::lock_guard guard(lock_);
  return sends_;
}

int FakeHidConnection::disconnectCount() const {
  std::lock_guard guard(lock_);
  return disconnects_;
}

// --- FakeObject

platform::RuntimeMethod FakeObject::method(std::string_view selector) const {
  std::lock_guard guard(lock_);
  const auto found = methods_.find(selector);
  // An unknown selector gives an empty function, which the caller must test before calling. A
  // known one is returned as a copy and so runs without lock_ held; it may change this object's
  // methods.
  return found == methods_.end() ? platform::RuntimeMethod{} : found->second;
}

void FakeObject::setMethod(const std::string& selector, platform::RuntimeMethod method) {
  std::lock_guard guard(lock_);
  methods_[selector] = std::move(method);
}

void FakeObject::removeMethod(std::string_view selector) {
  std::lock_guard guard(lock_);
  // Erased through the iterator because find accepts a string_view with this map's comparator,
  // while erase by key does so only from C++23. An unknown selector is ignored.
  if (const auto found = methods_.find(selector); found != methods_.end()) methods_.erase(found);
}

// --- FakeScreenClass

namespace {

// Makes a method that ignores its arguments and gives the same stored value on every call.
platform::RuntimeMethod answering(RuntimeValue value) {
  return [value](std::span<const RuntimeValue>) { return value; };
}

} // namespace

FakeScreenClass::FakeScreenClass()
    : class_(std::make_shared<FakeObject>()), allocated_(std::make_shared<FakeObject>()),
      initialised_(std::make_shared<FakeObject>()), screen_(std::make_shared<FakeObject>()),
      properties_(std::make_shared<FakeObject>()) {
  // Links the five objects into a chain: each step is installed on its receiver and answers with
  // the receiver of the next step, the last one with the orientation number.
  for (Step step : {Step::alloc, Step::initWithDevice, Step::screen, Step::screenProperties, Step::uiOrientation}) {
    FakeObject& receiver = receiverOf(step);
    const std::string selector = selectorOf(step);
    switch (step) {
    case Step::alloc: receiver.setMethod(selector, answering(RuntimeValue{allocated_})); break;
    case Step::initWithDevice:
      // Captures this, as the orientation method does, so the chain's methods may be called only
      // while this FakeScreenClass exists, even if someone still holds the class object.
      receiver.setMethod(selector, [this](std::span<const RuntimeValue> arguments) {
        std::lock_guard guard(lock_);
        // Copied because the span only views the caller's storage, which may be gone when the test
        // looks.
        initArguments_.assign(arguments.begin(), arguments.end());
        return RuntimeValue{initialised_};
      });
      break;
    case Step::screen: receiver.setMethod(selector, answering(RuntimeValue{screen_})); break;
    case Step::screenProperties: receiver.setMethod(selector, answering(RuntimeValue{properties_})); break;
    case Step::uiOrientation:
      // Reads the atomic at each call, so a later setOrientation is seen; a value fixed through
      // answering() would stay at the initial 1.
      receiver.setMethod(selector, [this](std::span<const RuntimeValue>) { return RuntimeValue{orientation_.load()}; });
      break;
    }
  }
}

void FakeScreenClass::remove(Step step) { receiverOf(step).removeMethod(selectorOf(step)); }

// Unlike after remove, the method is still found and can be called, but its answer is an empty
// value. This replaces the step's normal method, and nothing here puts that back.
void FakeScreenClass::answerNothing(Step step) { receiverOf(step).setMethod(selectorOf(step), answering({})); }

// Replaces the whole method: for initWithDevice the arguments are no longer recorded, and for
// uiOrientation setOrientation no longer has an effect.
void FakeScreenClass::answerWrongKind(Step step) {
  const RuntimeValue wrong =
      step == Step::uiOrientation ? RuntimeValue{std::make_shared<FakeObject>()} : RuntimeValue{std::uint32_t{1}};
  receiverOf(step).setMethod(selectorOf(step), answering(wrong));
}

std::vector<RuntimeValue> FakeScreenClass::initArguments() const {
  std::lock_guard guard(lock_);
  return initArguments_;
}

// The receiver of a step is the object the step before it answers: initWithDevice goes to
// allocated_, which alloc returned. This must agree with the answers installed in the constructor.
FakeObject& FakeScreenClass::receiverOf(Step step) const {
  switch (step) {
  case Step::alloc: return *class_;
  case Step::initWithDevice: return *allocated_;
  case Step::screen: return *initialised_;
  case Step::screenProperties: return *screen_;
  // The last step leaves the switch so that every path returns a value, without a default that
  // would hide a newly added Step from compiler warnings.
  case Step::uiOrientation: break;
  }
  return *properties_;
}

std::string FakeScreenClass::selectorOf(Step step) {
  switch (step) {
  case Step::alloc: return "alloc";
  case Step::initWithDevice: return "initWithDevice:screenID:";
  case Step::screen: return "screen";
  case Step::screenProperties: return "screenProperties";
  case Step::uiOrientation: break;
  }
  return "uiOrientation";
}

// --- FakeObjectRuntime

FakeObjectRuntime::FakeObjectRuntime() {
  // The runtime shares this object with screenClass, so steps broken through screenClass also
  // change what a class already looked up does.
  classes_.emplace(screenClassName, screenClass.classObject());
  classes_.emplace(hidClientClassName, std::make_shared<FakeObject>());
}

platform::RuntimeObjectRef FakeObjectRuntime::classNamed(std::string_view name) const {
  std::lock_guard guard(lock_);
  const auto found = classes_.find(name);
  return found == classes_.end() ? nullptr : found->second;
}

void FakeObjectRuntime::setClass(const std::string& name, platform::RuntimeObjectRef object) {
  std::lock_guard guard(lock_);
  // Storing null makes classNamed answer the same as for a class that was removed.
  classes_[name] = std::move(object);
}

void FakeObjectRuntime::removeClass(std::string_view name) {
  std::lock_guard guard(lock_);
  if (const auto found = classes_.find(name); found != classes_.end()) classes_.erase(found);
}

// --- FakeProcessTable

std::vector<platform::ProcessInfo> FakeProcessTable::processesNamed(std::string_view name) const {
  std::lock_guard guard(lock_);
  std::vector<platform::ProcessInfo> found;
  // Several processes may share a name; they come out in the order they were added. No match gives
  // an empty vector.
  for (auto [at, end] = processes_.equal_range(name); at != end; ++at) found.push_back(at->second);
  return found;
}

std::optional<std::int32_t> FakeProcessTable::childNamed(std::int32_t parent, std::string_view name) const {
  std::lock_guard guard(lock_);
  const auto found = children_.find({parent, std::string(name)});
  if (found == children_.end()) return std::nullopt;
  return found->second;
}

std::optional<platform::ProcessStartTime> FakeProcessTable::startTime(std::int32_t pid) const {
  std::lock_guard guard(lock_);
  const auto found = startTimes_.find(pid);
  if (found == startTimes_.end()) return std::nullopt;
  return found->second;
}

void FakeProcessTable::addProcess(const std::string& name, platform::ProcessInfo process) {
  std::lock_guard guard(lock_);
  processes_.emplace(name, std::move(process));
}

void FakeProcessTable::addChild(std::int32_t parent, const std::string& name, std::int32_t child) {
  // There is one child per parent and name: adding the same pair again replaces the earlier pid.
  std::lock_guard guard(lock_);
  children_[{parent, name}] = child;
}

// Start times are kept apart from addProcess and addChild, so a pid has none until it is set here.
// Passing nullopt makes the pid look unknown again.
void FakeProcessTable::setStartTime(std::int32_t pid, std::optional<platform::ProcessStartTime> start) {
  std::lock_guard guard(lock_);
  if (start) {
    startTimes_[pid] = *start;
  } else {
    startTimes_.erase(pid);
  }
}

// --- FakeSimulator

namespace {
// Used for both the surface and the screen info, so the two agree at the start; at scale 3 this is
// 390 by 844 points. A later setScreenInfo does not resize the surface.
constexpr platform::ScreenInfo defaultScreen{1170, 2532, 3.0f};
}

// Members are initialised in declaration order, and surface_ must stay declared before
// framebuffer_, which is built from it.
FakeSimulator::FakeSimulator(std::string udid, std::string name)
    : udid_(std::move(udid)), name_(std::move(name)),
      surface_(std::make_shared<FakeSurface>(defaultScreen.pixelWidth, defaultScreen.pixelHeight)),
      framebuffer_(std::make_shared<FakeFramebuffer>(surface_)), hid_(std::make_shared<FakeHidConnection>()),
      deviceObject_(std::make_shared<FakeObject>()), screenInfo_(defaultScreen) {}

std::optional<platform::ScreenInfo> FakeSimulator::screenInfo() const {
  std::lock_guard guard(lock_);
  return screenInfo_;
}

std::shared_ptr<platform::Framebuffer> FakeSimulator::mainScreenFramebuffer(platform::SystemLogger&) {
  std::lock_guard guard(lock_);
  if (framebufferError_) throw platform::LibraryError(*framebufferError_);
  return framebuffer_;
}

std::shared_ptr<platform::HidConnection> FakeSimulator::connectHID() {
  std::function<void()> hook;
  {
    std::lock_guard guard(lock_);
    hook = hidConnectHook_;
  }
  // Runs before the attempt is counted and before the error is read, so a hook may block without
  // holding up the other methods, or call failHidConnect to make this very attempt fail.
  if (hook) hook();
  std::lock_guard guard(lock_);
  ++hidConnects_;
  if (hidConnectError_) throw platform::LibraryError(*hidConnectError_);
  // Each successful connect returns the same channel, so its recorded events, counts and
  // disconnects carry over from one connect to the next.
  return hid_;
}

void FakeSimulator::setScreenInfo(std::optional<platform::ScreenInfo> info) {
  std::lock_guard guard(lock_);
  screenInfo_ = info;
}

void FakeSimulator::onHidConnect(std::function<void()> hook) {
  std::lock_guard guard(lock_);
  hidConnectHook_ = std::move(hook);
}

void FakeSimulator::failFramebuffer(std::optional<std::string> description) {
  std::lock_guard guard(lock_);
  framebufferError_ = std::move(description);
}

void FakeSimulator::failHidConnect(std::optional<std::string> description) {
  std::lock_guard guard(lock_);
  hidConnectError_ = std::move(description);
}

int FakeSimulator::hidConnectCount() const {
  std::lock_guard guard(lock_);
  return hidConnects_;
}

// --- FakeSimulatorLibrary

namespace {

// A snapshot of the library's simulators, as a control object sees its device set.
class FakeSimulatorControl : public platform::SimulatorControl {
public:
  // The map is a copy but the simulators are shared: one added to the library later stays
  // invisible to this control, while a state change on a known one is seen at once.
  FakeSimulatorControl(std::map<std::string, std::shared_ptr<FakeSimulator>> simulators,
                       std::vector<platform::UnreadableDevice> unreadable)
      : simulators_(std::move(simulators)), unreadable_(std::move(unreadable)) {}
  // Null for an unknown udid. Unreadable devices are not searched; they appear only in the
  // listing.
  platform::SimulatorRef simulator(const std::string& udid) override {
    const auto found = simulators_.find(udid);
    return found == simulators_.end() ? nullptr : found->second;
  }
  platform::SimulatorListing simulators() override {
    platform::SimulatorListing all{.simulators = {}, .unreadable = unreadable_};
    // Walks the map, so simulators are listed in udid order and not in the order they were added.
    for (const auto& [udid, simulator] : simulators_) all.simulators.push_back(simulator);
    return all;
  }

private:
  const std::map<std::string, std::shared_ptr<FakeSimulator>> simulators_;
  const std::vector<platform::UnreadableDevice> unreadable_;
};

} // namespace

std::shared_ptr<platform::SystemLogger> FakeSimulatorLibrary::createLogger(bool toStandardError, bool debug) {
  std::lock_guard guard(lock_);
  // Kept by the library as well, so a logger outlives its user and the test can still inspect its
  // flags.
  loggers_.push_back(std::make_shared<FakeLogger>(toStandardError, debug));
  return loggers_.back();
}

void FakeSimulatorLibrary::loadFrameworks(platform::SystemLogger& logger) {
  std::lock_guard guard(lock_);
  ++loads_;
  // Recorded before the possible throw, so a failed load also shows its count and logger. Only the
  // address is kept, for comparing, and it does not keep the logger alive.
  lastLogger_ = &logger;
  if (loadError_) throw platform::LibraryError(*loadError_);
}

// Does not depend on loadFrameworks having run; the counts of both let a test check that.
std::shared_ptr<platform::SimulatorControl> FakeSimulatorLibrary::createControl(platform::SystemLogger& logger) {
  std::lock_guard guard(lock_);
  ++controls_;
  lastLogger_ = &logger;
  if (controlError_) throw platform::LibraryError(*controlError_);
  return std::make_shared<FakeSimulatorControl>(simulators_, unreadable_);
}

std::string FakeSimulatorLibrary::stateName(platform::SimulatorState state) const {
  using platform::SimulatorState;
  switch (state) {
  case SimulatorState::creating: return "Creating";
  case SimulatorState::shutdown: return "Shutdown";
  case SimulatorState::booting: return "Booting";
  case SimulatorState::booted: return "Booted";
  case SimulatorState::shuttingDown: return "Shutting Down";
  case SimulatorState::unknown: break;
  }
  return "Unknown";
}

platform::XcodeVersion FakeSimulatorLibrary::xcodeVersion() const {
  std::lock_guard guard(lock_);
  return xcodeVersion_;
}

std::string FakeSimulatorLibrary::developerDirectory() const {
  std::lock_guard guard(lock_);
  return developerDirectory_;
}

std::vector<std::string> FakeSimulatorLibrary::pasteboardCommand(const std::string& udid) const {
  std::lock_guard guard(lock_);
  // Appends to a copy, so udids do not pile up over calls. The default gives five words for a udid
  // X: the shell reads its input to the end and throws it away, with pbcopy as $0 and X as $1.
  auto command = pasteboardCommand_;
  command.push_back(udid);
  return command;
}

std::shared_ptr<FakeSimulator> FakeSimulatorLibrary::addSimulator(const std::string& udid, const std::string& name) {
  auto simulator = std::make_shared<FakeSimulator>(udid, name);
  std::lock_guard guard(lock_);
  // An already used udid gets the new simulator; control objects made earlier keep the old one.
  simulators_[udid] = simulator;
  return simulator;
}

void FakeSimulatorLibrary::failLoad(std::optional<std::string> description) {
  std::lock_guard guard(lock_);
  loadError_ = std::move(description);
}

// Seen only by control objects created afterwards, since each takes its own copy of the list.
void FakeSimulatorLibrary::addUnreadable(platform::UnreadableDevice device) {
  std::lock_guard guard(lock_);
  unreadable_.push_back(std::move(device));
}

void FakeSimulatorLibrary::failControl(std::optional<std::string> description) {
  std::lock_guard guard(lock_);
  controlError_ = std::move(description);
}

void FakeSimulatorLibrary::setXcodeVersion(platform::XcodeVersion version) {
  std::lock_guard guard(lock_);
  xcodeVersion_ = version;
}

void FakeSimulatorLibrary::setDeveloperDirectory(std::string directory) {
  std::lock_guard guard(lock_);
  developerDirectory_ = std::move(directory);
}

void FakeSimulatorLibrary::setPasteboardCommand(std::vector<std::string> command) {
  std::lock_guard guard(lock_);
  pasteboardCommand_ = std::move(command);
}

int FakeSimulatorLibrary::loadCount() const {
  std::lock_guard guard(lock_);
  return loads_;
}

int FakeSimulatorLibrary::controlCount() const {
  std::lock_guard guard(lock_);
  return controls_;
}

std::vector<std::shared_ptr<FakeLogger>> FakeSimulatorLibrary::loggers() const {
  std::lock_guard guard(lock_);
  return loggers_;
}

// Null until the first loadFrameworks or createControl. The logger given to mainScreenFramebuffer
// is not recorded here.
const platform::SystemLogger* FakeSimulatorLibrary::lastLoggerUsed() const {
  std::lock_guard guard(lock_);
  return lastLogger_;
}

} // namespace vemra::test
