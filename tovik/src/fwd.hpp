#pragma once
// Names of the toolkit's own types for headers that only mention them (a pointer, a reference, a
// shared_ptr member): including this instead of the type's own header keeps a header from
// pulling in the back ends, EGL or the loop state. The Wayland layer's names are in
// platform/wayland/fwd.hpp.

namespace tovik {

namespace platform {
class Reactor;
template <typename T>
class Sender;
}  // namespace platform

// theme
struct ActiveTheme;
class ImageData;
struct ScaledPicture;

// render and its back ends
class Canvas;
class SoftwareCanvas;
class GlesCanvas;
struct Gl;
class EglContext;
class EglWindowSurface;

// widgets
struct Element;

// the run's loop state
struct AppData;
struct SurfaceState;
struct DrawTarget;

}  // namespace tovik
