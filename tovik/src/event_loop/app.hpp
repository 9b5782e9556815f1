#pragma once
// What the toolkit asks of an application. tovik::run owns the application value for the whole
// run and calls it on the loop thread only.

#include <any>
#include <cstdint>

namespace tovik {

// An application's message, carried from widget callbacks to the application. Type-erased so
// that an application keeps its own message type.
using Msg = std::any;

class App {
public:
    virtual ~App() = default;

    // The main surface's size in physical pixels, after each configure and each change of its
    // buffer scale.
    virtual void on_surface_resized(uint32_t width, uint32_t height) = 0;
};

}  // namespace tovik
