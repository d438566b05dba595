/*
 * Cuts the name first, because pthread_setname_np refuses a longer one with ERANGE.
 */
#include "os/thread_name.hpp"

#include <pthread.h>

namespace vemra::os {

void nameCurrentThread(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, threadNameLimit).c_str());
}

} // namespace vemra::os
