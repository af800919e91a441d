#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sim/PtyLink.h"

namespace sim {

// What every simulated camera shares: the line, and the thread that serves
// it. The thread starts the camera in its power-on state, waits for the host
// to open the port, then serves exchanges until the host closes it, and over
// again. The camera keeps its state (its line speed above all) across the
// host's close and open, as a real one does; only a BREAK resets it.
//
// A test makes the camera, gives it contents and faults, calls start(), has
// the program open devicePath(), and lets the destructor stop the thread.
// Contents and faults may be changed while it runs.
class SimulatedCamera {
 public:
  SimulatedCamera(const SimulatedCamera&) = delete;
  SimulatedCamera& operator=(const SimulatedCamera&) = delete;
  virtual ~SimulatedCamera();

  const std::string& devicePath() const { return link_.devicePath(); }
  // Starts serving; a camera is started once and serves until stopped.
  void start();
  // Stops and joins the serving thread; a derived camera calls it first
  // thing in its destructor, so that the thread never outlives the camera.
  void stop();

  // The camera's own end of the line; it changes when the camera is told to.
  std::uint32_t lineSpeed() const { return link_.line().rate; }
  void setPacing(bool on) { link_.setPacing(on); }
  void setLineFaults(const LineFaults& faults) { link_.setFaults(faults); }
  // Every byte the host has sent, for checking exact frames.
  std::vector<std::uint8_t> transcript() const { return link_.transcript(); }
  void clearTranscript() { link_.clearTranscript(); }
  // How often the host has opened and closed the port, and sent a BREAK.
  int opens() const { return link_.opens(); }
  int closes() const { return link_.closes(); }
  int breaks() const { return link_.breaks(); }

 protected:
  SimulatedCamera() = default;
  PtyLink& link() { return link_; }

  // Power-on state, at the start and at each BREAK; sets the camera's line.
  virtual void reset() = 0;
  // One exchange with the host, or a return after some idle time.
  virtual void serve() = 0;

 private:
  void run();

  PtyLink link_;
  std::thread thread_;
};

}  // namespace sim
