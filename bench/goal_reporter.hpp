#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vemra::bench {

// The usual table, then each figure beside its goal: the runs' counters are
// kept by run name ("function/args") for printGoals, once all runs are done.
class GoalReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      auto& counters = figures_[run.run_name.function_name + "/" + run.run_name.args];
      for (const auto& [name, counter] : run.counters) counters[name] = counter.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nGoals:\n");
    printGoals();
  }

protected:
  virtual void printGoals() const = 0;

  // The counters of a run; null when it did not run or failed.
  const std::map<std::string, double>* find(const std::string& name) const {
    const auto it = figures_.find(name);
    return it == figures_.end() ? nullptr : &it->second;
  }

private:
  std::map<std::string, std::map<std::string, double>> figures_;
};

} // namespace vemra::bench
