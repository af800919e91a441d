#pragma once

#include <utility>
#include <vector>

#include "sim/KodakFlavour.h"
#include "sim/KodakSimulator.h"
#include "sim/Picture.h"
#include "tests/support/MadeUpPictures.h"
#include "tests/support/WindowFixture.h"

// The whole program against a simulated Kodak camera.
class KodakFixture : public test::WindowFixture {
 protected:
  // Starts the camera with these pictures; startProgram() then opens it.
  void startCamera(std::vector<sim::Picture> pictures,
                   const sim::KodakFlavour& flavour = sim::KodakFlavour::dc210()) {
    camera = &startSimulator<sim::KodakSimulator>(flavour);
    camera->setPictures(std::move(pictures));
  }
  static std::vector<sim::Picture> pictures(const std::vector<std::size_t>& sizes,
                                            std::uint32_t seed = 7) {
    return test::madeUpPictures(sizes, seed);
  }

  sim::KodakSimulator* camera = nullptr;
};
