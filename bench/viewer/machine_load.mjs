// The machine's load, and the cores this process may run on: a bench run
// under taskset is measured as on that many.
import os from 'node:os';

export function loadAverages() {
  return os.loadavg().map((l) => l.toFixed(2)).join(' ');
}

export function machineLoad() {
  return `load ${loadAverages()} on ${os.availableParallelism()} of ${os.cpus().length} cores`;
}
