// The device's input service on the dtuhid transport: `dtuhidd`, started by
// launchd_sim. It stands in by its name alone, so it does nothing until it is
// killed (it is started to die with its device).
#include <unistd.h>

int main() {
  for (;;) ::pause();
}
