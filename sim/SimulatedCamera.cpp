#include "sim/SimulatedCamera.h"

#include <sys/prctl.h>

#include <cstdio>
#include <exception>

namespace sim {

SimulatedCamera::~SimulatedCamera() { stop(); }

void SimulatedCamera::start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void SimulatedCamera::stop() {
  if (!thread_.joinable()) return;
  link_.requestStop();
  thread_.join();
}

void SimulatedCamera::run() {
  // A camera keeps its own time: its waits end when due, not up to the
  // kernel's default 50 us later, which a paced line would add to every
  // packet.
  ::prctl(PR_SET_TIMERSLACK, 1UL);
  try {
    reset();
    for (;;) {
      try {
        link_.waitForHost();
        for (;;) serve();
      } catch (const HostClosed&) {
      } catch (const LineBreak&) {
        // Whatever the camera was doing, a BREAK starts it afresh.
        reset();
      }
    }
  } catch (const Stopped&) {
  } catch (const std::exception& error) {
    // A camera that breaks down goes quiet, as a real one would; the host
    // side's time-outs report it.
    std::fprintf(stderr, "simulated camera stopped: %s\n", error.what());
  }
}

}  // namespace sim
