// The list command as a parent application runs it: the real helper against
// the virtual runtime's device set, each line compared byte for byte.
#include "support/child_process.hpp"
#include "support/log_lines.hpp"
#include "support/virtual_device_set.hpp"
#include "support/without_file_override.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <stop_token>
#include <string>
#include <thread>

using namespace vemra;
using test::binary;
using test::ChildResult;
using test::VirtualDeviceSet;

namespace {

// Runs the helper to its end and hands back its output, errors and exit status together. The cases
// prepare the device set first and call this afterwards, so what they compare is one finished run.
ChildResult list() { return test::runChild({binary("vemra-sim-helper"), "list"}); }

// The name goes in as it stands, so a caller passes it already escaped for JSON. There is no
// screen key: only booted devices are expected to have one.
std::string shutdownEntry(const std::string& name, const std::string& udid) {
  return R"({"name":")" + name + R"(","state":"Shutdown","udid":")" + udid + R"("})";
}

// `screen` is a finished JSON object, not a string to be quoted. It sits between name and state
// because the keys are expected in alphabetical order, and the comparison is byte for byte.
std::string bootedEntry(const std::string& name, const std::string& screen, const std::string& udid) {
  return R"({"name":")" + name + R"(","screen":)" + screen + R"(,"state":"Booted","udid":")" + udid + R"("})";
}

// The temporary stream closes at the end of the statement, so the text is in the file before a
// helper started afterwards reads it.
void writeFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

class List : public testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so every case starts with its own set object
  // and adds the devices it needs.
  VirtualDeviceSet devices_;
};

} // namespace

TEST_F(List, AnEmptySetIsAnEmptyList) {
  const ChildResult result = list();
  EXPECT_EQ(result.out, "{\"devices\":[]}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST_F(List, ListsDevicesInMixedStatesByNameThenUdid) {
  // Creation order differs from name order on purpose: a listing that merely kept the order of
  // creation would not match.
  const std::string tablet = devices_.createBooted({.name = "Tablet", .size = "1640x2360", .scale = "2"});
  const std::string phone = devices_.createBooted({.name = "Phone"});
  const std::string first = devices_.create({.name = "Phone"});
  const std::string second = devices_.create({.name = "Phone"});
  const std::string older = devices_.create({.name = "Old \"Phone\"/SE", .size = "640x1136", .scale = "2"});
  // Booted and then shut down, this device must be listed without a screen, just like one that
  // never ran.
  std::string shutDown = devices_.createBooted({.name = "A Phone"});
  devices_.shutdown(shutDown);
  // The same name: by UDID.
  std::vector<std::pair<std::string, std::string>> phones{
      {phone, bootedEntry("Phone", R"({"height":2532,"scale":3,"width":1170})", phone)},
      {first, shutdownEntry("Phone", first)},
      {second, shutdownEntry("Phone", second)}};
  // Pairs compare by their first member, so this puts the three entries in UDID order whichever
  // UDIDs the devices were given.
  std::sort(phones.begin(), phones.end());
  const ChildResult result = list();
  EXPECT_EQ(result.out, R"({"devices":[)" + shutdownEntry("A Phone", shutDown) + "," +
                            shutdownEntry(R"(Old \"Phone\"\/SE)", older) + "," + phones[0].second + "," +
                            phones[1].second + "," + phones[2].second + "," +
                            bootedEntry("Tablet", R"({"height":2360,"scale":2,"width":1640})", tablet) + "]}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// Caught in the middle: a folder whose record is not written yet, one whose
// record is half written, and one whose record is already gone.
TEST_F(List, ADeviceBeingCreatedOrDeletedIsLeftOut) {
  const std::string udid = devices_.create();
  std::filesystem::create_directory(devices_.folder() / "11111111-2222-3333-4444-555555555555");
  std::filesystem::create_directory(devices_.folder() / "22222222-2222-3333-4444-555555555555");
  // The record breaks off inside a string, so it does not parse as JSON.
  writeFile(devices_.folder() / "22222222-2222-3333-4444-555555555555" / "device.json", R"({"udid":"2222)");
  std::filesystem::create_directory(devices_.folder() / "33333333-2222-3333-4444-555555555555");
  writeFile(devices_.folder() / "33333333-2222-3333-4444-555555555555" / "hid.jsonl", "{}\n");
  const ChildResult result = list();
  EXPECT_EQ(result.out, R"({"devices":[)" + shutdownEntry("Test Phone", udid) + "]}\n");
  // These half-made folders are passed over in silence, whereas a folder that cannot be read earns
  // a warning.
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

// A device folder that cannot be read is left out with a warning that names
// it, escaped: one that no mode keeps from root and one locked by its mode,
// met as any user meets it.
TEST_F(List, ADeviceFolderThatCannotBeReadIsLeftOutWithAWarning) {
  const std::string udid = devices_.create();
  const auto looped = devices_.folder() / "looped\nfolder";
  std::filesystem::create_directory(looped);
  // The link points to itself, so opening it fails with "Too many levels of symbolic links"
  // whoever asks.
  std::filesystem::create_symlink(looped / "device.json", looped / "device.json");
  const auto locked = devices_.folder() / "locked";
  std::filesystem::create_directory(locked);
  // A complete record, so that only the folder's mode can be what keeps this device out of the
  // list.
  std::filesystem::copy_file(devices_.record(udid).recordPath(), locked / "device.json");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  ChildResult result;
  {
    // The guard covers the helper's run alone; it is gone before the mode is put back.
    const test::WithoutFileOverride modesHold;
    result = list();
  }
  // Without its mode back, an ordinary user could not empty and delete the folder.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  EXPECT_EQ(result.out, R"({"devices":[)" + shutdownEntry("Test Phone", udid) + "]}\n");
  std::vector<std::string> lines = test::linesWith(result.err, "");
  // Folders are read in no fixed order, so the warnings are sorted: "locked" comes before
  // "looped".
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       test::warnLine("Left out the device folder " + locked.string() +
                                      ", which cannot be read (Permission denied)."),
                       test::warnLine("Left out the device folder " + devices_.folder().string() +
                                      "/looped\\nfolder, which cannot be read (Too many levels of symbolic links)."),
                   }));
  EXPECT_EQ(result.status, 0);
}

// A set whose names can be read but not its devices (mode r--) is no empty set.
TEST_F(List, ASetThatCanBeOpenedButNotSearchedFails) {
  devices_.create();
  // Read permission without search permission lets the names be listed, but opening anything
  // beneath the folder fails.
  std::filesystem::permissions(devices_.folder(), std::filesystem::perms::owner_read);
  ChildResult result;
  {
    const test::WithoutFileOverride modesHold;
    result = list();
  }
  std::filesystem::permissions(devices_.folder(), std::filesystem::perms::owner_all);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "[vemra-sim-helper] error: The device set " + devices_.folder().string() +
                            " cannot be read (Permission denied).\n");
  EXPECT_EQ(result.status, 1);
}

// The same, as it happens: devices made and deleted all the while.
TEST_F(List, DevicesMadeAndDeletedMeanwhileSpoilNoListing) {
  const std::string udid = devices_.create({.name = "Steady"});
  std::atomic<int> churned = 0;
  // Declared after `churned`, the thread is stopped and joined before the counter goes away, even
  // when an assertion leaves the test early.
  std::jthread churn([&churned](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const auto made = VirtualDeviceSet::tryTool({"create", "Churn", "--size", "300x600", "--scale", "2"});
      if (made.status != 0) return;
      // The UDID is the first line of what the create command printed, taken without its line
      // feed.
      if (VirtualDeviceSet::tryTool({"delete", made.out.substr(0, made.out.find('\n'))}).status != 0) return;
      ++churned;
    }
  });
  const std::string steady = shutdownEntry("Steady", udid);
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    const ChildResult result = list();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const bool alone = result.out == R"({"devices":[)" + steady + "]}\n";
    // At most one Churn device may show, ahead of Steady by name. With 36-character UDIDs such a
    // listing is 12 + 81 + 1 + 82 + 3 = 179 bytes; a second Churn entry would add 82 and pass the
    // limit of 200.
    const bool withChurn = result.out.starts_with(R"({"devices":[{"name":"Churn","state":"Shutdown","udid":")") &&
                           result.out.ends_with("\"}," + steady + "]}\n") && result.out.size() < 200;
    EXPECT_TRUE(alone || withChurn) << result.out;
  }
  churn.request_stop();
  churn.join();
  // At least one full round of create and delete must have succeeded, or the listings above were
  // never put to the test.
  EXPECT_GT(churned, 0);
}

TEST_F(List, FailsWhenTheRuntimeOrTheSetCannotBeHad) {
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string err;
  };
  const Case cases[] = {
      {"the runtime missing", [&] { devices_.create({.knobs = {"runtime-missing=true"}}); },
       "[vemra-sim-helper] error: Could not load Xcode's simulator frameworks (the virtual simulator runtime is "
       "missing). Install Xcode and select it with xcode-select.\n"},
      {"the set a file",
       [&] {
         // The folder has to go before a file can take its path. With it goes the device that the
         // first case made with runtime-missing=true, so this case must come after that one.
         std::filesystem::remove_all(devices_.folder());
         writeFile(devices_.folder(), "");
       },
       "[vemra-sim-helper] error: The device set " + devices_.folder().string() + " is not a folder.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Arranged only now, not when the table is built, since both cases change the same device set.
    c.arrange();
    const ChildResult result = list();
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.status, 1);
  }
}
